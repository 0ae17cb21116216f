// The converter registry: fetch and on-demand converters in open-addressing hash tables.
#include "NxDataTypeMap.h"

#include "KyConsts.h"

#include <climits>

namespace {

// Probe's result when the table has no buckets. It is negative, so lookups that test index >= 0
// read it as a miss, and it differs from ~index for a real bucket, which runs from -1 down to
// -count.
constexpr Integer kNoBuckets = INT_MIN;

}  // namespace

// ---- Converters ----

TFetchConverter::TFetchConverter(Word dbType, Integer dbLengthMin, Integer dbLengthMax, Integer dbScaleMin,
                                 Integer dbScaleMax, Word destDataType, Word internalDataType,
                                 TCalcSizeFunc calcLength, TCalcSizeFunc calcScale)
    : FDBType(dbType),
      FDBLengthMin(dbLengthMin),
      FDBLengthMax(dbLengthMax),
      FDBScaleMin(dbScaleMin),
      FDBScaleMax(dbScaleMax),
      FDestDataType(destDataType),
      FInternalDataType(internalDataType),
      FCalcLength(calcLength),
      FCalcScale(calcScale) {}

// The two data types share a type, as do the two convert procedures and the two size functions, so
// swapped arguments still compile.
TOnDemandConverter::TOnDemandConverter(Word sourceDataType, Word destDataType, TConvertProcedure getDataConverter,
                                       TConvertProcedure putDataConverter, TCalcSizeFunc calcLength,
                                       TCalcSizeFunc calcScale)
    : FSourceDataType(sourceDataType),
      FDestDataType(destDataType),
      FGetDataConverter(getDataConverter),
      FPutDataConverter(putDataConverter),
      FCalcLength(calcLength),
      FCalcScale(calcScale) {}

// The caller owns the copy. It has the same key as the original, so its source type must change
// before it can join the same dictionary.
TOnDemandConverter* TOnDemandConverter::Clone() const {
  return new TOnDemandConverter(FSourceDataType, FDestDataType, FGetDataConverter, FPutDataConverter, FCalcLength,
                                FCalcScale);
}

// ---- TConverterDictionary ----

TConverterDictionary::TConverterDictionary(Integer capacity) {
  if (capacity < 0) throw EDataTypeMappingError(SCapacityOutOfBounds);
  // A capacity of 0 equals the current size, so SetCapacity returns at once and the first add
  // allocates the buckets.
  SetCapacity(capacity);
}

TConverterDictionary::~TConverterDictionary() { Clear(); }

// The dictionary owns its converters, so pointers handed out by FindItem dangle after this call.
// With the threshold back at 0, the next add goes through Grow and starts again at 4 buckets,
// whatever capacity was set before.
void TConverterDictionary::Clear() {
  for (TConverterDictionaryItem& item : FItems) {
    if (item.HashCode != 0) delete item.Value;
  }
  FItems.clear();
  FCount = 0;
  FGrowThreshold = 0;
}

// Turns a requested capacity into a power-of-two bucket count of at least 4. A value below FCount
// is refused, because the stored entries might not fit.
void TConverterDictionary::SetCapacity(Integer value) {
  if (value == static_cast<Integer>(FItems.size())) return;
  if (value < FCount) throw EDataTypeMappingError(SCapacityOutOfBounds);
  if (value == 0) {
    Clear();
    return;
  }
  Integer n = 4;
  while (n < value) n *= 2;
  // Doubles once more when the request exceeds three quarters of n, which leaves empty buckets
  // even if the table shrinks. For 256, n is 256 and 64 + 128 = 192 is too small, so 512 buckets
  // result; for 5, n is 8 and 6 suffices.
  if (n / 4 + n / 2 < value) n *= 2;
  Rehash(n);
}

// The argument order matters: (1, 2) gives 5204 and (2, 1) gives 8844. Adding 1 keeps the result
// off 0, which marks an empty bucket, and the mask keeps it non-negative so that it can be used as
// an index.
Integer TConverterDictionary::Hash(Word a, Word b) {
  const Cardinal x = a, y = b;
  const Cardinal h = (x == 0 && y == 0) ? 42 : x ^ y ^ (y << 3) ^ (x << 6) ^ (y << 9) ^ (x << 12);
  return static_cast<Integer>((h + 1) & 0x7FFFFFFF);
}

// The match that always fails makes Probe pass entries with the same hash and stop at the first
// empty bucket, returned as its complement.
Integer TConverterDictionary::GetRehashBucketIndex(Integer hashCode) const {
  return Probe(hashCode, [](const TObject*) { return false; });
}

// newCount must be a power of two and larger than FCount. Converter pointers move to the new array
// unchanged, so those held by callers stay valid. Entries with equal hashes must keep their
// relative order, because a fetch lookup returns the first range that fits. If a cluster wraps
// from the last bucket to bucket 0, a plain walk from 0 would reinsert its later entries first.
void TConverterDictionary::Rehash(Integer newCount) {
  TConverterDictionaryItemArray old(newCount);
  old.swap(FItems);
  FGrowThreshold = newCount / 2;
  // Starting behind an empty bucket visits every cluster from its start, in probe order.
  const std::size_t size = old.size();
  std::size_t start = 0;
  while (start < size && old[start].HashCode != 0) ++start;
  for (std::size_t k = 0; k < size; ++k) {
    const TConverterDictionaryItem& item = old[(start + k) % size];
    if (item.HashCode == 0) continue;
    FItems[~GetRehashBucketIndex(item.HashCode)] = item;
  }
}

void TConverterDictionary::Grow() { Rehash(FItems.empty() ? 4 : static_cast<Integer>(FItems.size()) * 2); }

// Linear probing with three outcomes: the index of a match, the complement of the empty bucket
// where the key could go (bucket 5 gives -6), or kNoBuckets. An empty bucket ends the search, so
// emptying a single bucket would hide the entries behind it.
template <class TMatch> Integer TConverterDictionary::Probe(Integer hashCode, TMatch match) const {
  const Integer count = static_cast<Integer>(FItems.size());
  if (count == 0) return kNoBuckets;
  // Equals hashCode modulo count, which holds because count is a power of two: 5204 in 512 buckets
  // starts at 84.
  Integer index = hashCode & (count - 1);
  // The table is never full, so the walk ends at an empty bucket.
  for (Integer step = 0; step < count; ++step) {
    const TConverterDictionaryItem& item = FItems[index];
    if (item.HashCode == 0) return ~index;
    // Different keys can share a hash, so match still has to compare the key itself.
    if (item.HashCode == hashCode && match(item.Value)) return index;
    index = (index + 1) & (count - 1);
  }
  return kNoBuckets;
}

template <class TFind> void TConverterDictionary::InternalAdd(Integer hashCode, TObject* value, TFind findExact) {
  // Growing comes before the search, since a rehash would make a bucket index found earlier
  // meaningless. With 512 buckets the threshold is 256, so the 257th add doubles the table.
  if (FCount >= FGrowThreshold) Grow();
  const Integer index = findExact();
  // Nothing has been stored at this point, so the caller still owns value when this throws.
  if (index >= 0) throw EDataTypeMappingError(SDuplicatesNotAllowed);
  PL_ASSERT(index != kNoBuckets);
  FItems[~index] = {hashCode, value};
  ++FCount;
}

// ---- TFetchConverterDictionary ----

void TFetchConverterDictionary::Add(TFetchConverter* value) {
  // The hash leaves out the length and scale ranges, because a lookup knows just one concrete
  // length and scale and must reach the same buckets. Only an identical range counts as a
  // duplicate; overlapping ranges are accepted, and the one added first wins.
  InternalAdd(Hash(value->GetDBType(), value->GetDestDataType()), value, [&] {
    return GetBucketIndex(value->GetDBType(), value->GetDBLengthMin(), value->GetDBLengthMax(),
                          value->GetDBScaleMin(), value->GetDBScaleMax(), value->GetDestDataType());
  });
}

// Returns a pointer the dictionary still owns, or nullptr if no range fits.
TFetchConverter* TFetchConverterDictionary::FindItem(Word dbType, Integer dbLength, Integer dbScale,
                                                     Word destDataType) const {
  const Integer index = GetBucketIndex(dbType, dbLength, dbScale, destDataType);
  return index >= 0 ? static_cast<TFetchConverter*>(FItems[index].Value) : nullptr;
}

// Exact search for Add: the bounds are compared for equality, not for containment.
Integer TFetchConverterDictionary::GetBucketIndex(Word dbType, Integer dbLengthMin, Integer dbLengthMax,
                                                  Integer dbScaleMin, Integer dbScaleMax, Word destDataType) const {
  return Probe(Hash(dbType, destDataType), [&](const TObject* value) {
    auto* c = static_cast<const TFetchConverter*>(value);
    return c->GetDBType() == dbType && c->GetDestDataType() == destDataType && c->GetDBLengthMin() == dbLengthMin &&
           c->GetDBLengthMax() == dbLengthMax && c->GetDBScaleMin() == dbScaleMin &&
           c->GetDBScaleMax() == dbScaleMax;
  });
}

// Lookup search: returns the first entry in probe order whose ranges accept both dbLength and
// dbScale.
Integer TFetchConverterDictionary::GetBucketIndex(Word dbType, Integer dbLength, Integer dbScale,
                                                  Word destDataType) const {
  return Probe(Hash(dbType, destDataType), [&](const TObject* value) {
    auto* c = static_cast<const TFetchConverter*>(value);
    return c->GetDBType() == dbType && c->GetDestDataType() == destDataType &&
           InDBBounds(dbLength, c->GetDBLengthMin(), c->GetDBLengthMax()) &&
           InDBBounds(dbScale, c->GetDBScaleMin(), c->GetDBScaleMax());
  });
}

// ---- TOnDemandConverterDictionary ----

void TOnDemandConverterDictionary::Add(TOnDemandConverter* value) {
  // The pair of types is the whole key, so each pair can have one converter.
  InternalAdd(Hash(value->GetSourceDataType(), value->GetDestDataType()), value,
              [&] { return GetBucketIndex(value->GetSourceDataType(), value->GetDestDataType()); });
}

TOnDemandConverter* TOnDemandConverterDictionary::FindItem(Word sourceDataType, Word destDataType) const {
  const Integer index = GetBucketIndex(sourceDataType, destDataType);
  return index >= 0 ? static_cast<TOnDemandConverter*>(FItems[index].Value) : nullptr;
}

Integer TOnDemandConverterDictionary::GetBucketIndex(Word sourceDataType, Word destDataType) const {
  return Probe(Hash(sourceDataType, destDataType), [&](const TObject* value) {
    auto* c = static_cast<const TOnDemandConverter*>(value);
    return c->GetSourceDataType() == sourceDataType && c->GetDestDataType() == destDataType;
  });
}

// Matches are collected before anything is added, because Add may rehash and replace FItems during
// the loop. The collected pointers survive that, as a rehash moves just the pointers. If a new
// pair already exists, Add throws and the clones added before it stay.
template <class TPick> void TOnDemandConverterDictionary::CloneWhere(TPick pick, Word newDataType) {
  std::vector<const TOnDemandConverter*> found;
  for (const TConverterDictionaryItem& item : FItems) {
    auto* converter = static_cast<const TOnDemandConverter*>(item.Value);
    // The hash test comes first so that pick is not called with the value of an empty bucket.
    if (item.HashCode != 0 && pick(converter)) found.push_back(converter);
  }
  for (const TOnDemandConverter* converter : found) {
    std::unique_ptr<TOnDemandConverter> clone(converter->Clone());
    // Must precede Add, which hashes the source type; changing it later would leave the entry in a
    // bucket where lookups don't search.
    clone->FSourceDataType = newDataType;
    Add(clone.get());
    // Ownership passes on only after Add succeeds; if it throws, the unique_ptr frees the clone.
    clone.release();
  }
}

void TOnDemandConverterDictionary::CloneConverter(Word sourceDataType, Word destDataType, Word newDataType) {
  CloneWhere(
      [&](const TOnDemandConverter* c) {
        return c->GetSourceDataType() == sourceDataType && c->GetDestDataType() == destDataType;
      },
      newDataType);
}

// With converters A to X and A to Y, cloning A as B adds B to X and B to Y. No match adds nothing,
// without an error.
void TOnDemandConverterDictionary::CloneConverters(Word sourceDataType, Word newDataType) {
  CloneWhere([&](const TOnDemandConverter* c) { return c->GetSourceDataType() == sourceDataType; }, newDataType);
}

// ---- TConverterManager ----

TConverterManager::TConverterManager()
    : FFetchConverters(new TFetchConverterDictionary(256)), FOnDemandConverters(new TOnDemandConverterDictionary(1024)) {
  // Needs both dictionaries to exist, which the initializer list ensures.
  AddStandardOnDemandConverters();
}

TConverterManager::~TConverterManager() {
  ClearFetchMappers();
  delete FFetchConverters;
  ClearOnDemandConverters();
  delete FOnDemandConverters;
}

// The manager takes ownership when the add succeeds; after a duplicate error the caller still has
// to free the converter.
void TConverterManager::AddFetchConverter(TFetchConverter* fetchConverter) { FFetchConverters->Add(fetchConverter); }

void TConverterManager::AddFetchConverter(Word dbType, Word requiredDataType) {
  // The bounds are stored as -1 and compared as such, so a second call with the same two types
  // throws as a duplicate.
  AddFetchConverter(dbType, -1, -1, -1, -1, requiredDataType, requiredDataType, nullptr, nullptr);
}

void TConverterManager::AddFetchConverter(Word dbType, Word requiredDataType, Word destDataType,
                                          TCalcSizeFunc calcLength, TCalcSizeFunc calcScale) {
  AddFetchConverter(dbType, -1, -1, -1, -1, requiredDataType, destDataType, calcLength, calcScale);
}

void TConverterManager::AddFetchConverter(Word dbType, Integer dbLengthMin, Integer dbLengthMax, Integer dbScaleMin,
                                          Integer dbScaleMax, Word requiredDataType) {
  AddFetchConverter(dbType, dbLengthMin, dbLengthMax, dbScaleMin, dbScaleMax, requiredDataType, requiredDataType,
                    nullptr, nullptr);
}

void TConverterManager::AddFetchConverter(Word dbType, Integer dbLengthMin, Integer dbLengthMax, Integer dbScaleMin,
                                          Integer dbScaleMax, Word requiredDataType, Word destDataType,
                                          TCalcSizeFunc calcLength, TCalcSizeFunc calcScale) {
  // requiredDataType becomes the converter's FDestDataType, the type lookups match on, while
  // destDataType becomes its FInternalDataType.
  auto converter = std::make_unique<TFetchConverter>(dbType, dbLengthMin, dbLengthMax, dbScaleMin, dbScaleMax,
                                                     requiredDataType, destDataType, calcLength, calcScale);
  FFetchConverters->Add(converter.get());
  // Releasing before Add would leak the converter if Add threw.
  converter.release();
}

void TConverterManager::ClearFetchMappers() { FFetchConverters->Clear(); }

void TConverterManager::AddOnDemandConverter(TOnDemandConverter* onDemandConverter) {
  FOnDemandConverters->Add(onDemandConverter);
}

void TConverterManager::AddOnDemandConverter(Word sourceType, Word destType, TConvertProcedure getDataConverter,
                                             TConvertProcedure putDataConverter, TCalcSizeFunc calcLength,
                                             TCalcSizeFunc calcScale) {
  auto converter = std::make_unique<TOnDemandConverter>(sourceType, destType, getDataConverter, putDataConverter,
                                                        calcLength, calcScale);
  FOnDemandConverters->Add(converter.get());
  converter.release();
}

void TConverterManager::ClearOnDemandConverters() { FOnDemandConverters->Clear(); }

void TConverterManager::CloneOnDemandConverter(Word sourceDataType, Word destDataType, Word newDataType) {
  FOnDemandConverters->CloneConverter(sourceDataType, destDataType, newDataType);
}

void TConverterManager::CloneOnDemandConverters(Word sourceDataType, Word newDataType) {
  FOnDemandConverters->CloneConverters(sourceDataType, newDataType);
}

// The result belongs to the manager and is valid until ClearFetchMappers or destruction; nullptr
// means no converter fits.
TFetchConverter* TConverterManager::DetectFetchConverter(Word dbType, Integer dbLength, Integer dbScale,
                                                         Word destDataType) const {
  return FFetchConverters->FindItem(dbType, dbLength, dbScale, destDataType);
}

TOnDemandConverter* TConverterManager::DetectOnDemandConverter(Word sourceDataType, Word destDataType) const {
  return FOnDemandConverters->FindItem(sourceDataType, destDataType);
}

String TConverterManager::GetDateFormat() { return String(); }

String TConverterManager::GetTimeFormat() { return String(); }

String TConverterManager::GetDateTimeFormat() { return String(); }

Word TConverterManager::GetDBProvider() { return 0; }
