// The edition's SQL monitor.
#include "MorSQLMonitor.h"

#include "MorAdmin.h"
#include "PlDateFormat.h"
#include "PlStrUtils.h"

namespace {

// Not owned: SetMonitor stores the pointer and the destructor clears it. While it is null, the
// static Service functions return without a notice and leave messageID as it was.
TMorSQLMonitor* ClassMonitor = nullptr;

// The SQL type names by the framework's field-type ordinal, 0 to 37.
constexpr const char16_t* kTypeNames[38] = {
    u"Unknown", u"VARCHAR", u"",        u"INTEGER", u"",     u"BOOLEAN", u"FLOAT",     u"NUMERIC",
    u"NUMERIC", u"DATE",    u"TIME",    u"TIMESTAMP", u"",   u"",        u"",          u"",
    u"",        u"",        u"",        u"",        u"",     u"",        u"",          u"CHAR",
    u"VARCHAR", u"INTEGER", u"",        u"",        u"",     u"",        u"",          u"",
    u"",        u"",        u"",        u"",        u"TIMESTAMP", u"NUMERIC"};

bool IsArrayType(Integer type) { return type == ftADT || type == ftArray || type == ftMorArray; }

// The types whose single value gets its length appended in GetParamDataType.
bool IsStringType(Integer type) {
  return type == ftString || type == ftFixedChar || type == ftWideString || type == ftFixedWideChar;
}

// "low..high" per dimension, from the cached descriptor when the values are cached.
String ArrayBounds(const TCustomMorArray& array) {
  // The flag is read once, so that the dimension count and the bounds come from the same
  // descriptor. Two dimensions of 1 to 3 and 0 to 4 give "1..3, 0..4".
  const bool cached = array.GetCached();
  const Integer dimensions = cached ? array.GetCachedDimensions() : array.GetArrayDimensions();
  String bounds;
  for (Integer d = 0; d < dimensions; ++d) {
    if (d > 0) bounds += u", ";
    const Integer low = cached ? array.GetCachedLowBound(d) : array.GetArrayLowBound(d);
    const Integer high = cached ? array.GetCachedHighBound(d) : array.GetArrayHighBound(d);
    bounds += IntToStr(low) + u".." + IntToStr(high);
  }
  return bounds;
}

// The field type of an array's item (its storage code); empty for a code the map does not know.
String ArrayItemTypeName(const TCustomMorArray& array) {
  // The exception ends here, so an unknown item code costs only the type name in the notice, as in
  // "<ARRAY: [1..3]>", and does not disturb the operation being reported.
  try {
    return TMorSQLMonitor::GetDataType(TMorFieldTypeMap::ClassInfo().GetFieldType(array.GetInternalItemType()));
  } catch (const Exception&) {
    return String();
  }
}

}  // namespace

void TMorSQLMonitor::DeclarePublished(TPublishedOf<TMorSQLMonitor>&) {}

// Virtual calls made from this constructor body reach the overrides of this class; made from a
// base constructor they would not.
TMorSQLMonitor::TMorSQLMonitor(TComponent* owner) : TCustomKySQLMonitor(owner) { AfterCreate(); }

TMorSQLMonitor::~TMorSQLMonitor() {
  // Freeing a monitor that is not the registered one leaves the registration alone. For the
  // registered one the pointer must be cleared, or the static functions would call into a freed
  // object.
  if (ClassMonitor == this) ClassMonitor = nullptr;
}

TMorSQLMonitor* TMorSQLMonitor::GetMonitor() { return ClassMonitor; }

void TMorSQLMonitor::SetMonitor() {
  if (ClassMonitor == nullptr) ClassMonitor = this;
}

TObject* TMorSQLMonitor::GetParent(TObject* obj) {
  // Commands and datasets are unrelated branches here, so each needs its own cast; any other
  // object gets the core's parent.
  if (auto* sql = dynamic_cast<TMorSQL*>(obj)) return TKyAccessUtils::UsedTransaction(sql);
  if (auto* dataSet = dynamic_cast<TCustomMorDataSet*>(obj)) return TKyAccessUtils::UsedTransaction(dataSet);
  return TCustomKySQLMonitor::GetParent(obj);
}

Integer TMorSQLMonitor::GetObjectType(TObject* obj) {
  if (dynamic_cast<TCustomMorService*>(obj)) return 1;
  return TCustomKySQLMonitor::GetObjectType(obj);
}

String TMorSQLMonitor::GetDataType(Integer dataType) {
  // The cases must come before the table: its entries for 26 and 27 are empty, and 38, 110, 114
  // and 115 lie beyond its last index, 37.
  switch (dataType) {
    case 1:
    case 24: return u"VARCHAR";
    case 23:
    case 38: return u"CHAR";
    case 26:
    case 27:
    case 110: return u"ARRAY";
    case 114: return u"MORTIMETZ";
    case 115: return u"MORTIMESTAMPTZ";
    // The range test guards the array access against negative and large codes. For example, 11
    // gives TIMESTAMP, 12 has an empty entry, and 40 is outside the table and also gives an empty
    // text.
    default: return dataType >= 0 && dataType <= 37 ? String(kTypeNames[dataType]) : String();
  }
}

String TMorSQLMonitor::GetParamDataType(TKyParam* param) {
  const Integer type = param->GetDataType();
  // The two time-zone types get their mixed-case names here, before GetDataType is asked for the
  // others.
  String result = type == ftMorTimeTZ ? String(u"MorTimeTZ") : type == ftMorTimeStampTZ ? String(u"MorTimeStampTZ")
                                                                                       : GetDataType(type);
  // The length is that of the current value, not a declared size: a string parameter holding "abc"
  // ends in "[3]". With two or more values there is no single length to show, so none is added.
  if (param->GetValueCount() <= 1 && IsStringType(type))
    result += u"[" + IntToStr(static_cast<Integer>(param->GetAsString().size())) + u"]";
  return result;
}

String TMorSQLMonitor::GetParamValue(TKyParam* param) {
  // Null is tested first, so the conversions below are reached only with a value present.
  if (param->GetIsNull()) return u"<NULL>";
  // A parameter holding several values shows only their count, so five values read "<ARRAY[5]>".
  // This is a different thing from an array-typed value, which is handled further down.
  if (param->GetValueCount() >= 2) return u"<ARRAY[" + IntToStr(param->GetValueCount()) + u"]>";
  const Integer type = param->GetDataType();
  // Null when the parameter is not of the edition's class; the array and time-zone branches then
  // return an empty text.
  auto* morParam = dynamic_cast<TMorParam*>(param);
  switch (type) {
    case ftDate: return DateToStr(param->GetAsDateTime());
    case ftTime: return TimeToStr(param->GetAsDateTime());
    case ftDateTime: return DateTimeToStr(param->GetAsDateTime());
    default: break;
  }
  if (IsArrayType(type)) {
    TCustomMorArray* array = morParam ? morParam->GetAsArray() : nullptr;
    // An integer array with one dimension of 1 to 3 reads "<ARRAY: INTEGER[1..3]>"; the bounds are
    // shown, not the items.
    return array ? u"<ARRAY: " + ArrayItemTypeName(*array) + u"[" + ArrayBounds(*array) + u"]>" : String();
  }
  if (type == ftMorTimeTZ || type == ftMorTimeStampTZ) {
    TMorTimeStampTZ* value =
        morParam ? (type == ftMorTimeTZ ? morParam->GetAsTimeTZ() : morParam->GetAsTimeStampTZ()) : nullptr;
    // Both a missing object and an object that is itself null give an empty text, unlike the
    // "<NULL>" of a null parameter.
    return value && !value->GetIsNull() ? value->GetAsString() : String();
  }
  return TCustomKySQLMonitor::GetParamValue(param);
}

// ---- Services ----

void TMorSQLMonitor::ServiceAttach(TObject* obj, Integer& messageID, bool beforeEvent) {
  // The static functions let a component report without holding a monitor or testing for one. The
  // path runs on through the Internal method and ServiceNotice to PairNotice.
  if (ClassMonitor) ClassMonitor->InternalServiceAttach(obj, messageID, beforeEvent);
}

void TMorSQLMonitor::ServiceDetach(TObject* obj, Integer& messageID, bool beforeEvent) {
  if (ClassMonitor) ClassMonitor->InternalServiceDetach(obj, messageID, beforeEvent);
}

void TMorSQLMonitor::ServiceQuery(TObject* obj, Integer& messageID, bool beforeEvent) {
  if (ClassMonitor) ClassMonitor->InternalServiceQuery(obj, messageID, beforeEvent);
}

void TMorSQLMonitor::ServiceStart(TObject* obj, Integer& messageID, bool beforeEvent) {
  if (ClassMonitor) ClassMonitor->InternalServiceStart(obj, messageID, beforeEvent);
}

void TMorSQLMonitor::ServiceNotice(TKyTraceFlag flag, Integer eventType, const String& description, TObject* obj,
                                   Integer& messageID, bool beforeEvent) {
  // A notice whose flag does not pass stops here, before the handle is looked up, and messageID
  // keeps its value.
  if (!Passes(flag)) return;
  // messageID is passed by reference through each layer, so whatever is stored in it here reaches
  // the component that made the call.
  PairNotice(flag, eventType, description + GetObjectHandle(obj), String(), obj, messageID, beforeEvent);
}

namespace {

String ServiceUserAtServer(TObject* obj) {
  auto* service = dynamic_cast<TCustomMorService*>(obj);
  // Gives "user@server"; an object that is not a services component gives a bare "@".
  return service ? service->GetUsername() + u"@" + service->GetServer() : String(u"@");
}

}  // namespace

void TMorSQLMonitor::InternalServiceAttach(TObject* obj, Integer& messageID, bool beforeEvent) {
  // Attach and detach share the tfConnect flag and differ in event code, 2 here and 3 for detach.
  ServiceNotice(tfConnect, 2, u"Service attach: " + ServiceUserAtServer(obj), obj, messageID, beforeEvent);
}

void TMorSQLMonitor::InternalServiceDetach(TObject* obj, Integer& messageID, bool beforeEvent) {
  ServiceNotice(tfConnect, 3, u"Service detach: " + ServiceUserAtServer(obj), obj, messageID, beforeEvent);
}

void TMorSQLMonitor::InternalServiceQuery(TObject* obj, Integer& messageID, bool beforeEvent) {
  ServiceNotice(tfMisc, 16, u"Service query", obj, messageID, beforeEvent);
}

void TMorSQLMonitor::InternalServiceStart(TObject* obj, Integer& messageID, bool beforeEvent) {
  // Query and start use the same flag and event code, 16, so only the description tells them
  // apart.
  ServiceNotice(tfMisc, 16, u"Service start", obj, messageID, beforeEvent);
}
