// Form files in text form for tests: a component tree written as text and text read back into
// a root.
#pragma once

#include <string>

#include "PlComponent.h"
#include "PlFilers.h"
#include "PlFormText.h"
#include "PlStreams.h"

// A root that lists what it owns as its children, as forms and modules do.
class TFormRoot : public TComponent {
  PL_CLASS(TFormRoot, TComponent)
public:
  using TComponent::TComponent;
  void GetChildren(TGetChildProc proc, TComponent*) override {
    for (Integer i = 0; i < GetComponentCount(); ++i) proc(GetComponents(i));
  }
};

// The text form of a binary form.
inline std::string FormTextOf(TMemoryStream& binary) {
  binary.SetPosition(0);
  TMemoryStream text;
  ObjectBinaryToText(&binary, &text);
  const auto* bytes = static_cast<const char*>(text.GetMemory());
  return std::string(bytes, bytes + text.GetSize());
}

// A component written as a form in text form (against an ancestor: an inherited form), and a
// form read back from text (into `root`).
inline std::string SaveForm(TComponent* root) {
  TMemoryStream binary;
  WriteComponentToStream(&binary, root);
  return FormTextOf(binary);
}

inline std::string SaveInheritedForm(TComponent* root, TComponent* ancestor) {
  TMemoryStream binary;
  TWriter(&binary).WriteDescendent(root, ancestor);
  return FormTextOf(binary);
}

inline void LoadForm(const std::string& text, TComponent* root) {
  TBytesStream textStream(TBytes(text.begin(), text.end()));
  TMemoryStream binary;
  ObjectTextToBinary(&textStream, &binary);
  binary.SetPosition(0);
  ReadComponentFromStream(&binary, root);
}
