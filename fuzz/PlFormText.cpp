// Fuzzes both form readers: the text form, the binary form and the component reader.
//
// Input: one byte of options, then the form. Bit 0 set: the form is text, else binary. Bit 1:
// the component reader handles property errors (OnError) and goes on.
// A damaged form may only raise the readers' own errors (EReadError, EParserError; EWriteError
// for a name too long for the binary form). A text form the parser accepts converts to binary
// and back, and the text it comes back as converts to itself. A binary form converts to text;
// when that text parses (the names of a damaged form need not be identifiers), it is stable
// in the same way.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "PlFilers.h"
#include "PlFormText.h"
#include "PlStringList.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

enum TFuzzMode : Byte { fmOff, fmOn, fmAuto };
PL_ENUM_INFO(TFuzzMode, fmOff, fmOn, fmAuto)
using TFuzzModes = TSet<TFuzzMode, fmAuto>;

class TFuzzItem : public TCollectionItem {
  PL_CLASS(TFuzzItem, TCollectionItem)
  PL_PUBLISHED(TFuzzItem)
public:
  using TCollectionItem::TCollectionItem;
  String FName;
  Variant FValue;
};

void TFuzzItem::DeclarePublished(TPublishedOf<TFuzzItem>& p) {
  p.Prop(u"Name", &TFuzzItem::FName, &TFuzzItem::FName);
  p.Prop(u"Value", &TFuzzItem::FValue, &TFuzzItem::FValue);
}

class TFuzzWidget : public TComponent {
  PL_CLASS(TFuzzWidget, TComponent)
  PL_PUBLISHED(TFuzzWidget)
public:
  explicit TFuzzWidget(TComponent* owner)
      : TComponent(owner), FItems(this, TClassRef<TCollectionItem>::Of<TFuzzItem>()) {}
  TOwnedCollection* GetItems() { return &FItems; }
  TStringList* GetLines() { return &FLines; }
  void SetLines(TStringList* value) { FLines.Assign(value); }

  TFuzzMode FMode = fmOff;
  TFuzzModes FModes;
  Integer FCount = 0;
  Int64 FBig = 0;
  Char FMark = u' ';
  Double FRatio = 0;
  Currency FPrice;
  String FText;
  TFuzzWidget* FLink = nullptr;
  TNotifyEvent FOnChange;
  TBytes FData;

protected:
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == FLink) FLink = nullptr;
  }
  void DefineProperties(TFiler* filer) override {
    TComponent::DefineProperties(filer);
    filer->DefineBinaryProperty(u"Data", TStreamProc::Bind(this, &TFuzzWidget::ReadData), nullptr, false);
  }

private:
  void ReadData(TStream* stream) {
    FData.resize(static_cast<std::size_t>(stream->GetSize()));
    stream->ReadBuffer(FData.data(), stream->GetSize());
  }

  TOwnedCollection FItems;
  TStringList FLines;
};

void TFuzzWidget::DeclarePublished(TPublishedOf<TFuzzWidget>& p) {
  p.Prop(u"Mode", &TFuzzWidget::FMode, &TFuzzWidget::FMode).Default(fmOff);
  p.Prop(u"Modes", &TFuzzWidget::FModes, &TFuzzWidget::FModes).Default(TFuzzModes{});
  p.Prop(u"Count", &TFuzzWidget::FCount, &TFuzzWidget::FCount).Default(0);
  p.Prop(u"Big", &TFuzzWidget::FBig, &TFuzzWidget::FBig);
  p.Prop(u"Mark", &TFuzzWidget::FMark, &TFuzzWidget::FMark);
  p.Prop(u"Ratio", &TFuzzWidget::FRatio, &TFuzzWidget::FRatio);
  p.Prop(u"Price", &TFuzzWidget::FPrice, &TFuzzWidget::FPrice);
  p.Prop(u"Text", &TFuzzWidget::FText, &TFuzzWidget::FText);
  p.Prop(u"Link", &TFuzzWidget::FLink, &TFuzzWidget::FLink);
  p.Prop(u"Items", &TFuzzWidget::GetItems, nullptr);
  p.Prop(u"Lines", &TFuzzWidget::GetLines, &TFuzzWidget::SetLines);
  p.Prop(u"OnChange", &TFuzzWidget::FOnChange, &TFuzzWidget::FOnChange);
}

class TFuzzRoot : public TComponent {
  PL_CLASS(TFuzzRoot, TComponent)
  PL_PUBLISHED(TFuzzRoot)
public:
  using TComponent::TComponent;
  void GetChildren(TGetChildProc proc, TComponent*) override {
    for (Integer i = 0; i < GetComponentCount(); ++i) proc(GetComponents(i));
  }
  void Changed(TObject*) {}
};

void TFuzzRoot::DeclarePublished(TPublishedOf<TFuzzRoot>& p) { p.Method(u"Changed", &TFuzzRoot::Changed); }

struct THandler {
  void OnError(TReader*, const String&, bool& handled) { handled = true; }
};

std::string Bytes(TMemoryStream& s) { return {static_cast<const char*>(s.GetMemory()), static_cast<std::size_t>(s.GetSize())}; }

// Runs a conversion; false when it refused the input with one of the readers' errors.
template <class F> bool Converts(F convert) {
  try {
    convert();
    return true;
  } catch (const EReadError&) {
  } catch (const EParserError&) {
  } catch (const EWriteError&) {
  } catch (...) {
    std::abort();
  }
  return false;
}

std::string Convert(void (*convert)(TStream*, TStream*), const std::string& input) {
  TBytesStream in(TBytes(input.begin(), input.end()));
  TMemoryStream out;
  convert(&in, &out);
  return Bytes(out);
}

void LoadComponents(const std::string& binary, bool handleErrors) {
  TBytesStream in(TBytes(binary.begin(), binary.end()));
  TReader reader(&in);
  THandler handler;
  if (handleErrors) reader.SetOnError(TReaderError::Bind(&handler, &THandler::OnError));
  try {
    std::unique_ptr<TComponent> root(reader.ReadRootComponent(nullptr));
    TMemoryStream again;
    WriteComponentToStream(&again, root.get());
  } catch (const EAssertionFailed&) {
    std::abort();
  } catch (const Exception&) {
    // a damaged form, an unknown class, a bad name: refused
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool registered = [] {
    RegisterClass(TFuzzWidget::ClassInfo());
    RegisterClass(TFuzzRoot::ClassInfo());
    return true;
  }();
  (void)registered;
  if (size == 0) return 0;
  const Byte options = data[0];
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool isText = options & 1;
  std::string binary = input, text;
  if (isText && !Converts([&] { binary = Convert(ObjectTextToBinary, input); })) return 0;
  if (!Converts([&] { text = Convert(ObjectBinaryToText, binary); })) {
    Check(!isText);
    return 0;
  }
  LoadComponents(binary, options & 2);
  std::string binaryAgain, textAgain;
  if (!Converts([&] { binaryAgain = Convert(ObjectTextToBinary, text); })) {
    Check(!isText);
    return 0;
  }
  Check(Converts([&] { textAgain = Convert(ObjectBinaryToText, binaryAgain); }));
  if (isText) Check(textAgain == text);
  Check(Convert(ObjectBinaryToText, Convert(ObjectTextToBinary, textAgain)) == textAgain);
  return 0;
}
