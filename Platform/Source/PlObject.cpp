/*
 * Supplies the run-time side of the class mechanism: name lookup along the parent chain, the
 * exceptions that the header's templates raise, and a registry of metaclasses by name. Registry
 * functions share one map, reached under its mutex and keyed in upper case, so lookups ignore
 * letter case.
 */
#include "PlObject.h"

#include <map>
#include <mutex>

#include "PlExceptions.h"
#include "PlStrUtils.h"

bool TMetaClass::ClassNameIs(const String& name) const { return SameText(FName, name); }

const TMetaClass* TMetaClass::FindAncestor(const String& name) const {
  for (const TMetaClass* c = this; c; c = c->FParent)
    if (c->ClassNameIs(name)) return c;
  return nullptr;
}

// Written by hand because PL_CLASS needs a base class; the nullptr parent is what ends every walk
// up the ancestry.
const TMetaClass& TObject::ClassInfo() {
  static const TMetaClass meta(u"TObject", nullptr, ::pl_detail::FactoryFor<TObject>());
  return meta;
}

void RaiseInvalidCast(const TObject* obj, const TMetaClass& target) {
  throw EInvalidCast(u"Invalid class typecast: " + obj->ClassName() + u" is not " + target.ClassName());
}

void RaiseAbstractClass(const TMetaClass& meta) {
  throw EAbstractError(u"Cannot create an instance of the abstract class " + meta.ClassName());
}

void RaiseClassNotDerived(const TMetaClass& meta, const TMetaClass& base) {
  throw EInvalidCast(u"Class " + meta.ClassName() + u" does not descend from " + base.ClassName());
}

namespace {

struct TClassRegistry {
  std::mutex Lock;
  std::map<String, const TMetaClass*> ByName;  // keyed by the upper-case name
};

TClassRegistry& Registry() {
  // Built on first use, so classes may register during static initialization whatever the order of
  // the source files.
  static TClassRegistry registry;
  return registry;
}

}  // namespace

void RegisterClass(const TMetaClass& meta) {
  auto& r = Registry();
  std::lock_guard lock(r.Lock);
  // Keeps the address, so the metaclass must outlive its entry. A second class with the same name
  // replaces the first.
  r.ByName[UpperCase(meta.ClassName())] = &meta;
}

void UnRegisterClass(const TMetaClass& meta) {
  auto& r = Registry();
  std::lock_guard lock(r.Lock);
  auto it = r.ByName.find(UpperCase(meta.ClassName()));
  // Compares the address too, so a class whose name was since taken over by another does not
  // remove its successor.
  if (it != r.ByName.end() && it->second == &meta) r.ByName.erase(it);
}

const TMetaClass* GetClass(const String& name) {
  auto& r = Registry();
  std::lock_guard lock(r.Lock);
  auto it = r.ByName.find(UpperCase(name));
  return it == r.ByName.end() ? nullptr : it->second;
}

const TMetaClass& FindClass(const String& name) {
  if (const TMetaClass* meta = GetClass(name)) return *meta;
  throw EClassNotFound(u"Class " + name + u" not found");
}
