// The SQL component's parameter transfer: definitions and values between its parameters and the
// engine command's descriptors, before preparation and execution and back after execution.
#include <algorithm>
#include <cmath>
#include <utility>

#include "KyAccess.h"
#include "PlDateFormat.h"
#include "PlFinally.h"
#include "PlStrUtils.h"
#include "PlVarArrays.h"

namespace {

bool IsInputLike(TParamType type) { return type == ptUnknown || type == ptInput || type == ptInputOutput; }

bool IsMemoType(TFieldType type) { return type == ftMemo || type == ftFmtMemo || type == ftOraClob || type == ftWideMemo; }

// The large-object types whose output values the engine writes afresh.
bool IsLobType(TFieldType type) {
  return type == ftBlob || type == ftGraphic || type == ftOraBlob || IsMemoType(type);
}

bool IsStringOrBytesType(TFieldType type) {
  return type == ftString || type == ftBytes || type == ftVarBytes || type == ftFixedChar || type == ftWideString ||
         type == ftFixedWideChar;
}

bool IsByteArray(const Variant& value) { return value.VType() == (varArray | varByte); }

// A text value as the platform's 8-bit string (UTF-8 here).
AnsiString AnsiTextOf(const Variant& value) { return value.AsAnsiString(); }

// The value an input parameter of `type` sends through a descriptor of `dataType`: a date
// without its time, text for bytes as its 8-bit bytes, else the value itself.
Variant InputValue(Word dataType, TFieldType type, Variant value) {
  if (type == ftDate && !VarIsEmpty(value) && !VarIsNull(value)) {
    const TDateTime date = VarIsStr(value) ? StrToDateTime(value.AsString()) : VarToDateTime(value);
    return VarFromDateTime(std::trunc(date));
  }
  if ((dataType == dtBytes || dataType == dtVarBytes) && VarIsStr(value)) {
    const AnsiString text = AnsiTextOf(value);
    return VarArrayFromBytes(TBytes(text.begin(), text.end()));
  }
  return value;
}

// InputValue of the parameter's value for the descriptor; a failure leaves the descriptor empty.
Variant InputValueOf(TParamDesc* desc, TKyParam* param, TFieldType type) {
  try {
    return InputValue(desc->GetDataType(), type, param->GetAsVariant());
  } catch (...) {
    desc->SetValue(Variant());
    throw;
  }
}

}  // namespace

const TKyFieldTypeMap& TCustomKySQL::GetFieldTypeMapClass() {
  TCustomKyConnection* connection = UsedConnection();
  return connection ? connection->GetFieldTypeMapClass() : TKyFieldTypeMap::ClassInfo();
}

// Each field type has one place among the answers kept; a type sharing it pushes out the former.
Word TCustomKySQL::MappedDataType(const TKyFieldTypeMap& map, TFieldType type, Word subDataType) {
  TMappedType& known = FMappedTypes[static_cast<std::size_t>(type) % kMappedTypes];
  if (known.Map != &map || known.FieldType != type || known.SubDataType != subDataType)
    known = {&map, type, subDataType, map.GetDataType(type, subDataType)};
  return known.DataType;
}

void TCustomKySQL::AssignParam(TParamDesc* desc, TKyParam* param) {
  const TFieldType type = param->GetDataType();
  desc->SetName(param->GetName());
  desc->SetDataType(MappedDataType(GetFieldTypeMapClass(), type, param->GetSubDataType()));
  desc->SetSubDataType(param->GetSubDataType());
  desc->SetNational(param->GetNational());
  desc->SetEncryptor(param->GetEncryptor());
  desc->SetParamType(static_cast<TParamDirection>(param->GetParamType()));
  desc->SetIsBound(param->GetBound());
  desc->SetArraySize(param->GetValueCount());
  desc->SetPrecision(param->GetPrecision());
  desc->SetScale(param->GetNumericScale());

  Integer size = param->GetSize();
  if (size == 0 && IsStringOrBytesType(type)) {
    const TParamType direction = param->GetParamType();
    if ((direction == ptInput || (direction == ptUnknown && !IsInOutParamSupported())) && param->GetValueCount() <= 1) {
      const Variant value = param->GetAsVariant();
      if (IsByteArray(value)) {
        size = VarArrayHighBound(value, 1) + 1;
      } else if (VarIsStr(value)) {
        size = std::max(AnsiTextOf(value).Length(), 1);
      }
      size = std::max(size, desc->GetMinDefaultSize());
    }
    if (size == 0) {
      TCustomKyConnection* connection = UsedConnection();
      size = desc->GetMaxStringSize(connection ? connection->GetIConnection() : nullptr);
    }
  }
  desc->SetSize(size);
}

void TCustomKySQL::AssignParamValue(TParamDesc* desc, TKyParam* param) {
  const TFieldType type = param->GetDataType();
  const bool sharedObject = param->IsSharedObjectDataType(type);
  if (param->GetValueCount() > 1) {
    if (sharedObject) {
      desc->SetObjectArr(&param->GetDataArr());
    } else {
      desc->SetValueArr(&param->GetDataArr());
    }
    return;
  }
  TCustomKyConnection* connection = UsedConnection();
  const bool convertEOL = connection && connection->GetConvertEOL();
  const bool inputLike = IsInputLike(param->GetParamType());
  if (sharedObject) {
    TSharedObject* object = param->GetNativeParamObject(param->GetParamObject());
    if (auto* blob = dynamic_cast<TBlob*>(object)) {
      if (inputLike) {
        if (convertEOL && (IsMemoType(type) || (type == ftBlob && NeedConvertEOLForBlob())))
          WithoutRollback(blob, [&] { blob->RemoveCarriageReturns(); });
      } else if (IsLobType(type)) {
        // The engine writes a fresh value into the output blob.
        blob->FreeBlob();
        blob->Clear();
      }
    }
    desc->SetObject(object);
    desc->SetNull(param->GetIsNull());
    return;
  }
  desc->SetConvertEOL(convertEOL);
  // An input value replaces the former one whole. The descriptor is emptied first where the
  // value is refused on its way in (an encryptor's refusal, a failed read or conversion), and
  // so is left empty then.
  if (!inputLike || desc->GetEncryptor()) desc->SetValue(Variant());
  if (!inputLike) return;
  desc->SetValue(InputValueOf(desc, param, type));
}

void TCustomKySQL::AssignParamDesc(TKyParam* param, TParamDesc* desc) {
  param->SetName(desc->GetName());
  param->SetDataType(GetFieldTypeMapClass().GetFieldType(desc->GetDataType()));
  param->SetParamType(static_cast<TParamType>(desc->GetParamType()));
  param->SetSize(desc->GetSize());
}

void TCustomKySQL::AssignParamDescValue(TKyParam* param, TParamDesc* desc) {
  // A date or time parameter of no type yet takes the descriptor's type, not the date-time its
  // value suggests: a TIME read back as a date-time would be asked for as a TIMESTAMP next time.
  if (param->GetDataType() == ftUnknown && (desc->GetDataType() == dtDate || desc->GetDataType() == dtTime))
    param->SetDataType(GetFieldTypeMapClass().GetFieldType(desc->GetDataType()));
  const TFieldType type = param->GetDataType();
  const bool sharedObject = param->IsSharedObjectDataType(type);
  TCustomKyConnection* connection = UsedConnection();
  const bool convertEOL = connection && connection->GetConvertEOL();
  const Integer rows = desc->GetArraySize();
  if (rows > 1) {
    if (desc->NeedAssignObjectValues() && sharedObject) {
      for (Integer i = 0; i < rows && i < param->GetValueCount(); ++i) {
        TKyParamValue* row = param->GetParamValue(i);
        if (row->GetValueObject()) continue;
        if (TSharedObject* object = desc->GetItemObject(i)) row->SetValueObject(object);
      }
    } else if (desc->NeedAssignScalarValues() && !sharedObject) {
      desc->SetConvertEOL(convertEOL);
      if (FBatchIters == 1 && FBatchOffset == 0) {
        param->SetAsVariant(desc->GetValue());
      } else {
        for (Integer r = FBatchOffset; r < FBatchOffset + FBatchIters; ++r) {
          param->CheckIndex(r);
          param->GetDataArr()[static_cast<std::size_t>(r)] = desc->GetItemValue(r);
        }
      }
    } else {
      param->SetValueCount(rows);
    }
    return;
  }
  if (sharedObject) {
    if (IsMemoType(type) && convertEOL)
      if (auto* blob = dynamic_cast<TBlob*>(param->GetParamObject()))
        WithoutRollback(blob, [&] { blob->AddCarriageReturns(); });
    // Blob types keep the null state of their object.
    if (!param->IsBlobDataType(type)) param->SetIsNull(desc->GetNull());
    return;
  }
  desc->SetConvertEOL(convertEOL);
  param->SetAsVariant(desc->GetValue());
}

void TCustomKySQL::CreateParams(TKyParams* params, TParamDescs* descs) {
  params->BeginUpdate();
  auto done = Finally([&] { params->EndUpdate(); });
  params->Clear();
  for (Integer i = 0; i < descs->GetCount(); ++i)
    AssignParamDesc(static_cast<TKyParam*>(params->Add()), descs->GetItem(i));
}

void TCustomKySQL::CreateParams() { CreateParams(FParams, FICommand->GetParams()); }

// As CreateParams followed by the values of the former parameters of the same names, but a
// former parameter stays the same item, so that the application's references to it stay valid.
// A name the text holds twice gives a second item with the first one's value.
void TCustomKySQL::RecreateParams() {
  TKyParams fresh;
  CreateParams(&fresh, FICommand->GetParams());
  std::vector<TKyParam*> order;
  for (Integer i = 0; i < fresh.GetCount(); ++i) {
    TKyParam* made = fresh.GetItems(i);
    TKyParam* kept = nullptr;
    TKyParam* namesake = nullptr;
    for (Integer j = 0; j < FParams->GetCount() && !kept; ++j) {
      TKyParam* old = FParams->GetItems(j);
      if (!SameText(old->GetName(), made->GetName())) continue;
      if (!namesake) namesake = old;
      if (std::find(order.begin(), order.end(), old) == order.end()) kept = old;
    }
    if (kept) {
      if (made->GetParamType() != ptUnknown) kept->SetParamType(made->GetParamType());
    } else {
      kept = static_cast<TKyParam*>(FParams->Add());
      kept->Assign(made);
      if (namesake) kept->Assign(namesake);
    }
    order.push_back(kept);
  }
  FParams->BeginUpdate();
  auto done = Finally([&] { FParams->EndUpdate(); });
  for (Integer i = FParams->GetCount() - 1; i >= 0; --i)
    if (std::find(order.begin(), order.end(), FParams->GetItems(i)) == order.end()) FParams->Delete(i);
  for (std::size_t i = 0; i < order.size(); ++i) order[i]->SetIndex(static_cast<Integer>(i));
}

void TCustomKySQL::WriteParams(bool withValues) {
  const bool typesHeld = std::exchange(FParamTypesHeld, false);
  if (!FICommand) return;
  TParamDescs* descs = FICommand->GetParams();
  const bool byName = FParams->GetParamsChangeType() == ctUsers;
  const bool held = typesHeld && withValues && !byName && descs->GetCount() == FParams->GetCount();
  // A name given to several markers is one value, the first parameter's of that name (the one at
  // `index` itself unless one before it has the name): setting it through ParamByName reaches
  // every marker.
  const auto valueOf = [this](TKyParam* param, Integer index) {
    if (param->GetName().empty()) return param;
    TKyParam* first = param;
    for (Integer j = 0; j < index; ++j)
      if (SameText(FParams->GetItems(j)->GetName(), param->GetName())) {
        first = FParams->GetItems(j);
        break;
      }
    const bool sends = first->GetParamType() != ptOutput && first->GetParamType() != ptResult;
    return sends ? first : param;
  };
  for (Integer i = 0; i < FParams->GetCount(); ++i) {
    TKyParam* param = FParams->GetItems(i);
    TParamDesc* desc = nullptr;
    if (byName && !param->GetName().empty()) {
      desc = descs->FindParam(param->GetName());
    } else if (i < descs->GetCount()) {
      desc = descs->GetItem(i);
    }
    if (!desc) desc = FICommand->AddParam();
    if (held && (param->GetSize() != 0 || !IsStringOrBytesType(param->GetDataType()))) {
      desc->SetIsBound(param->GetBound());
      desc->SetArraySize(param->GetValueCount());
    } else {
      AssignParam(desc, param);
    }
    if (withValues) AssignParamValue(desc, valueOf(param, i));
  }
  // By name, the further descriptors of a name are reached by no parameter of their own.
  if (withValues && byName) {
    for (Integer i = 0; i < descs->GetCount(); ++i) {
      TParamDesc* desc = descs->GetItem(i);
      if (desc->GetName().empty() || descs->FindParam(desc->GetName()) == desc) continue;
      // FindParam gives the first of the name already.
      if (TKyParam* first = FParams->FindParam(desc->GetName())) AssignParamValue(desc, valueOf(first, 0));
    }
  }
  TKyParamsInfo* occurrences = FICommand->GetParamsInfo();
  if (!byName) {
    for (Integer i = descs->GetCount() - 1; i >= FParams->GetCount(); --i) {
      // No occurrence keeps pointing at a descriptor that goes.
      TParamDesc* surplus = descs->GetItem(i);
      for (Integer j = 0; j < occurrences->GetCount(); ++j)
        if (occurrences->GetItem(j)->ParamRef == surplus) occurrences->GetItem(j)->ParamRef = nullptr;
      descs->Delete(i);
    }
  }
  FParams->SetParamsChangeType(ctGenerated);
  for (Integer j = 0; j < occurrences->GetCount(); ++j) {
    TKyParamInfo* info = occurrences->GetItem(j);
    if (!info->ParamName.empty() && !info->ParamRef) info->ParamRef = descs->FindParam(info->ParamName);
  }
}

void TCustomKySQL::ReadParams() {
  PL_ASSERT(FICommand);
  Variant ready;
  if (!FICommand->GetProp(piOutParamsReady, ready) || !ready.AsBoolean()) return;
  TParamDescs* descs = FICommand->GetParams();
  for (Integer i = 0; i < FParams->GetCount(); ++i) {
    TKyParam* param = FParams->GetItems(i);
    const TParamType direction = param->GetParamType();
    if (direction == ptInput || (direction == ptUnknown && !IsInOutParamSupported())) continue;
    // The descriptor of an encrypted parameter of unknown direction holds the encrypted form of
    // the value sent: the parameter keeps its own.
    if (direction == ptUnknown && param->GetEncryptor()) continue;
    if (i < descs->GetCount()) AssignParamDescValue(param, descs->GetItem(i));
  }
  FICommand->SetProp(piOutParamsReady, false);
}

void TCustomKySQL::UpdateParams() {
  TParamDescs* descs = FICommand->GetParams();
  TDataSetService* service = FDataSet ? FDataSet->GetDataSetService() : nullptr;
  const bool withValues = service && service->NeedParamValuesOnPrepare();
  FParams->BeginUpdate();
  auto done = Finally([&] { FParams->EndUpdate(); });
  for (Integer i = 0; i < descs->GetCount(); ++i) {
    auto* param = i < FParams->GetCount() ? FParams->GetItems(i) : static_cast<TKyParam*>(FParams->Add());
    AssignParamDesc(param, descs->GetItem(i));
    if (withValues) AssignParamDescValue(param, descs->GetItem(i));
  }
  while (FParams->GetCount() > descs->GetCount()) FParams->Delete(FParams->GetCount() - 1);
}

TKyParam* TCustomKySQL::FindResultParam() {
  for (Integer i = FParams->GetCount() - 1; i >= 0; --i)
    if (FParams->GetItems(i)->GetParamType() == ptResult) return FParams->GetItems(i);
  return nullptr;
}
