// The virtual table's binary format: the writer (version 4) and the readers of versions 0 to 4.
#include <cstring>

#include "NxCLRClasses.h"
#include "PlDbConsts.h"
#include "PlFinally.h"
#include "VirtualTableSteps.h"

using namespace virtual_table;

// ---------------------------------------------------------------------------------------------
// Block reader

const Byte* TBlockReader::View(std::size_t count) {
  // A zero count yields a null pointer and moves nothing, so callers have to test the length
  // before they touch the bytes.
  if (count == 0) return nullptr;
  // A value that lies wholly in the current block is returned in place, without a copy. The
  // pointer goes into FBuffer, which the next Fill overwrites, so it must be used or copied before
  // reading on.
  if (count <= FEnd - FPos) {
    const Byte* view = FBuffer.data() + FPos;
    FPos += count;
    return view;
  }
  // A value that crosses the end of the block is gathered in FLarge. With 10 bytes left in the
  // block and a count of 25, ReadSlow copies those 10, calls Fill and takes the other 15 from the
  // new block.
  FLarge.resize(count);
  ReadSlow(FLarge.data(), count);
  return FLarge.data();
}

// Replaces the used-up block with the next one and returns false when no bytes are left. It
// discards whatever FBuffer holds, so it may be called only when FPos has reached FEnd.
bool TBlockReader::Fill() {
  if (FRemaining <= 0) return false;
  // FConsumed counts the bytes of the blocks before the current one. It has to grow by the old
  // FEnd before FEnd is set anew, since Finish works out the stream position from it.
  FConsumed += Int64(FEnd);
  const std::size_t block = std::size_t(std::min<Int64>(FRemaining, 65536));
  FBuffer.resize(block);
  const Integer got = FStream->Read(FBuffer.data(), Integer(block));
  FBuffer.resize(std::size_t(std::max(got, 0)));
  // A read that returns nothing ends the data for good: FRemaining drops to 0, so a later call
  // fails at once instead of asking the stream again.
  FRemaining = got > 0 ? FRemaining - got : 0;
  FPos = 0;
  FEnd = FBuffer.size();
  return FEnd > 0;
}

void TBlockReader::ReadSlow(Byte* dest, std::size_t count) {
  while (count > 0) {
    // Checked on each pass, because a large value can span several blocks. After a successful Fill
    // at least one byte is available, so every pass shortens count and the loop ends.
    if (FPos == FEnd && !Fill()) Damaged(u"it ends before its last value");
    const std::size_t part = std::min(count, FEnd - FPos);
    std::memcpy(dest, FBuffer.data() + FPos, part);
    FPos += part;
    dest += part;
    count -= part;
  }
}

// Puts the stream right behind the last byte handed out, since blocks are read ahead of what was
// used. With FStart 100, one full block of 65536 bytes behind and FPos at 20, the position becomes
// 65656.
void TBlockReader::Finish() {
  if (FFinished) return;
  // Set before the attempt, so a failed SetPosition is neither repeated nor reported to the
  // caller.
  FFinished = true;
  try {
    FStream->SetPosition(FStart + FConsumed + Int64(FPos));
  } catch (...) {
  }
}

namespace {

// Names are stored as a two-byte length in bytes followed by text in the default encoding. The
// length is compared with what is left of the stream before the buffer is allocated.
String ReadName(TStream* stream) {
  Word length = 0;
  stream->ReadBuffer(&length, sizeof length);
  if (length > stream->GetSize() - stream->GetPosition()) Damaged(u"a name is longer than the rest of the data");
  TBytes bytes(length);
  if (length > 0) stream->ReadBuffer(bytes.data(), length);
  return Encoding::Default()->GetString(bytes);
}

Word ReadWord(TStream* stream) {
  Word value = 0;
  stream->ReadBuffer(&value, sizeof value);
  return value;
}

Integer ReadInteger(TStream* stream) {
  Integer value = 0;
  stream->ReadBuffer(&value, sizeof value);
  return value;
}

void WriteName(TBlockWriter& out, const String& name) {
  TBytes bytes = Encoding::Default()->GetBytes(name);
  // The length word holds at most 65535, so a longer name is cut to that many encoded bytes;
  // otherwise the length written would not match the bytes that follow.
  if (bytes.size() > 0xFFFF) bytes.resize(0xFFFF);
  out.Put<Word>(Word(bytes.size()));
  if (!bytes.empty()) out.Write(bytes.data(), bytes.size());
}

// Copies the bytes instead of casting the pointer, as a value in the block need not be aligned for
// two-byte characters. An odd last byte is dropped: 7 bytes give 3 characters.
String WideFromBytes(const Byte* bytes, std::size_t count) {
  String text(count / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), bytes, text.size() * 2);
  return text;
}

// Texts are kept up to their first zero character: the format ends an empty text with one.
std::size_t AnsiLength(const Byte* bytes, std::size_t count) {
  // A text of the single byte 0, as the writer stores an empty one, gives length 0; a text without
  // a zero keeps its full count.
  const void* zero = std::memchr(bytes, 0, count);
  return zero ? std::size_t(static_cast<const Byte*>(zero) - bytes) : count;
}

// Takes a count of bytes but returns a count of characters. The bytes 41 00 42 00 00 00 stop the
// loop at n = 4 and give 2, so callers double the result when they need bytes again.
std::size_t WideLength(const Byte* bytes, std::size_t count) {
  std::size_t n = 0;
  while (n + 1 < count && (bytes[n] != 0 || bytes[n + 1] != 0)) n += 2;
  return n / 2;
}

// A variant value of the format by its variant type.
Variant DecodeVariant(const Byte* bytes, Integer length, Word varType) {
  // Fixed-size variants must have exactly the size of their type; a shorter or longer value is
  // rejected before anything is copied from it.
  auto need = [&](Integer size) {
    if (length != size) Damaged(u"a variant value has " + IntToStr(length) + u" bytes for its type");
  };
  auto read = [&](auto value) {
    need(Integer(sizeof value));
    std::memcpy(&value, bytes, sizeof value);
    return value;
  };
  switch (varType) {
    case varSmallint: return Variant(read(SmallInt(0)));
    case varInteger: return Variant(read(Integer(0)));
    case varDouble: return Variant(read(Double(0)));
    case varCurrency: return Variant(Currency::FromRaw(read(Int64(0))));
    // A boolean takes two bytes, and any value other than 0 counts as true. EncodeVariant writes
    // 0xFFFF for true.
    case varBoolean: return Variant(read(Word(0)) != 0);
    case varShortInt: return Variant(read(ShortInt(0)));
    case varByte: return Variant(read(Byte(0)));
    case varWord: return Variant(read(Word(0)));
    case varLongWord: return Variant(read(LongWord(0)));
    case varInt64: return Variant(read(Int64(0)));
    case varOleStr:
    case varUString: {
      // The length includes the two zero bytes that end the text: "AB" is stored in 6 bytes, and
      // length - 2 leaves the 4 that hold characters. The shortest valid value is therefore 2
      // bytes, an empty text.
      if (length < 2 || length % 2 != 0) Damaged(u"a wide text of a variant has " + IntToStr(length) + u" bytes");
      const Variant text(WideFromBytes(bytes, std::size_t(length - 2)));
      // The decoded text is converted back for varOleStr, so the variant keeps the type it was
      // saved with.
      return varType == varOleStr ? VarAsType(text, varOleStr) : text;
    }
    case varString:
      // The last byte is the terminating zero that EncodeVariant appends, so it is left out of the
      // text.
      return Variant(AnsiString(std::string_view(reinterpret_cast<const char*>(bytes), std::size_t(length - 1))));
    default: throw Exception(Format(SVariantSubtypeNotSupported, {Integer(varType)}));
  }
}

// The bytes and variant type of a variant value; an unsupported type raises.
void EncodeVariant(const Variant& value, TBytes& bytes, Word& varType) {
  varType = VarType(value);
  auto put = [&](auto v) {
    bytes.resize(sizeof v);
    std::memcpy(bytes.data(), &v, sizeof v);
  };
  auto wide = [&](const String& text) {
    // Two extra zero bytes end the text, so an empty one still takes 2 bytes and stays distinct
    // from null.
    bytes.assign(text.size() * 2 + 2, 0);
    if (!text.empty()) std::memcpy(bytes.data(), text.data(), text.size() * 2);
  };
  switch (varType) {
    case varSmallint: put(value.AsSmallInt()); break;
    case varInteger: put(value.AsInteger()); break;
    case varDouble: put(value.AsDouble()); break;
    case varCurrency: put(value.AsCurrency().Raw()); break;
    case varBoolean: put(Word(value.AsBoolean() ? 0xFFFF : 0)); break;
    case varShortInt: put(value.AsShortInt()); break;
    case varByte: put(value.AsByte()); break;
    case varWord: put(value.AsWord()); break;
    case varLongWord: put(value.AsLongWord()); break;
    case varInt64: put(value.AsInt64()); break;
    case varOleStr:
    case varUString: wide(value.AsString()); break;
    case varString: {
      const AnsiString text = value.AsAnsiString();
      bytes.assign(text.begin(), text.end());
      bytes.push_back(0);
      break;
    }
    default: throw Exception(Format(SVariantSubtypeNotSupported, {Integer(varType)}));
  }
}

// One definition of the file while its records are read: how its values were stored, and the
// table field and descriptor that take them.
struct TFileColumn {
  Word FileType = 0;       // storage type of the file's definition (0: none the table knows)
  Word FileLength = 0;
  Integer FileSize = 0;    // bytes of a fixed-size value, 0 for the other kinds
  bool IsVariant = false;  // the definition is a variant one: its values carry their type
  TField* Field = nullptr;
  TFieldDesc* Desc = nullptr;
  // When true, the file's bytes can be copied into the record without conversion. It requires the
  // same storage type and, for fixed-size values, the same size.
  bool Same = false;       // the table stores the value as the file does
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Writing

void TVirtualTable::InternalSaveToStream(TStream* stream, bool storeFields, bool storeAllData) {
  // The guard for this counter is declared first and so runs last: FAvoidReload is still raised
  // while the restore step further down reopens the table.
  ++FAvoidReload;
  auto lower = Finally([this] { --FAvoidReload; });
  // The active state, master source and filter are noted before anything changes them, as the
  // restore step puts them back from these copies.
  const bool wasActive = GetActive();
  TDataSource* masterSource = GetMasterSource();
  const bool filtered = GetFiltered();

  TBlockWriter out(stream);
  out.Put<SmallInt>(CurrentVersion);
  TFieldDefs* defs = GetFieldDefs();
  out.Put<Word>(Word(std::min(defs->GetCount(), 0xFFFF)));
  for (Integer i = 0; i < defs->GetCount() && i < 0xFFFF; ++i) {
    TFieldDef* def = defs->GetItems(i);
    WriteName(out, def->GetName());
    out.Put<Word>(Word(def->GetDataType()));
    // Size is stored in a word: a negative size becomes 0 and one above 65535 becomes 65535. The
    // precision after it is a full integer, which the reader expects from version 3 on.
    out.Put<Word>(Word(std::clamp(def->GetSize(), 0, 0xFFFF)));
    out.Put<Integer>(def->GetPrecision());
  }
  const bool persistent = GetFieldCount() > 0 && !GetDefaultFields();
  if (persistent && storeFields) {
    // Lookup fields are left out of the count as well as of the loop below; the two must agree,
    // since the reader relies on the count to find where the records start.
    Word count = 0;
    for (Integer i = 0; i < GetFieldCount(); ++i)
      if (GetFields()->GetFields(i)->GetFieldKind() != fkLookup) ++count;
    out.Put<Word>(count);
    for (Integer i = 0; i < GetFieldCount(); ++i) {
      TField* field = GetFields()->GetFields(i);
      if (field->GetFieldKind() == fkLookup) continue;
      WriteName(out, field->GetFieldName());
      out.Put<Word>(Word(field->GetFieldKind()));
      auto* autoInc = dynamic_cast<TVirtualAutoIncField*>(field);
      // An auto-increment field of this class has the marker in place of its type word, then its
      // setting, current value, initial value and increment, and last the size that all fields
      // have. ReadBinaryPersistentFields reads them in this same order.
      if (autoInc && field->GetDataType() == ftAutoInc) {
        out.Put<Word>(AutoIncMarker);
        out.Put<Word>(Word(autoInc->GetAutoGenerateValue()));
        out.Put<Integer>(autoInc->GetCurrentValue());
        out.Put<Integer>(autoInc->GetInitialValue());
        out.Put<Integer>(autoInc->GetIncrement());
      } else {
        out.Put<Word>(Word(field->GetDataType()));
      }
      out.Put<Word>(Word(std::clamp(field->GetSize(), 0, 0xFFFF)));
    }
  } else {
    // A count of 0 is written even without persistent fields, because the reader expects the word
    // in either case.
    out.Put<Word>(0);
  }
  // Without definitions there are no columns to store, so a record count of 0 ends the data and
  // the table need not be opened.
  if (defs->GetCount() == 0) {
    out.Put<Integer>(0);
    out.Flush();
    return;
  }

  DisableControls();
  const Integer recNo = wasActive ? GetRecNo() : -1;
  std::vector<TField*> moved;
  std::vector<String> movedNames;
  bool masterCleared = false, filterCleared = false;
  // Runs on success and on an exception alike. The order matters: the table is closed before the
  // persistent fields return, master source and filter are set before it is activated, and the
  // record number comes last, since it needs the open table with its former set of records.
  auto restore = Finally([&] {
    if (!moved.empty()) {
      Close();
      AttachFields(moved, movedNames);
    }
    if (masterCleared) SetMasterSource(masterSource);
    if (filterCleared) SetFiltered(filtered);
    SetActive(wasActive);
    // The position is restored only if the table was open on a record and that number still
    // exists. If the table already stands there, no move is made.
    if (wasActive && recNo > 0 && recNo <= GetRecordCount() && recNo != GetRecNo()) SetRecNo(recNo);
    EnableControls();
  });
  // Only a closed table needs this; an open one keeps its persistent fields attached. The fields
  // are gathered first and detached in a second loop, so the field list is not changed while it is
  // walked by index.
  if (!wasActive && persistent) {
    // Opening without the persistent fields makes fields of the definitions as they stand.
    for (Integer i = 0; i < GetFieldCount(); ++i) {
      moved.push_back(GetFields()->GetFields(i));
      movedNames.push_back(moved.back()->GetName());
    }
    ++FAvoidReload;
    auto lowerAgain = Finally([this] { --FAvoidReload; });
    for (TField* field : moved) field->SetDataSet(nullptr);
  }
  Open();
  // Saving all data lifts the master link and the filter, which would otherwise hide records. Each
  // flag is set only after its change went through, so the restore step touches nothing that was
  // left alone.
  if (storeAllData) {
    if (masterSource) {
      SetMasterSource(nullptr);
      masterCleared = true;
    }
    if (filtered) {
      SetFiltered(false);
      filterCleared = true;
    }
  }

  TVirtualTableData* data = GetData();
  struct TColumn {
    TFieldDesc* Desc;
    bool IsVariant;
  };
  std::vector<TColumn> columns;
  Integer largest = 0;
  for (Integer i = 0; i < defs->GetCount(); ++i) {
    TFieldDef* def = defs->GetItems(i);
    // A definition without a matching field, or whose descriptor is nested or not plain data,
    // keeps its place with a null Desc. It is written as a null in each record, so the values stay
    // lined up with the definitions.
    TFieldDesc* desc = FindField(def->GetName()) ? data->FindField(def->GetName()) : nullptr;
    if (desc && (desc->GetHasParent() || desc->GetFieldDescKind() != fdkData)) desc = nullptr;
    columns.push_back({desc, def->GetDataType() == ftVariant});
    if (desc) largest = std::max(largest, desc->GetSize());
  }
  // One buffer, sized by the widest column, serves the fixed-size values of all records.
  TBytes slot(std::size_t(largest) + 16);
  TBytes variantBytes;

  DoVirtualTableProgress(0);
  const bool progress = bool(GetOnProgress());
  // The records are read where the store keeps them, in the order and with the filters the
  // table shows them; a table whose scroll or calculated-field events would notice the move
  // from record to record is walked instead.
  const bool walk = GetBeforeScroll() || GetAfterScroll() || GetOnCalcFields() || GetCalcFieldsSize() > 0;
  Integer total = 0;
  if (walk) {
    total = GetRecordCount();
  } else {
    // The count precedes the records in the format, so the store is passed over twice. Both passes
    // must use the same OmitRecord test, or the count would not match the records written.
    for (PItemHeader item = data->GetFirstItem(); item; item = item->GetNext())
      if (!data->OmitRecord(item)) ++total;
  }
  out.Put<Integer>(total);
  // Writes one record as a run of values in column order, each a four-byte length followed by that
  // many bytes. A length of 0 stands for null, and the reader skips such a value.
  auto writeRecord = [&](Byte* rec) {
    for (const TColumn& column : columns) {
      TFieldDesc* desc = column.Desc;
      if (!desc || data->GetNull(desc, rec)) {
        out.Put<Integer>(0);
        continue;
      }
      const Word type = desc->GetDataType();
      const Byte* value = rec + desc->GetDataOffset();
      // For kinds with a stored length, the slot starts with it as a two-byte word and the value
      // lies at the data offset. In wide strings it counts characters, so it is doubled below.
      const Word len = desc->GetHasValueLen() ? Marshal::ReadUInt16(rec + desc->GetOffset()) : Word(0);
      switch (type) {
        case dtString:
          // An empty text cannot use length 0, which means null. It is written as one zero byte,
          // or as one zero word for a wide string, and the reader cuts the text at that zero.
          if (len == 0) {
            out.Put<Integer>(1);
            out.Put<Byte>(0);
          } else {
            out.Put<Integer>(len);
            out.Write(value, len);
          }
          break;
        case dtWideString:
          if (len == 0) {
            out.Put<Integer>(2);
            out.Put<Word>(0);
          } else {
            out.Put<Integer>(Integer(len) * 2);
            out.Write(value, std::size_t(len) * 2);
          }
          break;
        case dtVarBytes:
          // Byte values have no special form for empty: an empty one gets length 0, as a null
          // does.
          out.Put<Integer>(len);
          if (len > 0) out.Write(value, len);
          break;
        case dtBlob:
        case dtMemo:
        case dtWideMemo: {
          TBlob* blob = data->GetBlob(desc, rec);
          const Cardinal size = blob ? blob->GetSize() : 0;
          out.Put<Integer>(Integer(size));
          if (size == 0) break;
          // An exact TBlob is written piece by piece without building the whole content in memory;
          // a blob of a derived class goes through Read into one buffer.
          if (&blob->ClassType() == &TBlob::ClassInfo()) {
            for (PPieceHeader piece = blob->FirstPiece(); piece; piece = piece->GetNext())
              if (piece->GetUsed() > 0) out.Write(piece->Data(), std::size_t(piece->GetUsed()));
          } else {
            TBytes content(size);
            blob->Read(0, size, content.data());
            out.Write(content.data(), content.size());
          }
          break;
        }
        case dtVariant: {
          Variant v;
          data->GetFieldAsVariant(desc, rec, v);
          if (VarIsNull(v) || VarIsEmpty(v)) {
            out.Put<Integer>(0);
            break;
          }
          Word varType = 0;
          EncodeVariant(v, variantBytes, varType);
          out.Put<Integer>(Integer(variantBytes.size()));
          out.Write(variantBytes.data(), variantBytes.size());
          // The type word follows the bytes and exists only for a variant definition with a value.
          // The reader applies the same two conditions, so a null must not be followed by one.
          if (column.IsVariant) out.Put<Word>(varType);
          continue;
        }
        default: {
          const Integer size = FixedValueSize(type, desc->GetLength());
          if (size == 0) {
            out.Put<Integer>(0);
            continue;
          }
          // The slot as it stands, without what lies past a shorter value or an extended's ten
          // bytes.
          std::memcpy(slot.data(), rec + desc->GetOffset(), std::size_t(size));
          if (type == dtBytes || type == dtGuid) {
            // Such a slot is a two-byte length followed by the content. With size 10 and length 3,
            // the 5 bytes from offset 5 on are cleared. The cap at size - 2 keeps the unsigned
            // count in the next line from going below zero.
            const std::size_t used = std::min<std::size_t>(len, std::size_t(size) - 2);
            std::memset(slot.data() + 2 + used, 0, std::size_t(size) - 2 - used);
          } else if (type == dtExtended) {
            std::memset(slot.data() + ExtendedValueSize, 0, std::size_t(size) - ExtendedValueSize);
          }
          out.Put<Integer>(size);
          out.Write(slot.data(), std::size_t(size));
          break;
        }
      }
      // A variant definition over a store column of another kind keeps the format: no type word
      // is expected without a variant value, so none is written.
    }
  };
  Integer written = 0;
  if (walk) {
    // Stops at total even if the walk would go on, since that number of records has already been
    // written ahead of the data.
    for (First(); !GetEof() && written < total; Next()) {
      writeRecord(ActiveBuffer());
      ++written;
      if (progress) DoVirtualTableProgress(ProgressPercent(written, total));
    }
    // The count written holds: records the walk did not reach are written as nulls.
    for (; written < total; ++written)
      for (std::size_t i = 0; i < columns.size(); ++i) out.Put<Integer>(0);
  } else {
    for (PItemHeader item = data->GetFirstItem(); item; item = item->GetNext()) {
      if (data->OmitRecord(item)) continue;
      writeRecord(item->Record());
      ++written;
      if (progress) DoVirtualTableProgress(ProgressPercent(written, total));
    }
  }
  out.Flush();
}

// ---------------------------------------------------------------------------------------------
// Reading

void TVirtualTable::ReadBinaryFieldDefs(TStream* stream, Integer version, TFieldDefs* target) {
  const Word count = ReadWord(stream);
  for (Word i = 0; i < count; ++i) {
    const String name = ReadName(stream);
    const TFieldType type = TFieldType(ReadWord(stream) & 0xFF);
    const Word size = ReadWord(stream);
    // Read whenever the version has it, even for a type that takes no precision; skipping it would
    // shift all that follows by four bytes.
    const Integer precision = version >= 3 ? ReadInteger(stream) : 0;
    TFieldDef* def = target->Add(name, type, size, false);
    if (version >= 3 && TakesPrecision(type)) def->SetPrecision(precision);
  }
}

void TVirtualTable::ReadBinaryPersistentFields(TStream* stream, Integer version, bool loadFields,
                                               const std::vector<TPersistentField>& remembered) {
  const Word count = ReadWord(stream);
  // The file may hold more persistent fields than were remembered, but not fewer, as each
  // remembered field is matched by position with one from the file.
  if (!remembered.empty() && remembered.size() > count) throw Exception(SPersistentFieldCount);
  for (Word i = 0; i < count; ++i) {
    const String fieldName = ReadName(stream);
    const Word kind = ReadWord(stream);
    const Word type = ReadWord(stream);
    // The marker has a meaning only from version 4 on. In older data the same word is taken as an
    // ordinary type and checked against the range of types.
    const bool marker = version >= 4 && type == AutoIncMarker;
    Word autoGenerate = 0;
    Integer currentValue = 0, initialValue = 0, increment = 0;
    if (marker) {
      autoGenerate = ReadWord(stream);
      currentValue = ReadInteger(stream);
      initialValue = ReadInteger(stream);
      increment = ReadInteger(stream);
    }
    const Word size = ReadWord(stream);
    // Comes after all parts of the field have been read, so that a skipped field still leaves the
    // stream at the start of the next one.
    if (!loadFields || kind == fkLookup) continue;
    // Kind and type are checked as plain numbers before they are cast to their enumerations.
    if (kind > fkAggregate) Damaged(u"a persistent field has the kind " + IntToStr(kind));
    if (!marker && type > ftSingle) Damaged(u"a persistent field has the type " + IntToStr(type));
    const TFieldType fieldType = marker ? ftAutoInc : TFieldType(type);
    TClassRef<TField> fieldClass;
    if (marker) {
      // The marker brings back the class that holds the saved numbering, while a plain ftAutoInc
      // type becomes a TAutoIncField, which has no such values in the data.
      fieldClass = TClassRef<TField>::Of<TVirtualAutoIncField>();
    } else if (fieldType == ftAutoInc) {
      fieldClass = TClassRef<TField>::Of<TAutoIncField>();
    } else {
      fieldClass = GetFieldClass(fieldType);
    }
    if (!fieldClass) DatabaseError(SVTUnsupportedFieldType, this);
    TField* field = fieldClass.Create(GetOwner());
    try {
      field->SetFieldName(fieldName);
      field->SetFieldKind(TFieldKind(kind));
      // The stored size is applied to these four types only; other fields keep the size their
      // class gives them.
      if (fieldType == ftString || fieldType == ftBytes || fieldType == ftVarBytes || fieldType == ftWideString)
        field->SetSize(size);
      if (i < remembered.size()) {
        const TPersistentField& old = remembered[i];
        if (old.FieldName != field->GetFieldName()) throw Exception(SPersistentFieldName);
        if (old.FieldType != Integer(fieldType)) throw Exception(SPersistentFieldType);
        // The field from the file may be smaller than the remembered one but not larger: a
        // remembered size of 20 accepts 15 and rejects 30.
        if (old.FieldSize < field->GetSize()) throw Exception(SPersistentFieldSize);
        field->SetName(old.Name);
      }
      if (marker) {
        if (autoGenerate > arDefault) Damaged(u"an auto-increment field has the setting " + IntToStr(autoGenerate));
        auto* autoInc = static_cast<TVirtualAutoIncField*>(field);
        autoInc->SetAutoGenerateValue(TAutoRefreshFlag(autoGenerate));
        autoInc->SetInitialValue(initialValue);
        autoInc->SetCurrentValue(currentValue);
        autoInc->SetIncrement(increment);
      }
      // Attached last, so a field that fails one of the checks above is freed without having been
      // set to this table.
      field->SetDataSet(this);
    } catch (...) {
      field->Free();
      throw;
    }
  }
}

void TVirtualTable::ReadBinaryRecords(TStream* stream, Integer version, TFieldDefs* fileDefs, Integer recordCount) {
  TVirtualTableData* data = GetData();
  std::vector<TFileColumn> columns;
  for (Integer i = 0; i < fileDefs->GetCount(); ++i) {
    TFieldDef* def = fileDefs->GetItems(i);
    TFileColumn column;
    Word scale = 0;
    // A definition without a storage type gets FileType 0. Its nulls can still be read; a value is
    // rejected in decode, but only if a table field would take it.
    if (!StorageOf(def->GetDataType(), def->GetSize(), def->GetPrecision(), def->GetSize(), column.FileType,
                   column.FileLength, scale))
      column.FileType = 0;
    column.FileSize = FixedValueSize(column.FileType, column.FileLength);
    column.IsVariant = def->GetDataType() == ftVariant;
    column.Field = FindField(def->GetName());
    if (column.Field && column.Field->GetFieldKind() == fkData) column.Desc = GetFieldDesc(column.Field);
    if (column.Desc && (column.Desc->GetHasParent() || column.Desc->GetFieldDescKind() != fdkData)) column.Desc = nullptr;
    if (!column.Desc) column.Field = nullptr;
    // FileType must be tested for 0 first, and equal types alone do not suffice: two fixed-size
    // byte fields of different lengths share a type but not a slot size.
    column.Same = column.Desc && column.FileType != 0 && column.Desc->GetDataType() == column.FileType &&
                  FixedValueSize(column.Desc->GetDataType(), column.Desc->GetLength()) == column.FileSize;
    columns.push_back(column);
  }
  // Versions 0 and 1 store a value's length in two bytes, later ones in four.
  const Integer lengthSize = version <= 1 ? 2 : 4;
  TBlockReader in(stream);
  // Each value takes at least its length, so 1000 records of 5 columns need 20000 bytes with
  // four-byte lengths. An impossible count is thus rejected before room is reserved for it. The
  // product is computed in 64 bits, as it can exceed an Integer.
  if (Int64(recordCount) * Int64(columns.size()) * lengthSize > in.Remaining())
    Damaged(u"its record count exceeds its data");

  // The next value of a record: its length, its bytes (valid until the next read) and, for a
  // variant one, its variant type.
  struct TFileValue {
    Integer Length;
    const Byte* Bytes;
    Word VarType;
  };
  auto readValue = [&](const TFileColumn& column) {
    const Integer length = lengthSize == 2 ? Integer(in.Get<Word>()) : in.Get<Integer>();
    if (length < 0) Damaged(u"a value has a length of " + IntToStr(length));
    // Checked before View, which would otherwise allocate a buffer of the claimed length.
    if (length > in.Remaining()) Damaged(u"a value is longer than the rest of the data");
    const Byte* bytes = in.View(std::size_t(length));
    const Word varType = column.IsVariant && length != 0 ? in.Get<Word>() : Word(0);
    return TFileValue{length, bytes, varType};
  };

  // A value of the file by how the file stored it, for a table column that stores it otherwise.
  auto decode = [&](const TFileColumn& column, const Byte* bytes, Integer length, Word varType) -> Variant {
    // Chosen by the file's storage type, not the table's; the table converts the variant to its
    // own type afterwards. Strings end at their first zero, while memos keep their full length,
    // zeros included.
    switch (column.FileType) {
      case dtString:
        return Variant(AnsiString(std::string_view(reinterpret_cast<const char*>(bytes), AnsiLength(bytes, std::size_t(length)))));
      case dtMemo:
        return Variant(AnsiString(std::string_view(reinterpret_cast<const char*>(bytes), std::size_t(length))));
      case dtWideString: return Variant(WideFromBytes(bytes, WideLength(bytes, std::size_t(length)) * 2));
      case dtWideMemo: return Variant(WideFromBytes(bytes, std::size_t(length)));
      case dtBlob:
      case dtVarBytes: return VarArrayFromBytes(TBytes(bytes, bytes + length));
      case dtVariant: return DecodeVariant(bytes, length, varType);
      case 0: Damaged(u"a value belongs to a field of an unknown type");
      default: break;
    }
    if (length != column.FileSize) {
      // Files of large integers of a small precision hold 32 unsigned bits.
      if (column.FileType == dtInt64 && length == 4) {
        LongWord value = 0;
        std::memcpy(&value, bytes, sizeof value);
        return Variant(Int64(value));
      }
      Damaged(u"a value has " + IntToStr(length) + u" bytes for its type");
    }
    Variant value;
    const Byte* slot = bytes;
    Word dataLen = 0;
    if (column.FileType == dtBytes || column.FileType == dtGuid) {
      // The length inside the slot comes from the file, so it is capped at the room behind it: a
      // slot of 10 bytes that claims 50 yields 8.
      dataLen = std::min<Word>(Marshal::ReadUInt16(bytes), Word(length - 2));
      slot += 2;
    }
    if (column.FileType == dtGuid) return Variant(AnsiString(std::string_view(reinterpret_cast<const char*>(slot), dataLen)));
    data->GetDataAsVariant(const_cast<Byte*>(slot), dataLen, column.FileType, 0, false, false, value, false);
    return value;
  };

  DoVirtualTableProgress(0);
  if (CanBuildRecords()) {
    // The records go into the store as they are built, without the steps of Append and Post,
    // which nothing here would notice.
    Pointer rec = nullptr;
    Pointer blank = nullptr;
    data->AllocRecBuf(rec);
    data->AllocRecBuf(blank);
    auto release = Finally([&] {
      data->FreeRecBuf(rec);
      data->FreeRecBuf(blank);
    });
    // Initialised once and then copied over rec for each record, which is cheaper than
    // initialising every record anew.
    data->InitRecord(blank);
    data->ReserveRecords(recordCount);
    const std::size_t recordSize = std::size_t(data->GetRecordSize());
    const bool progress = bool(GetOnProgress());
    // Post is not called on this path, so the required fields are collected here and checked by
    // hand for each record. Read-only fields are left out.
    std::vector<std::pair<TField*, TFieldDesc*>> required;
    for (Integer i = 0; i < GetFieldCount(); ++i) {
      TField* field = GetFields()->GetFields(i);
      if (field->GetFieldKind() != fkData || !field->GetRequired() || field->GetReadOnly()) continue;
      if (TFieldDesc* desc = GetFieldDesc(field)) required.emplace_back(field, desc);
    }
    // Values stored in an auto-increment field move its numbering past them, as a stored value
    // does.
    std::vector<std::pair<TVirtualAutoIncField*, TFieldDesc*>> numbered;
    for (Integer i = 0; i < GetFieldCount(); ++i) {
      auto* field = dynamic_cast<TVirtualAutoIncField*>(GetFields()->GetFields(i));
      // Only auto-increment fields whose initial value is -1 have their numbering moved by the
      // loaded values.
      if (!field || field->GetDataType() != ftAutoInc || field->GetInitialValue() != -1) continue;
      if (TFieldDesc* desc = GetFieldDesc(field)) numbered.emplace_back(field, desc);
    }
    const bool complex = data->GetHasComplexFields();
    PItemHeader first = nullptr;
    // Runs also when a later record raises, so the records appended up to then are still reported
    // to the store, starting from the first of them.
    auto number = Finally([&] {
      if (first) data->AppendedRecords(first);
    });
    TBytes scratch;
    for (Integer r = 0; r < recordCount; ++r) {
      // A record with complex fields needs objects of its own; copying the blank would not create
      // them, so it is initialised and given them each time.
      if (complex) {
        data->InitRecord(rec);
        data->CreateComplexFields(rec, true);
      } else {
        std::memcpy(rec, blank, recordSize);
      }
      try {
        for (const TFileColumn& column : columns) {
          const auto [length, bytes, varType] = readValue(column);
          TFieldDesc* desc = column.Desc;
          // The value has been read by now, so skipping a column without a target, or a null,
          // keeps the reader at the next value. The field then stays as the fresh record has it.
          if (!desc || length == 0) continue;
          Byte* recBytes = static_cast<Byte*>(rec);
          // A value whose length differs from the fixed size is decoded too, even if the types
          // agree; decode either knows the shorter form or rejects it. FileSize is 0 for variable
          // kinds, which have no size to compare.
          if (!column.Same || (column.FileSize != 0 && length != column.FileSize)) {
            const Variant value = decode(column, bytes, length, varType);
            // Blob content is written into the blob object itself, so the record's null flag has
            // to be cleared separately. Byte arrays are written as they are, texts through the
            // setter for the column's kind.
            if (desc->GetIsBlob()) {
              TBlob* blob = data->GetBlob(desc, rec);
              if (VarType(value) & varArray) {
                const TBytes content = VarArrayToBytes(value);
                if (!content.empty()) blob->Write(0, Cardinal(content.size()), content.data());
              } else if (desc->GetDataType() == dtWideMemo) {
                blob->SetAsWideString(value.AsString());
              } else {
                blob->SetAsAnsiString(value.AsAnsiString());
              }
              data->SetNull(desc, rec, false);
            } else {
              data->PutFieldAsVariant(desc, rec, value);
            }
            continue;
          }
          switch (desc->GetDataType()) {
            case dtString: data->PutText(desc, rec, bytes, AnsiLength(bytes, std::size_t(length))); break;
            // The length passed is in characters here, whereas the case above passes bytes.
            case dtWideString: data->PutText(desc, rec, bytes, WideLength(bytes, std::size_t(length))); break;
            case dtBlob:
            case dtMemo:
            case dtWideMemo:
              data->GetBlob(desc, rec)->Write(0, Cardinal(length), bytes);
              data->SetNull(desc, rec, false);
              break;
            case dtVarBytes: {
              // The length prefix is a word, so no more than 65535 bytes are kept. The scratch
              // buffer gets that prefix in front of the content before it goes to PutField.
              const Word count = Word(std::min<Integer>(length, 0xFFFF));
              scratch.resize(std::size_t(count) + 2);
              Marshal::WriteUInt16(scratch.data(), count);
              std::memcpy(scratch.data() + 2, bytes, count);
              data->PutField(desc, rec, scratch.data(), count, true);
              break;
            }
            case dtVariant: data->PutFieldAsVariant(desc, rec, DecodeVariant(bytes, length, varType)); break;
            default: {
              Byte* slot = recBytes + desc->GetOffset();
              // The length equals the column's fixed size at this point, as other lengths went
              // through decode, so the copy fills exactly the slot. Its inner length word comes
              // from the file and is therefore clamped next.
              std::memcpy(slot, bytes, std::size_t(length));
              ClampSlotLength(slot, desc->GetDataType(), length);
              data->SetPresent(desc, rec);
              break;
            }
          }
        }
        // Checked once all columns are read, as a required field may be null because the file has
        // no column for it.
        for (const auto& [field, desc] : required)
          if (data->GetNull(desc, rec)) DatabaseErrorFmt(SFieldRequired, {field->GetDisplayName()}, this);
        for (const auto& [field, desc] : numbered)
          if (!data->GetNull(desc, rec)) field->PassValue(Marshal::ReadInt32(static_cast<Byte*>(rec) + desc->GetDataOffset()));
      } catch (...) {
        // The try block ends before AppendBuiltRecord, so the complex objects are freed here only
        // for a record that has not gone into the store.
        if (complex) data->FreeComplexFields(rec, true);
        throw;
      }
      PItemHeader item = data->AppendBuiltRecord(rec);
      if (!first) first = item;
      if (progress) DoVirtualTableProgress(ProgressPercent(r, recordCount));
    }
    return;
  }

  // Through Append and Post, by the table field's type.
  Pointer scratchRec = nullptr;
  // A spare record, apart from the one being edited, in which fixed-size values are laid out as
  // the store holds them before they are converted for the field.
  data->AllocRecBuf(scratchRec);
  auto release = Finally([&] { data->FreeRecBuf(scratchRec); });
  TBytes external;
  for (Integer r = 0; r < recordCount; ++r) {
    Append();
    for (const TFileColumn& column : columns) {
      const auto [length, bytes, varType] = readValue(column);
      TField* field = column.Field;
      if (!field || length == 0) continue;
      if (!column.Same || (column.FileSize != 0 && length != column.FileSize)) {
        const Variant value = decode(column, bytes, length, varType);
        // Large integers are passed on as 64-bit values through their own setter; a byte array
        // cannot be turned into one and takes the general way.
        if (field->GetDataType() == ftLargeint && !(VarType(value) & varArray)) {
          field->SetAsLargeInt(value.AsInt64());
        } else {
          field->SetAsVariant(value);
        }
        continue;
      }
      switch (field->GetDataType()) {
        case ftWideString: field->SetAsWideString(WideFromBytes(bytes, WideLength(bytes, std::size_t(length)) * 2)); break;
        case ftWideMemo: field->SetAsWideString(WideFromBytes(bytes, std::size_t(length))); break;
        case ftString:
          field->SetAsAnsiString(AnsiString(std::string_view(reinterpret_cast<const char*>(bytes), AnsiLength(bytes, std::size_t(length)))));
          break;
        case ftMemo: field->SetAsAnsiString(AnsiString(std::string_view(reinterpret_cast<const char*>(bytes), std::size_t(length)))); break;
        case ftBlob:
        case ftVarBytes: field->SetAsBytes(TBytes(bytes, bytes + length)); break;
        case ftVariant: field->SetAsVariant(DecodeVariant(bytes, length, varType)); break;
        default: {
          // The record store's value, handed to the field as the store's external form.
          TFieldDesc* desc = column.Desc;
          Byte* slot = static_cast<Byte*>(scratchRec) + desc->GetOffset();
          std::memcpy(slot, bytes, std::size_t(length));
          ClampSlotLength(slot, desc->GetDataType(), length);
          // The spare record's null flag must be cleared first, since GetField reads the value
          // through the record.
          data->SetNull(desc, scratchRec, false);
          external.assign(std::size_t(desc->GetSize()) + 16, 0);
          Word externalLen = 0;
          bool blank = false;
          data->GetField(desc, scratchRec, external.data(), externalLen, true, blank);
          InternalSetFieldData(field, external.data(), externalLen);
          break;
        }
      }
    }
    Post();
    DoVirtualTableProgress(ProgressPercent(r, recordCount));
  }
}

// Tells whether ReadBinaryRecords may put records straight into the store. Whatever could react to
// Append or Post, or alter a record on the way, must be tested here; a new event or check on that
// path needs a condition too. Required fields and auto-increment numbering are not tested, as the
// direct path handles them itself.
bool TVirtualTable::CanBuildRecords() {
  if (GetState() != dsBrowse || GetCachedUpdates() || GetMasterSource() || GetCalcFieldsSize() > 0) return false;
  if (GetBeforeInsert() || GetAfterInsert() || GetOnNewRecord() || GetBeforePost() || GetAfterPost() ||
      GetBeforeScroll() || GetAfterScroll() || GetOnPostError() || GetOnCalcFields() || GetOnUpdateRecord())
    return false;
  // Constraints would have to be evaluated for each record, and cloned data shares the store, so
  // either one sends the load through Append and Post.
  if (GetConstraints()->GetCount() > 0 || Data->GetClonedDataCount() > 0) return false;
  for (Integer i = 0; i < GetFieldCount(); ++i) {
    TField* field = GetFields()->GetFields(i);
    // One field with a handler, default expression, constraint, read-only flag or a kind other
    // than fkData is enough to rule out the direct path for the whole table.
    if (field->GetOnValidate() || field->GetOnChange() || field->GetReadOnly() || !field->GetDefaultExpression().empty() ||
        !field->GetCustomConstraint().empty() || field->GetFieldKind() != fkData)
      return false;
  }
  return true;
}
