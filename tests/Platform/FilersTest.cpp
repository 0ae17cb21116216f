// Form files: component trees through the binary and the text form.
#include <gtest/gtest.h>

#include <memory>

#include "ExceptionText.h"
#include "PlFilers.h"
#include "PlFormText.h"
#include "PlStringList.h"

namespace {

enum TWidgetMode : Byte { wmIdle, wmBusy, wmDone };
// The names listed here are the identifiers that appear in the text form, as in "Mode = wmBusy"; a
// name outside the list, such as wmAsleep, is refused when the property is read.
PL_ENUM_INFO(TWidgetMode, wmIdle, wmBusy, wmDone)
enum TWidgetFlag : Byte { wfBold, wfItalic, wfWide };
PL_ENUM_INFO(TWidgetFlag, wfBold, wfItalic, wfWide)
using TWidgetFlags = TSet<TWidgetFlag, wfWide>;

// What Loaded and the setters saw, in order.
std::vector<std::string> Log;

// Builds a short mark of the component's state: "LR" while its properties are being read, "L" when
// reading is over but loading is not, and an empty text otherwise. The log entries use it to show
// at which stage a setter or Loaded ran.
std::string StateText(TComponent* c) {
  std::string r;
  if (c->GetComponentState().Contains(csLoading)) r += "L";
  if (c->GetComponentState().Contains(csReading)) r += "R";
  return r;
}

// The item class behind the widget's Items property. Its published properties become the lines
// between "item" and "end" in the text form.
class TWidgetItem : public TCollectionItem {
  PL_CLASS(TWidgetItem, TCollectionItem)
  PL_PUBLISHED(TWidgetItem)
public:
  using TCollectionItem::TCollectionItem;
  String FLabel;
  Integer FWeight = 0;
};

void TWidgetItem::DeclarePublished(TPublishedOf<TWidgetItem>& p) {
  p.Prop(u"Label", &TWidgetItem::FLabel, &TWidgetItem::FLabel);
  // A weight of 0 equals the declared default and is not written, which is why the sample's second
  // item has a Label line and no Weight line. A loaded item then depends on the member initializer
  // giving the same 0.
  p.Prop(u"Weight", &TWidgetItem::FWeight, &TWidgetItem::FWeight).Default(0);
}

// A component with a property of every kind and two defined properties, one binary.
class TWidget : public TComponent {
  PL_CLASS(TWidget, TComponent)
  PL_PUBLISHED(TWidget)
public:
  // The collection is given TWidgetItem as its item class. The static_casts in Item and AddItem
  // rely on that, because they do not check the type of the object they get.
  explicit TWidget(TComponent* owner)
      : TComponent(owner), FItems(this, TClassRef<TCollectionItem>::Of<TWidgetItem>()) {}

  // Reading a form goes through this setter and so leaves a log entry, while the tests that assign
  // FCount directly leave none. The entry records the state at the moment of the call, which lets
  // a test see that the value arrived during reading.
  void SetCount(Integer value) {
    FCount = value;
    Log.push_back("SetCount " + GetName().ToUtf8() + " " + StateText(this));
  }
  TOwnedCollection* GetItems() { return &FItems; }
  TStringList* GetLines() { return &FLines; }
  // Copies the contents, so FLines remains the widget's own list and the caller keeps its list.
  void SetLines(TStringList* value) { FLines.Assign(value); }
  TWidgetItem* Item(Integer i) { return static_cast<TWidgetItem*>(FItems.GetItems(i)); }
  TWidgetItem* AddItem(const String& label, Integer weight) {
    auto* item = static_cast<TWidgetItem*>(FItems.Add());
    item->FLabel = label;
    item->FWeight = weight;
    return item;
  }

  TWidgetMode FMode = wmIdle;
  TWidgetFlags FFlags;
  Integer FCount = 0;
  Int64 FBig = 0;
  Char FMark = u' ';
  Double FRatio = 0;
  Currency FPrice;
  String FCaption;
  Variant FValue;
  // A plain reference without ownership. In the form it is written as the name of the other
  // component, which may come later in the stream.
  TWidget* FLink = nullptr;
  TNotifyEvent FOnChange;
  String FSecret;
  TBytes FBlob;

protected:
  void Loaded() override {
    // Logged before the inherited call so that the entry shows the state on entry. The link's name
    // is included to prove that the reference was already set when Loaded ran.
    Log.push_back("Loaded " + GetName().ToUtf8() + " " + StateText(this) +
                  (FLink ? " link " + FLink->GetName().ToUtf8() : ""));
    TComponent::Loaded();
  }
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    // Without this the link would go on pointing at a component that has been removed. The sample
    // needs it in both directions, since its two widgets refer to each other.
    if (operation == opRemove && component == FLink) FLink = nullptr;
  }
  void DefineProperties(TFiler* filer) override {
    // The inherited properties go first. This order shows in the text form, where Left and Top
    // stand before Secret and Blob.
    TComponent::DefineProperties(filer);
    // The same declaration serves reading and writing: a reader uses the first procedure, a writer
    // the second. The last argument says whether there is anything to write, so a widget with an
    // empty FSecret gets no Secret line, as Widget2 shows.
    filer->DefineProperty(u"Secret", TReaderProc::Bind(this, &TWidget::ReadSecret),
                          TWriterProc::Bind(this, &TWidget::WriteSecret), !FSecret.empty());
    filer->DefineBinaryProperty(u"Blob", TStreamProc::Bind(this, &TWidget::ReadBlob),
                                TStreamProc::Bind(this, &TWidget::WriteBlob), !FBlob.empty());
  }

private:
  void ReadSecret(TReader* reader) { FSecret = reader->ReadString(); }
  void WriteSecret(TWriter* writer) { writer->WriteString(FSecret); }
  void ReadBlob(TStream* stream) {
    // Takes everything from the current position to the end as the blob, so the stream must hold
    // nothing after it. The resize also drops any longer content left from before, and must come
    // first because ReadBuffer fills the vector's memory directly.
    FBlob.resize(static_cast<std::size_t>(stream->GetSize() - stream->GetPosition()));
    stream->ReadBuffer(FBlob.data(), static_cast<Int64>(FBlob.size()));
  }
  void WriteBlob(TStream* stream) { stream->WriteBuffer(FBlob.data(), static_cast<Int64>(FBlob.size())); }

  TOwnedCollection FItems;
  TStringList FLines;
};

// The properties are written in the order declared here, after the inherited Tag. Moving a line
// changes both the expected text and the bytes. A value equal to its Default is left out, so each
// Default must match the initializer of the field; otherwise an omitted value would load as
// something else.
void TWidget::DeclarePublished(TPublishedOf<TWidget>& p) {
  p.Prop(u"Mode", &TWidget::FMode, &TWidget::FMode).Default(wmIdle);
  p.Prop(u"Flags", &TWidget::FFlags, &TWidget::FFlags).Default(TWidgetFlags{});
  // Reads the field but writes through SetCount, which makes this the property whose assignment
  // can be followed in the log.
  p.Prop(u"Count", &TWidget::FCount, &TWidget::SetCount).Default(0);
  p.Prop(u"Big", &TWidget::FBig, &TWidget::FBig).Default(0);
  p.Prop(u"Mark", &TWidget::FMark, &TWidget::FMark).Default(u' ');
  // No default is declared for this and the next few properties, yet Widget2's text holds nothing
  // but Link: a zero number, an empty text and an empty Variant are left out as well.
  p.Prop(u"Ratio", &TWidget::FRatio, &TWidget::FRatio);
  p.Prop(u"Price", &TWidget::FPrice, &TWidget::FPrice);
  p.Prop(u"Caption", &TWidget::FCaption, &TWidget::FCaption);
  p.Prop(u"Value", &TWidget::FValue, &TWidget::FValue);
  p.Prop(u"Link", &TWidget::FLink, &TWidget::FLink);
  // There is no setter, so loading has to fill the collection the widget already has instead of
  // replacing it.
  p.Prop(u"Items", &TWidget::GetItems, nullptr);
  p.Prop(u"Lines", &TWidget::GetLines, &TWidget::SetLines);
  p.Prop(u"OnChange", &TWidget::FOnChange, &TWidget::FOnChange);
}

// A root: lists what it owns as its children and publishes an event handler.
class TModule : public TComponent {
  PL_CLASS(TModule, TComponent)
  PL_PUBLISHED(TModule)
public:
  using TComponent::TComponent;
  // Passes the owned components on in index order, which puts Widget1 before Widget2 in the form.
  // The second parameter is not used, so the same children are listed whatever root is asked for.
  void GetChildren(TGetChildProc proc, TComponent*) override {
    for (Integer i = 0; i < GetComponentCount(); ++i) proc(GetComponents(i));
  }
  // The body is empty because the tests compare which method an event is bound to and never need
  // the call to have an effect.
  void WidgetChanged(TObject*) {}
  TWidget* Widget(const String& name) { return As<TWidget>(FindComponent(name)); }

protected:
  void Loaded() override {
    Log.push_back("Loaded " + GetName().ToUtf8() + " " + StateText(this));
    TComponent::Loaded();
  }
};

// Publishing the method under a name lets an event be stored as "OnChange = WidgetChanged" and
// bound again to the method of the newly loaded root.
void TModule::DeclarePublished(TPublishedOf<TModule>& p) { p.Method(u"WidgetChanged", &TModule::WidgetChanged); }

// Two properties only, for byte-level checks.
class TPair : public TComponent {
  PL_CLASS(TPair, TComponent)
  PL_PUBLISHED(TPair)
public:
  using TComponent::TComponent;
  Integer FCount = 0;
  String FCaption;
};

void TPair::DeclarePublished(TPublishedOf<TPair>& p) {
  p.Prop(u"Count", &TPair::FCount, &TPair::FCount).Default(0);
  p.Prop(u"Caption", &TPair::FCaption, &TPair::FCaption);
}

class FilersTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The reader creates components from the class names in the stream, so the classes must be
    // registered before a form is loaded. SetUp runs before each test, which means that
    // registering the same class repeatedly has to be accepted.
    for (const TMetaClass* c : {&TWidget::ClassInfo(), &TModule::ClassInfo(), &TPair::ClassInfo()}) RegisterClass(*c);
    // The log is shared by the whole program, so entries of an earlier test would otherwise show
    // up in the next one.
    Log.clear();
  }
};

// Copies the whole buffer from its start, whatever the stream's position, so the result outlives
// the stream.
std::string Bytes(TMemoryStream& s) { return {static_cast<const char*>(s.GetMemory()), static_cast<std::size_t>(s.GetSize())}; }

std::string ToBinary(TComponent* root) {
  TMemoryStream s;
  WriteComponentToStream(&s, root);
  return Bytes(s);
}

std::string BinaryToText(const std::string& binary) {
  TBytesStream in(TBytes(binary.begin(), binary.end()));
  TMemoryStream out;
  ObjectBinaryToText(&in, &out);
  return Bytes(out);
}

std::string TextToBinary(const std::string& text) {
  TBytesStream in(TBytes(text.begin(), text.end()));
  TMemoryStream out;
  ObjectTextToBinary(&in, &out);
  return Bytes(out);
}

// Creates the tree from the stream alone: with no root passed in, the reader makes one from the
// class name it finds, and the caller owns it. Without an error handler a bad property ends the
// load with an exception.
std::unique_ptr<TComponent> Load(const std::string& binary, TReaderError onError = nullptr) {
  TBytesStream in(TBytes(binary.begin(), binary.end()));
  TReader reader(&in);
  reader.SetOnError(onError);
  return std::unique_ptr<TComponent>(reader.ReadRootComponent(nullptr));
}

// A module with two widgets that refer to each other (Widget1 to the later Widget2).
std::unique_ptr<TModule> SampleModule() {
  auto module = std::make_unique<TModule>(nullptr);
  module->SetName(u"Module1");
  // The module owns the widget through the constructor argument, so the plain pointer is never
  // deleted here.
  auto* w1 = new TWidget(module.get());
  w1->SetName(u"Widget1");
  auto* w2 = new TWidget(module.get());
  w2->SetName(u"Widget2");
  w1->FMode = wmBusy;
  w1->FFlags = {wfBold, wfWide};
  // Too large for one signed byte, so the value needs a wider integer form. The direct assignment
  // avoids a log entry.
  w1->FCount = -300;
  // The cast has to come before the shift, since shifting a 32-bit int by 40 is undefined. The
  // result, 1099511627776, does not fit in 32 bits.
  w1->FBig = Int64(1) << 40;
  w1->FMark = u'\u00e9';
  w1->FRatio = 2.5;
  // The raw value counts ten-thousandths, so this is 12.3456. The text form shows the raw count
  // with a suffix: 123456c.
  w1->FPrice = Currency::FromRaw(123456);
  // The text has 70 characters. The first 64 end in "sixt", so the text form continues with
  // 'y-four' on a second line. The apostrophe and the two non-ASCII characters come out as #39,
  // #233 and #8364.
  w1->FCaption = u"It's caf\u00e9 \u20ac with a text long enough to break the line after sixty-four";
  w1->FValue = Variant(7);
  w1->FLink = w2;
  w1->AddItem(u"first", 3);
  w1->AddItem(u"second", 0);
  w1->GetLines()->Add(u"a");
  w1->GetLines()->Add(u"b");
  w1->FOnChange = TNotifyEvent::Bind(module.get(), &TModule::WidgetChanged);
  w1->FSecret = u"s3";
  // The text form puts 32 bytes on a line, so 34 bytes give one full line and a second one with 20
  // and 21.
  for (Byte b = 0; b < 34; ++b) w1->FBlob.push_back(b);
  w1->SetTag(7);
  // The upper 16 bits hold Top and the lower 16 bits hold Left, which the form writes as Top = 16
  // and Left = 24.
  w1->SetDesignInfo((16 << 16) | 24);
  w2->FLink = w1;
  return module;
}

}  // namespace

TEST_F(FilersTest, RoundTripsObjectsBinaryTextBinaryObjects) {
  auto module = SampleModule();
  const std::string binary = ToBinary(module.get());
  const std::string text = BinaryToText(binary);
  // Equality of the bytes is stricter than equality of the loaded values: it also holds the text
  // conversion to the same choice of value types as the writer.
  EXPECT_EQ(TextToBinary(text), binary);

  const char* expectedLines[] = {
      "object Module1: TModule\r\n  object Widget1: TWidget\r\n    Tag = 7\r\n    Mode = wmBusy\r\n",
      "    Flags = [wfBold, wfWide]\r\n    Count = -300\r\n    Big = 1099511627776\r\n    Mark = #233\r\n",
      "    Ratio = 2.500000000000000000\r\n    Price = 123456c\r\n",
      "    Caption = \r\n      'It'#39's caf'#233' '#8364' with a text long enough to break the line after sixt' +\r\n"
      "      'y-four'\r\n    Value = 7\r\n    Link = Widget2\r\n",
      "    Items = <\r\n      item\r\n        Label = 'first'\r\n        Weight = 3\r\n      end\r\n"
      "      item\r\n        Label = 'second'\r\n      end>\r\n",
      "    Lines.Strings = (\r\n      'a'\r\n      'b')\r\n    OnChange = WidgetChanged\r\n"
      "    Left = 24\r\n    Top = 16\r\n    Secret = 's3'\r\n",
      "    Blob = {\r\n      000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F\r\n      2021}\r\n  end\r\n",
      "  object Widget2: TWidget\r\n    Link = Widget1\r\n  end\r\nend\r\n",
  };
  std::string expected;
  for (const char* part : expectedLines) expected += part;
  EXPECT_EQ(text, expected);

  // Loads the bytes made from the text, not the original ones, so the checks below cover the
  // complete chain.
  auto loaded = Load(TextToBinary(text));
  auto* m = As<TModule>(loaded.get());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetName(), u"Module1");
  ASSERT_EQ(m->GetComponentCount(), 2);
  TWidget* a = m->Widget(u"Widget1");
  TWidget* b = m->Widget(u"Widget2");
  TWidget* w1 = module->Widget(u"Widget1");
  EXPECT_EQ(a->FMode, wmBusy);
  EXPECT_EQ(a->FFlags, w1->FFlags);
  EXPECT_EQ(a->FCount, -300);
  EXPECT_EQ(a->FBig, w1->FBig);
  EXPECT_EQ(a->FMark, w1->FMark);
  EXPECT_EQ(a->FRatio, 2.5);
  EXPECT_EQ(a->FPrice, w1->FPrice);
  EXPECT_EQ(a->FCaption, w1->FCaption);
  EXPECT_EQ(a->FValue.AsInteger(), 7);
  // The links must lead to the widgets of the new tree. Comparing with those of the original
  // module would miss the point, as they are different objects.
  EXPECT_EQ(a->FLink, b);
  EXPECT_EQ(b->FLink, a);
  ASSERT_EQ(a->GetItems()->GetCount(), 2);
  EXPECT_EQ(a->Item(0)->FLabel, u"first");
  EXPECT_EQ(a->Item(0)->FWeight, 3);
  EXPECT_EQ(a->Item(1)->FLabel, u"second");
  EXPECT_EQ(a->GetLines()->GetText(), u"a\nb\n");
  // The handler is expected on the loaded module m, not on the module the form was written from.
  EXPECT_EQ(a->FOnChange, TNotifyEvent::Bind(m, &TModule::WidgetChanged));
  EXPECT_EQ(a->FSecret, u"s3");
  EXPECT_EQ(a->FBlob, w1->FBlob);
  EXPECT_EQ(a->GetTag(), 7);
  EXPECT_EQ(a->GetDesignInfo(), w1->GetDesignInfo());
  // Written again, the loaded tree gives the same bytes.
  EXPECT_EQ(ToBinary(m), binary);
}

TEST_F(FilersTest, TwoPropertyFormHasTheFormatsBytes) {
  TPair pair(nullptr);
  pair.SetName(u"Pair1");
  pair.FCount = 300;
  pair.FCaption = u"Hi";
  // Length bytes are kept in separate literals before "Count" and "Caption", because C is a hex
  // digit and would be taken into the escape. 300 is 0x012C, stored low byte first as 2C 01. The
  // two closing zeros end the property list and the child list; they are added as a std::string
  // because a plain literal stops at its first zero.
  const std::string expected = std::string("TPF0") + "\x05TPair" + "\x05Pair1" +  // header
                               "\x05" "Count" + "\x03\x2C\x01" +                    // vaInt16 300
                               "\x07" "Caption" + "\x06\x02" "Hi" +                 // vaString
                               std::string(2, '\0');                                // ends
  EXPECT_EQ(ToBinary(&pair), expected);
  const std::string text = "object Pair1: TPair\r\n  Count = 300\r\n  Caption = 'Hi'\r\nend\r\n";
  EXPECT_EQ(BinaryToText(expected), text);
  EXPECT_EQ(TextToBinary(text), expected);

  // The string forms the writer does not choose itself are read as well.
  TMemoryStream s;
  TWriter writer(&s);
  writer.WriteWideString(u"\u00e9\u20ac");
  writer.WriteFloat(-0.375);
  // The explicit lengths are needed for the zeros inside the literals. The wide string has a
  // four-byte count of characters, 2, then two bytes for each. -0.375 is -1.5 * 2^-2: the exponent
  // 16383 - 2 is 0x3FFD, with the sign bit 0xBFFD, and the mantissa 1.5 is C0 followed by seven
  // zeros, all stored low byte first.
  EXPECT_EQ(Bytes(s), std::string("\x12\x02\0\0\0\xE9\0\xAC\x20", 9) +
                          std::string("\x05\0\0\0\0\0\0\0\xC0\xFD\xBF", 11));  // vaWString; vaExtended
  // Writing left the position at the end, so the reader needs it set back to the start.
  s.SetPosition(0);
  TReader reader(&s);
  EXPECT_EQ(reader.ReadString(), u"\u00e9\u20ac");
  EXPECT_EQ(reader.ReadFloat(), -0.375);
}

TEST_F(FilersTest, InheritedValuesAreLeftUnwritten) {
  TModule ancestor(nullptr), descendant(nullptr);
  // Both modules get the same content first, so that the caption changed below and the added
  // Widget3 are the sole differences. Count, Lines and Items are equal in both and must be missing
  // from the text.
  for (TModule* m : {&ancestor, &descendant}) {
    m->SetName(u"Module1");
    auto* w = new TWidget(m);
    w->SetName(u"Widget1");
    w->FCount = 5;
    w->FCaption = u"base";
    w->GetLines()->Add(u"same");
    w->AddItem(u"one", 1);
  }
  descendant.Widget(u"Widget1")->FCaption = u"derived";
  (new TWidget(&descendant))->SetName(u"Widget3");
  TMemoryStream s;
  // A component found in the ancestor is marked "inherited" and lists just the values that differ,
  // while Widget3, which the ancestor lacks, is written as a full "object".
  TWriter(&s).WriteDescendent(&descendant, &ancestor);
  const std::string text = BinaryToText(Bytes(s));
  EXPECT_EQ(text,
            "inherited Module1: TModule\r\n"
            "  inherited Widget1: TWidget\r\n    Caption = 'derived'\r\n  end\r\n"
            "  object Widget3: TWidget\r\n  end\r\n"
            "end\r\n");

  // Read into a root whose ancestor part already exists: the inherited component takes the
  // written value and keeps the rest.
  TModule target(nullptr);
  auto* existing = new TWidget(&target);
  // The name is what connects the existing widget with the inherited entry in the stream.
  existing->SetName(u"Widget1");
  // The form holds no Count for this widget, so the 5 can survive only if reading leaves
  // unmentioned properties alone.
  existing->FCount = 5;
  s.SetPosition(0);
  ReadComponentFromStream(&s, &target);
  EXPECT_EQ(target.GetComponentCount(), 2);
  EXPECT_EQ(existing->FCaption, u"derived");
  EXPECT_EQ(existing->FCount, 5);
  EXPECT_NE(target.Widget(u"Widget3"), nullptr);
}

TEST_F(FilersTest, LoadedRunsInReadingOrderAfterReferencesAreResolved) {
  const std::string binary = ToBinary(SampleModule().get());
  // Drops whatever was logged up to here, so that the comparison covers the load alone.
  Log.clear();
  auto loaded = Load(binary);
  // Widget2 has no SetCount entry because its Count is the default and was not written. The
  // missing R in the Loaded entries shows that reading has ended for the whole tree before the
  // first Loaded runs.
  const std::vector<std::string> expected = {
      "SetCount Widget1 LR",         // while its part is read
      "Loaded Module1 L",             // the root first
      "Loaded Widget1 L link Widget2",  // forward reference already resolved
      "Loaded Widget2 L link Widget1",
  };
  EXPECT_EQ(Log, expected);
  for (Integer i = 0; i < loaded->GetComponentCount(); ++i)
    EXPECT_TRUE(loaded->GetComponents(i)->GetComponentState().IsEmpty());
  EXPECT_TRUE(loaded->GetComponentState().IsEmpty());
}

TEST_F(FilersTest, PropertyErrorsRaiseUnlessHandled) {
  struct TCase {
    const char* Property;
    const char* Message;
  };
  // The byte named is where the value starts. Signature, module header, the end of its properties
  // and the widget header take 4 + 16 + 1 + 16 = 37 bytes; the name Count with its length byte
  // takes 6 more, giving 43, and Mode takes 5, giving 42. For Flags it is still the start of the
  // set, although the second element is the wrong one.
  const TCase cases[] = {
      {"Colour = 5", "Property Colour does not exist"},
      {"Lines.Colour = 5", "Property Colour does not exist"},
      {"Nothing.Colour = 5", "Property Nothing does not exist"},
      {"Count = 'x'", "Invalid property value at byte 43"},
      {"Mode = wmAsleep", "Invalid property value at byte 42"},
      {"Flags = [wfBold, wfHuge]", "Invalid property value at byte 43"},
      {"OnChange = NoSuchHandler", "Invalid property value at byte 46"},
      {"Blob = 'not binary'", "Invalid property value at byte 42"},
  };
  struct THandler {
    std::vector<std::string> Messages;
    void OnError(TReader*, const String& message, bool& handled) {
      Messages.push_back(message.ToUtf8());
      // Tells the reader to give up this property and go on with the next one. The message is
      // stored first so that the test can check it.
      handled = true;
    }
  };
  for (const TCase& c : cases) {
    // The Caption after the bad property shows whether the reader skipped exactly the value it
    // could not use; a wrong skip would lose or garble it.
    const std::string text = std::string("object Module1: TModule\r\n  object Widget1: TWidget\r\n    ") +
                             c.Property + "\r\n    Caption = 'after'\r\n  end\r\nend\r\n";
    const std::string binary = TextToBinary(text);
    // Each case runs twice on the same bytes: without a handler the first error ends the load,
    // with one the load must finish and report that error exactly once.
    EXPECT_EQ(MessageOf([&] { Load(binary); }), c.Message) << c.Property;
    THandler handler;
    auto loaded = Load(binary, TReaderError::Bind(&handler, &THandler::OnError));
    EXPECT_EQ(handler.Messages, std::vector<std::string>{c.Message}) << c.Property;
    EXPECT_EQ(As<TModule>(loaded.get())->Widget(u"Widget1")->FCaption, u"after") << c.Property;
  }
}

TEST_F(FilersTest, ComponentErrors) {
  // The second case fails because a freshly created module has no X for "inherited" to refer to.
  // The text conversion accepts all three forms, so the errors come from loading.
  const std::pair<const char*, const char*> cases[] = {
      {"object Module1: TModule\r\n  object X: TNoSuchClass\r\n  end\r\nend\r\n", "Class TNoSuchClass not found"},
      {"object Module1: TModule\r\n  inherited X: TWidget\r\n  end\r\nend\r\n", "Ancestor for 'X' not found"},
      {"object Module1: TModule\r\n  object A: TWidget\r\n  end\r\n  object A: TWidget\r\n  end\r\nend\r\n",
       "A component named A already exists"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(MessageOf([&] { Load(TextToBinary(text)); }), message);
}

TEST_F(FilersTest, TextFormNotationsConvertToTheCanonicalText) {
  // The conversion does not consult the classes: Numbers, Refs and Bits are published by none of
  // them. The input mixes keyword case, a leading byte order mark, a doubled quote, a string
  // continued after "+", a hex character and hex bytes spread over two lines.
  const std::string input =
      "\xEF\xBB\xBFOBJECT Module1 : TModule\n"
      "  Caption = 'a''b'#13#10 + \n    'c'#$41'\xC3\xA9'\n"
      "  Numbers = ( -5 $10 1.5E1 2.5s 44000d 12.0c -0.25 )\n"
      "  Refs = [ ]\n"
      "  Link = Other.Widget1\n"
      "  Empty = <>\n"
      "  Bits = { 0a 0B\n 0c }\n"
      "  Flag = true\n"
      "  inline Sub: TWidget [2]\n  END\n"
      "end\n";
  // The differing notations meet in one form: $10 becomes 16, 1.5E1 becomes 15 with 18 decimals,
  // 12.0c becomes 12c, and 'c'#$41 joins to 'cA'. The suffixes s, d and c are kept because they
  // select the value type.
  const std::string expected =
      "object Module1: TModule\r\n"
      "  Caption = 'a'#39'b'#13#10'cA'#233\r\n"
      "  Numbers = (\r\n    -5\r\n    16\r\n    15.000000000000000000\r\n    2.5s\r\n    44000d\r\n"
      "    12c\r\n    -0.250000000000000000)\r\n"
      "  Refs = []\r\n"
      "  Link = Other.Widget1\r\n"
      "  Empty = <>\r\n"
      "  Bits = {\r\n    0A0B0C}\r\n"
      "  Flag = True\r\n"
      "  inline Sub: TWidget [2]\r\n  end\r\n"
      "end\r\n";
  EXPECT_EQ(BinaryToText(TextToBinary(input)), expected);
}

TEST_F(FilersTest, EightBitStringsOfTheBinaryFormGoThroughTheDecoderGiven) {
  // 'ab' is written as vaString, the long text as vaLString, 'é' as vaUTF8String.
  const std::string longText(300, 'x');
  // 300 characters are more than a one-byte length can express, which is what forces the long form
  // for B.
  const std::string binary = TextToBinary("object M: TModule\n  A = 'ab'\n  B = '" + longText + "'\n  C = '\xC3\xA9'\nend\n");
  std::vector<std::string> decoded;
  const TDecode8BitProc decoder = [&decoded](std::string_view bytes) {
    // The bytes are copied because a string_view need not stay valid after the call.
    decoded.emplace_back(bytes);
    return String(u"<") + String(bytes) + u">";
  };
  TBytesStream in(TBytes(binary.begin(), binary.end()));
  TMemoryStream out;
  ObjectBinaryToText(&in, &out, decoder);
  const std::string text = Bytes(out);
  // Two calls, in stream order: the UTF-8 text of C and the names in the form do not pass through
  // the decoder.
  EXPECT_EQ(decoded, (std::vector<std::string>{"ab", longText}));
  EXPECT_NE(text.find("A = '<ab>'"), std::string::npos) << text;
  EXPECT_NE(text.find("C = #233"), std::string::npos) << text;
  // A decoder that refuses the bytes stops the conversion with its error.
  TBytesStream again(TBytes(binary.begin(), binary.end()));
  TMemoryStream ignored;
  EXPECT_THROW(ObjectBinaryToText(&again, &ignored, [](std::string_view) -> String { throw EConvertError(u"not text"); }),
               EConvertError);
  // Without one, the conversion is the plain one.
  EXPECT_EQ(BinaryToText(binary).find("<"), std::string::npos);
}

TEST_F(FilersTest, DamagedTextFormsNameTheLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "'object' expected on line 1"},
      {"object A: TPair\n  Count = ", "Invalid property value on line 2"},
      {"object A: TPair\n  Count 5\nend\n", "'=' expected on line 2"},
      {"object A: TPair\n  Caption = 'open\nend\n", "Invalid string constant on line 2"},
      {"object A: TPair\n  Caption = 'a' + 5\nend\n", "Invalid string constant on line 2"},
      {"object A: TPair\n  Caption = #\nend\n", "Invalid string constant on line 2"},
      {"object A: TPair\n  Caption = #70000\nend\n", "Invalid string constant on line 2"},
      {"object A: TPair\n  Data = {0A 1}\nend\n", "Invalid binary value on line 2"},
      {"object A: TPair\n  Data = {0G}\nend\n", "Invalid binary value on line 2"},
      {"object A: TPair\n  Set = [a b]\nend\n", "']' expected on line 2"},
      {"object A: TPair\n  Count = - x\nend\n", "Number expected on line 2"},
      {"object A: TPair\n  Count = $\nend\n", "Number expected on line 2"},
      {"object A: TPair\n  Ratio = -1E39s\nend\n", "Number expected on line 2"},
      {"object A: TPair\n  When = 1E309d\nend\n", "Number expected on line 2"},
      {"object A: TPair\n  List = (1 2\n", "Invalid property value on line 3"},
      {"object A: TPair\n  Items = <item Count = 1 end\n", "'>' expected on line 3"},
      {"object A: TPair\n  object B: TPair\n", "Identifier expected on line 3"},
  };
  for (const auto& [text, message] : cases) {
    std::string error;
    try {
      // If nothing is raised, error remains empty and the comparison fails. An exception of
      // another kind is not caught and fails the test too.
      TextToBinary(text);
    } catch (const EParserError& e) {
      error = e.GetMessage().ToUtf8();
    }
    EXPECT_EQ(error, message) << text;
  }
  // The ends of the single's and the date's ranges are kept.
  EXPECT_NO_THROW(TextToBinary("object A: TPair\n  Ratio = -3.4E38s\n  When = 1.7E308d\nend\n"));
  // A class name of 240 bytes or more would read back as a component prefix.
  EXPECT_EQ(MessageOf([] { TextToBinary("object A: T" + std::string(239, 'x') + "\nend\n"); }), "Invalid stream format");
  // One character less is accepted. The sum is the signature, the length byte, 239 bytes of class
  // name, the name A with its length, and the two end marks.
  EXPECT_EQ(TextToBinary("object A: T" + std::string(238, 'x') + "\nend\n").size(), 4u + 1 + 239 + 2 + 2);
  // Nesting beyond what a form holds is refused, not followed down the stack.
  std::string deep = "object A: TPair\n  List = ";
  for (int i = 0; i < 100000; ++i) deep += "(";
  EXPECT_EQ(MessageOf([&] { TextToBinary(deep); }), "Invalid property value on line 2");
}

TEST_F(FilersTest, DamagedBinaryFormsRaiseReadErrorsAtEveryCut) {
  const std::string binary = ToBinary(SampleModule().get());
  // Every truncation fails cleanly in both readers.
  for (std::size_t cut = 0; cut < binary.size(); ++cut) {
    // The loop stops before the full size, since the complete form is valid. A cut of 0 gives an
    // empty stream.
    const std::string part = binary.substr(0, cut);
    for (int reader = 0; reader < 2; ++reader) {
      std::string error;
      try {
        if (reader == 0) BinaryToText(part);
        else Load(part);
      } catch (const EReadError& e) {
        error = e.GetMessage().ToUtf8();
      }
      // An accepted fragment leaves error empty and fails here, so this checks both that an error
      // is raised and that it names a position.
      EXPECT_NE(error.find(" at byte "), std::string::npos) << "cut " << cut << " reader " << reader << ": " << error;
    }
  }
  // A bad length is reported at the length itself, not at the value's type byte: Caption's type is
  // byte 24 and its length byte 25, Count's are 22 and 23. The lengths claim 0x7FFFFFFF bytes
  // where none follow, and a value that is negative as a signed number. The string sizes are
  // passed because the last literal contains zeros.
  const std::pair<std::string, const char*> cases[] = {
      {"TPF1", "Invalid stream format at byte 0"},
      {std::string("TPF0\x05TPair\x05Pair1\x07" "Caption\x0C\xFF\xFF\xFF\x7F", 29), "Invalid stream format at byte 25"},
      {std::string("TPF0\x05TPair\x05Pair1\x05" "Count\x16", 23), "Invalid property value at byte 22"},
      {std::string("TPF0\x05TPair\x05Pair1\x05" "Count\x0A\x00\x00\x00\x80", 27), "Invalid stream format at byte 23"},
  };
  for (const auto& [bytes, message] : cases) EXPECT_EQ(MessageOf([&] { BinaryToText(bytes); }), message);
  // Nested lists deeper than a form holds stop both readers (the reader while skipping a
  // handled property's value).
  const std::string deep = std::string("TPF0\x07TModule\x07Module1\x04List") + std::string(100000, '\x01');
  // rfind with position 0 tests for a prefix, so the byte at which the depth limit is hit is left
  // open.
  EXPECT_EQ(MessageOf([&] { BinaryToText(deep); }).rfind("Invalid stream format at byte ", 0), 0u);
  struct THandler {
    void OnError(TReader*, const String&, bool& handled) { handled = true; }
  } handler;
  // TModule publishes no List, so the handler accepts the unknown property first; the error raised
  // while its value is skipped must still reach the caller.
  EXPECT_EQ(MessageOf([&] { Load(deep, TReaderError::Bind(&handler, &THandler::OnError)); })
                .rfind("Invalid stream format at byte ", 0),
            0u);
}
