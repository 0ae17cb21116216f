// TMorBlob: the blob parameter block, opening, creating, closing and seeking server blobs,
// their information, segment reads and writes, and the cached, streamed and deferred modes.
//
// Client calls: isc_open_blob2, isc_create_blob2, isc_close_blob, isc_blob_info,
// isc_get_segment, isc_put_segment, isc_seek_blob, each with the blob's own status vector.
#include <algorithm>
#include <vector>

#include "MorClassesSteps.h"
#include "NxCLRClasses.h"
#include "NxFunctions.h"
#include "PlFinally.h"

using namespace mor_classes;

namespace {

// GetBlobInfo has a case for each of these items; one added here without a case there would be
// asked for and then dropped by the default branch.
constexpr Byte kBlobInfoItems[] = {isc_info_blob_num_segments, isc_info_blob_max_segment, isc_info_blob_total_length,
                                   isc_info_blob_type};
// A cluster in the answer is an item byte, a two-byte length and the value. With values of up to
// four bytes, four clusters and the end mark need 4 * 7 + 1 = 29 bytes, so 32 hold the whole
// answer.
constexpr std::size_t kBlobInfoAnswerSize = 32;

// An item is its tag, the length 1 and one byte of value. Only the low eight bits travel, so a
// subtype of -1 goes out as 255.
void AddBPBItem(TBytes& bpb, Byte tag, Integer value) {
  bpb.push_back(tag);
  bpb.push_back(1);
  bpb.push_back(static_cast<Byte>(value & 0xFF));
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

// The version byte must come first, then three-byte items in any number. A subtype together with
// the streamed mode gives 1 + 3 + 3 = 7 bytes. A negative character set means none was given,
// while 0 is a real identifier and is sent.
TBytes BuildBPB(bool subTypeSet, Integer subType, bool conversionSubTypeSet, Integer conversionSubType,
                Integer charsetID, Integer conversionCharsetID, bool streamed) {
  TBytes bpb;
  if (!subTypeSet && charsetID < 0 && conversionCharsetID < 0 && !streamed) return bpb;
  bpb.push_back(isc_bpb_version1);
  if (subTypeSet) AddBPBItem(bpb, isc_bpb_source_type, subType);
  if (conversionSubTypeSet) AddBPBItem(bpb, isc_bpb_target_type, conversionSubType);
  if (charsetID >= 0) AddBPBItem(bpb, isc_bpb_source_interp, charsetID);
  if (conversionCharsetID >= 0) AddBPBItem(bpb, isc_bpb_target_interp, conversionCharsetID);
  if (streamed) AddBPBItem(bpb, isc_bpb_type, isc_bpb_type_stream);
  return bpb;
}

// Construction and settings

TMorBlob::TMorBlob(isc_db_handle dbHandle, isc_tr_handle trHandle)
    : TCompressedBlob(false), FDbHandle(dbHandle), FTrHandle(trHandle) {}

// With either object missing, neither handle is read here; CheckDatabase and CheckTransaction
// fetch them later from whichever object is set.
TMorBlob::TMorBlob(TGDSConnection* connection, TGDSTransaction* transaction, bool isUnicode)
    : TCompressedBlob(isUnicode), FConnection(connection), FTransaction(transaction) {
  if (connection != nullptr && transaction != nullptr) {
    FDbHandle = connection->GetDatabaseHandle();
    FTrHandle = transaction->GetTransactionHandle();
  }
}

// FreeBlob may throw when the server refuses the close. An exception must not leave a destructor,
// so it is handed to HandleException.
TMorBlob::~TMorBlob() {
  try {
    FreeBlob();
  } catch (...) {
    HandleException(this, std::current_exception());
  }
}

// Handles mean something only to the client library that issued them, so the connection's library
// comes first. A blob built from bare handles has no connection and takes one from GDSList.
TGDS* TMorBlob::GetGDS() const {
  if (FConnection != nullptr && FConnection->GetGDS() != nullptr) return FConnection->GetGDS();
  return GDSList->GetGDS(String());
}

// A null connection leaves FDbHandle as it was, so the blob goes on with the last known handle.
// SetTransaction treats FTrHandle the same way.
void TMorBlob::SetConnection(TGDSConnection* value) {
  if (value != nullptr) FDbHandle = value->GetDatabaseHandle();
  FConnection = value;
}

void TMorBlob::SetTransaction(TGDSTransaction* value) {
  if (value != nullptr) FTrHandle = value->GetTransactionHandle();
  FTransaction = value;
}

// FSubTypeChanged makes BuildBPB send the subtype even when it is 0; FParamsChanged makes
// AllocBlob rebuild the block before the next open.
void TMorBlob::SetSubType(Integer value) {
  FSubType = value;
  FSubTypeChanged = true;
  FParamsChanged = true;
}

void TMorBlob::SetConversionSubType(Integer value) {
  FConversionSubType = value;
  FConversionSubTypeChanged = true;
  FParamsChanged = true;
}

void TMorBlob::SetCharsetID(Integer value) {
  FCharsetID = value;
  FParamsChanged = true;
}

void TMorBlob::SetConversionCharsetID(Integer value) {
  FConversionCharsetID = value;
  FParamsChanged = true;
}

void TMorBlob::SetForceEncodeToUtf8(bool value) {
  FForceEncodeToUtf8 = value;
  FParamsChanged = true;
}

// Leaving the streamed mode is refused while a handle is open, but entering it is allowed.
// FInfoReaded is reset so that the server is asked for the blob's type again, and GetBlobInfo may
// then turn the mode back off.
void TMorBlob::SetStreamed(bool value) {
  if (value == FStreamed) return;
  if (!value && FHandle != 0) RaiseError(SCannotChangeStreamed);
  FStreamed = value;
  FParamsChanged = true;
  FInfoReaded = false;
}

// Turning the cache on loads the content at once if the blob has an ID. Turning it off is refused
// while pieces are held, since they may be content the server does not have.
void TMorBlob::SetCached(bool value) {
  if (value == FCached) return;
  if (value) {
    FCached = true;
    if (IsInit()) ReadBlob();
  } else {
    if (FirstPiece() != nullptr) RaiseError(SCannotDisableBlobCache);
    FCached = false;
  }
}

// The clone shares the connection and transaction and takes the settings, but not the content, the
// blob ID or the open handle.
TBlob* TMorBlob::CreateClone() {
  auto* clone = new TMorBlob(FConnection, FTransaction, false);
  clone->FIsUnicode = FIsUnicode;
  clone->FCached = FCached;
  clone->FStreamed = FStreamed;
  clone->FSubType = FSubType;
  clone->FConversionSubType = FConversionSubType;
  clone->FCharsetID = FCharsetID;
  clone->FConversionCharsetID = FConversionCharsetID;
  return clone;
}

// The two halves of the ID are viewed as one 64-bit number in memory order. SetID copies the bytes
// back with the same layout, so a value read here can be stored again unchanged.
Int64 TMorBlob::GetID() const { return ReadValue<Int64>(&FID); }

// FreeBlob comes first: if the old blob cannot be closed it throws, and the old ID stays in place
// with its handle. Pieces already held are not touched.
void TMorBlob::SetID(Int64 value) {
  FreeBlob();
  std::memcpy(&FID, &value, sizeof FID);
}

// The old handle is released while FNativeHandle still describes it. The new one belongs to the
// caller: with FNativeHandle false, CloseBlob forgets it without closing it at the server.
void TMorBlob::SetHandle(isc_blob_handle value) {
  FreeBlob();
  FHandle = value;
  if (value != 0) FNativeHandle = false;
}

void TMorBlob::CreateBPB() {
  try {
    FBPB = BuildBPB(FSubTypeChanged, FSubType, FConversionSubTypeChanged, FConversionSubType, FCharsetID,
                    FConversionCharsetID, FStreamed);
  } catch (...) {
    FBPB.clear();
    throw;
  }
}

// Server blob: handles, status, open, create, information, close

void TMorBlob::CheckDatabase() {
  // The handle is fetched from the connection once, and the flag spares later calls the trip.
  // Without a connection, the handle given to the constructor stays in use.
  if (!FDbHandleChecked && FConnection != nullptr) {
    FDbHandle = FConnection->GetDatabaseHandle();
    FDbHandleChecked = true;
  }
}

void TMorBlob::CheckTransaction() {
  if (!FTrHandleChecked && FTransaction != nullptr) {
    FTrHandle = FTransaction->GetTransactionHandle();
    FTrHandleChecked = true;
  }
}

// Only a positive result is an error. Each client call of the blob overwrites FStatusVector, so a
// result must be checked before the next call is made.
void TMorBlob::Check(ISC_STATUS result) {
  if (result > 0) GetGDS()->CheckStatus(result, FStatusVector);
}

// For reading, the blob named by FID is opened; for writing, a new one is created and the server
// fills in FID. A handle that is already open is kept, so a call with read set then only fetches
// missing information, which is how CheckInfo works on a blob just written.
void TMorBlob::AllocBlob(bool read) {
  if (FHandle == 0) {
    CheckHandles();
    if (FParamsChanged) {
      CreateBPB();
      // Reset only after the block was built, so a failed build is tried again at the next open.
      FParamsChanged = false;
    }
    TGDS& gds = *GetGDS();
    const auto bpbLength = NarrowLength<ISC_USHORT>(FBPB.size(), u"BPB");
    const auto* bpb = reinterpret_cast<const ISC_UCHAR*>(FBPB.data());
    ISC_STATUS result;
    {
      TGDS::TCallLock lock(gds);
      if (read) {
        if (!IsInit()) RaiseError(SCantReadEmptyBlobID);
        result = gds.isc_open_blob2(FStatusVector, &FDbHandle, &FTrHandle, &FHandle, &FID, bpbLength, bpb);
      } else {
        // The old ID goes before the call: if the creation fails, the blob must not still point at
        // its former content.
        FID = ISC_QUAD{};
        result = gds.isc_create_blob2(FStatusVector, &FDbHandle, &FTrHandle, &FHandle, &FID,
                                      static_cast<short>(bpbLength), reinterpret_cast<const ISC_SCHAR*>(bpb));
      }
    }
    Check(result);
    // Set only after the check, so that CloseBlob closes at the server only a handle that was
    // really opened here.
    FNativeHandle = true;
    FHandleConsumed = false;
  }
  if (read && !FInfoReaded) GetBlobInfo();
}

// Needs an open handle. Besides the counts it settles the mode: a blob asked for as a stream but
// kept segmented by the server turns FStreamed off, so callers must test FStreamed after this
// call, not before.
void TMorBlob::GetBlobInfo() {
  TGDS& gds = *GetGDS();
  Byte answer[kBlobInfoAnswerSize] = {};
  ISC_STATUS result;
  {
    TGDS::TCallLock lock(gds);
    result = gds.isc_blob_info(FStatusVector, &FHandle, sizeof kBlobInfoItems,
                               reinterpret_cast<const ISC_SCHAR*>(kBlobInfoItems), sizeof answer,
                               reinterpret_cast<ISC_SCHAR*>(answer));
  }
  Check(result);
  // Every cluster's length was checked against the answer by the parser.
  for (const TInfoCluster& cluster : ParseInfoAnswer(answer, sizeof answer).Clusters) {
    switch (cluster.Item) {
      case isc_info_blob_num_segments: FNumSegments = static_cast<Cardinal>(InfoNumber(cluster)); break;
      case isc_info_blob_max_segment: FMaxSegmentSize = static_cast<Word>(InfoNumber(cluster)); break;
      case isc_info_blob_total_length: FBlobLength = static_cast<Cardinal>(InfoNumber(cluster)); break;
      case isc_info_blob_type:
        // A blob the server keeps segmented cannot be positioned.
        if (FStreamed && InfoNumber(cluster) != isc_bpb_type_stream) {
          FStreamed = false;
          // The next open then builds a parameter block without the stream item.
          FParamsChanged = true;
        }
        break;
      default: break;
    }
  }
  FInfoReaded = true;
}

void TMorBlob::CheckInfo() {
  if (!FInfoReaded) AllocBlob(true);
}

// Without an open handle this does nothing, so it can be called repeatedly. If the server refuses
// the close, Check throws before the fields are reset, and a later call can try again.
void TMorBlob::CloseBlob() {
  if (FHandle == 0) return;
  if (FNativeHandle) {
    TGDS& gds = *GetGDS();
    ISC_STATUS result;
    {
      TGDS::TCallLock lock(gds);
      result = gds.isc_close_blob(FStatusVector, &FHandle);
    }
    // A handle the server did not close stays with the blob.
    Check(result);
  }
  // An adopted handle gets here without a client call and is merely forgotten. The information
  // goes with the handle, because the next open may be of another blob.
  FHandle = 0;
  FInfoReaded = false;
  FNativeHandle = false;
  FHandleConsumed = false;
}

// The ID is cleared last, so a failed close leaves both handle and ID as they were.
void TMorBlob::FreeBlob() {
  CloseBlob();
  FID = ISC_QUAD{};
}

// Starts a new server blob, replacing any that is open. FIsPrepared is set only once the blob
// exists, and it lets Write send data straight to the server.
void TMorBlob::PrepareBlob() {
  CheckHandles();
  CloseBlob();
  AllocBlob(false);
  FIsPrepared = true;
}

// Sends exactly one segment. The length is a 16-bit value, so longer data must come through
// WriteSegments.
void TMorBlob::WritePieceBlob(Word size, const void* data) {
  TGDS& gds = *GetGDS();
  ISC_STATUS result;
  {
    TGDS::TCallLock lock(gds);
    result = gds.isc_put_segment(FStatusVector, &FHandle, size, static_cast<const ISC_SCHAR*>(data));
  }
  Check(result);
}

// With a segment of 1000 bytes, 2500 bytes go out as 1000, 1000 and 500; a count of 0 sends
// nothing. The limit must be above zero, or the loop would not advance.
void TMorBlob::WriteSegments(const Byte* data, Cardinal count, Cardinal limit) {
  const Cardinal segment = std::min(limit, MaxBlobSegment);
  // Every turn sends the next segment; `done` bytes are on the server.
  for (Cardinal done = 0; done < count;) {
    const Cardinal n = std::min(segment, count - done);
    WritePieceBlob(static_cast<Word>(n), data + done);
    done += n;
  }
}

// The 0 counts the offset from the start of the blob. The server reports where it landed, and a
// different place raises an error, so that the next call does not work on the wrong bytes.
void TMorBlob::SeekBlob(Cardinal position) {
  TGDS& gds = *GetGDS();
  ISC_LONG landed = 0;
  ISC_STATUS result;
  {
    TGDS::TCallLock lock(gds);
    result = gds.isc_seek_blob(FStatusVector, &FHandle, 0, static_cast<ISC_LONG>(position), &landed);
  }
  Check(result);
  if (static_cast<Cardinal>(landed) != position) RaiseError(SCantSetReadPosition);
}

// This may open the blob to learn its length, and it leaves the handle open. A blob with no ID or
// no bytes has nothing to fetch, so the pending read is cancelled.
Integer TMorBlob::LengthBlob() {
  CheckHandles();
  if (IsInit()) {
    CheckInfo();
    if (FBlobLength != 0) return static_cast<Integer>(FBlobLength);
  }
  FNeedReadBlob = false;
  return 0;
}

// Text at the server

bool TMorBlob::TextIsUtf8(Word& codePage) {
  // Set first, because the early return leaves it as the answer. A connection that names no
  // character set counts as UTF-8.
  codePage = CP_UTF8;
  if (FForceEncodeToUtf8 || FConnection == nullptr || FConnection->GetCharset().empty()) return true;
  CharSetIDToCodePage(FConnection->GetCharsetId(), codePage, FConnection->IsFBServer());
  return codePage == CP_UTF8;
}

// Null means the bytes pass unchanged. RecodeEightBitText and WriteBlob both ask here, so text is
// converted on the way out under the same conditions as on the way in.
Encoding* TMorBlob::EightBitTextEncoding() {
  if (FIsUnicode || FSubType != isc_blob_text || FConnection == nullptr || FConnection->GetUseUnicode()) return nullptr;
  return FConnection->GetTextEncoding(FCharsetID > 0 ? FCharsetID : 0);  // none given: the connection's
}

// The pieces are joined before any conversion, because a piece may end in the middle of a
// multi-byte character.
std::string TMorBlob::PiecesText() {
  std::string text;
  for (PPieceHeader piece = FirstPiece(); piece != nullptr; piece = piece->GetNext())
    text.append(reinterpret_cast<const char*>(piece->Data()), static_cast<std::size_t>(piece->GetUsed()));
  return text;
}

// The converted text is complete before FData is cleared, so a failed conversion leaves the raw
// content in place. The size can change: a Latin-1 "é" is one byte at the server and two here. The
// result is held as a single piece.
void TMorBlob::RecodeEightBitText() {
  Encoding* encoding = EightBitTextEncoding();
  if (!encoding) return;
  const std::string raw = PiecesText();
  const std::string text = ClientBytesToUtf8(encoding, reinterpret_cast<const Byte*>(raw.data()), raw.size());
  FData->Clear();
  if (text.empty()) return;
  PPieceHeader piece = nullptr;
  AllocPiece(piece, static_cast<Integer>(text.size()));
  std::memcpy(piece->Data(), text.data(), text.size());
  piece->SetUsed(static_cast<Integer>(text.size()));
  AppendPiece(piece);
}

// The bytes must be the whole blob: a part could end inside a character and decode wrongly. That
// is why ReadBlob fetches UTF-16 content into one raw piece.
void TMorBlob::AppendDecodedText(const Byte* raw, Cardinal count) {
  Word codePage;
  String text;
  if (TextIsUtf8(codePage)) {
    // Malformed bytes from the server become U+FFFD; they never stop the read.
    text = Encoding::UTF8()->GetWideString(TBytes(raw, raw + count));
  } else {
    text = Encoding::GetEncoding(codePage)->GetWideString(TBytes(raw, raw + count));
  }
  if (text.empty()) return;
  const auto bytes = static_cast<Integer>(text.size() * sizeof(char16_t));
  PPieceHeader piece = nullptr;
  AllocPiece(piece, bytes);
  std::memcpy(piece->Data(), text.data(), static_cast<std::size_t>(bytes));
  piece->SetUsed(bytes);
  AppendPiece(piece);
}

void TMorBlob::WriteUnicodeContent() {
  const Cardinal size = FData->GetSize();
  Word codePage;
  const bool utf8 = TextIsUtf8(codePage);
  // A UTF-16 unit takes at most three bytes in UTF-8, so a third of the piece size keeps an
  // encoded chunk within a piece: 3000 gives 1000 units and a 3000-byte buffer. The minimum of 2
  // leaves room for a surrogate pair; with 1, holding back a high half would leave nothing to send
  // and the loop would stand still.
  const Cardinal chunkUnits = std::max<Cardinal>(2, static_cast<Cardinal>(GetPieceSize()) / 3);
  std::vector<char16_t> units(chunkUnits);
  std::vector<AnsiChar> encoded(std::size_t(chunkUnits) * 3);
  // Every turn sends the UTF-16 units [position / 2, position / 2 + n) as one piece of text;
  // a chunk that would end between the halves of a surrogate pair leaves the high half to the
  // next one.
  for (Cardinal position = 0; position < size;) {
    Cardinal n = FData->Read(position, std::min(chunkUnits * 2, size - position), units.data()) / 2;
    // With chunks of 2 units and the content "a" plus a surrogate pair (6 bytes), the first turn
    // reads "a" and the high half, sends only "a" and moves to position 2; the second sends the
    // pair. A high half at the very end has no partner to wait for and is not held back.
    if (position + n * 2 < size && IsHighSurrogate(units[n - 1])) --n;
    Cardinal length;
    if (utf8) {
      length = UnicodeToUtf8WoT(encoded.data(), static_cast<Cardinal>(encoded.size()),
                                reinterpret_cast<const WideChar*>(units.data()), n);
      WriteSegments(reinterpret_cast<const Byte*>(encoded.data()), length, MaxBlobSegment);
    } else {
      const TBytes bytes = Encoding::GetEncoding(codePage)->GetBytes(String(units.data(), n));
      WriteSegments(bytes.data(), static_cast<Cardinal>(bytes.size()), MaxBlobSegment);
    }
    position += n * 2;
  }
}

// Whole content

void TMorBlob::ReadBlob() {
  // The server's content replaces the pieces held so far. The information request gives the length
  // that bounds the loop, and it may also turn FStreamed off, which decides below whether the
  // content is cached and the handle closed.
  CheckHandles();
  FData->Clear();
  if (!IsInit()) {
    FNeedReadBlob = false;
    return;
  }
  // A segmented handle a direct read has moved on cannot go back: it is opened anew.
  if (FHandle != 0 && !FStreamed && FHandleConsumed && FNativeHandle) CloseBlob();
  const bool wasOpen = FHandle != 0;
  try {
    if (!wasOpen) {
      AllocBlob(true);
    } else if (FStreamed) {
      SeekBlob(0);
    }
    const auto len = static_cast<Cardinal>(LengthBlob());
    if (len > 0) {
      TGDS& gds = *GetGDS();
      const Cardinal pieceSize = static_cast<Cardinal>(GetPieceSize());
      // Pieces follow the server's largest segment when it is smaller than the piece size: with
      // segments of 80 and a length of 200 the pieces are 80, 80 and 40 bytes. A reported maximum
      // of 0 falls back to the piece size.
      const Cardinal limit = FMaxSegmentSize > 0 && FMaxSegmentSize < pieceSize ? FMaxSegmentSize : pieceSize;
      TGDS::TCallLock lock(gds);
      Cardinal read = 0;
      bool eof = false;
      // Every turn fills one piece; `read` bytes of the blob are in the pieces appended so far
      // (for UTF-16 content, in the one raw piece).
      while (!eof && read < len) {
        PPieceHeader piece = nullptr;
        AllocPiece(piece, static_cast<Integer>(FIsUnicode ? len : std::min(limit, len - read)));
        try {
          Integer used = 0;
          // A call returns at most one segment, which may be shorter than the request, so calls
          // repeat until the piece is full or the blob ends.
          while (used < piece->GetSize()) {
            const auto request = static_cast<unsigned short>(
                std::min<Cardinal>(static_cast<Cardinal>(piece->GetSize() - used), MaxBlobSegment));
            unsigned short actual = 0;
            const ISC_STATUS result = gds.isc_get_segment(FStatusVector, &FHandle, &actual, request,
                                                          reinterpret_cast<ISC_SCHAR*>(piece->Data() + used));
            // isc_segment only says that the segment is longer than the request and its rest comes
            // next. isc_segstr_eof ends the blob, and anything else is passed to Check.
            if (result != 0 && FStatusVector[1] != isc_segment) {
              if (FStatusVector[1] != isc_segstr_eof) Check(result);
              eof = true;
              break;
            }
            used += actual;
          }
          piece->SetUsed(used);
        } catch (...) {
          // Until AppendPiece takes it, the piece belongs to this loop and must be released here.
          FreePiece(piece);
          throw;
        }
        read += static_cast<Cardinal>(piece->GetUsed());
        if (FIsUnicode) {
          try {
            AppendDecodedText(piece->Data(), static_cast<Cardinal>(piece->GetUsed()));
          } catch (...) {
            FreePiece(piece);
            throw;
          }
          // The raw bytes are no longer needed: AppendDecodedText has put the UTF-16 text into a
          // piece of its own. One raw piece held the whole blob, so the loop ends.
          FreePiece(piece);
          break;
        }
        AppendPiece(piece);
      }
      // A segmented blob cannot be read again from a chosen position, so its content stays in
      // memory.
      if (!FStreamed) FCached = true;
      if (FCached) RecodeEightBitText();
    }
  } catch (...) {
    if (!FStreamed || FCached) {
      try {
        CloseBlob();
      } catch (...) {
        // The read's error is the one to report.
      }
    }
    throw;
  }
  // Only a streamed blob without a cache keeps its handle, because Read still has to seek in it.
  if (!FStreamed || FCached) CloseBlob();
  FNeedReadBlob = false;
}

void TMorBlob::WriteBlob() {
  // Half a character cannot be sent: refused before a server blob is made.
  if (FIsUnicode && FData->GetSize() % 2 != 0)
    RaiseError(Format(SBlobOddUnicodeSize, {static_cast<Int64>(FData->GetSize())}));
  PrepareBlob();
  // The blob is closed either way; a failed write's error is the one to report.
  TryFinally(
      [this] {
        if (FIsUnicode) {
          WriteUnicodeContent();
        } else if (Encoding* encoding = EightBitTextEncoding()) {
          // 8-bit text of the system's code page goes in the connection's.
          const std::string bytes = Utf8ToClientBytes(encoding, PiecesText());
          WriteSegments(reinterpret_cast<const Byte*>(bytes.data()), static_cast<Cardinal>(bytes.size()),
                        static_cast<Cardinal>(GetPieceSize()));
        } else {
          // These bytes go unconverted, so the borders between pieces do not matter and no joined
          // copy is made.
          for (PPieceHeader piece = FirstPiece(); piece != nullptr; piece = piece->GetNext())
            WriteSegments(piece->Data(), static_cast<Cardinal>(piece->GetUsed()),
                          static_cast<Cardinal>(GetPieceSize()));
        }
        // The information is asked while the handle is still open. The length is then replaced
        // with the size of the held content, since recoded text can have another number of bytes
        // at the server.
        CheckInfo();
        FBlobLength = GetSize();
      },
      [this] { CloseBlob(); });
}

// The record store's operations

void TMorBlob::CheckValue() {
  if (FNeedReadBlob) ReadBlob();
}

// UTF-16 content must be loaded to be measured, because the server counts its own bytes: "€" is
// three bytes in UTF-8 but two here. For other content the server's length is enough, and the data
// stays unread.
Cardinal TMorBlob::GetSize() {
  if (FNeedReadBlob && FIsUnicode) ReadBlob();
  if (FNeedReadBlob) return static_cast<Cardinal>(LengthBlob());
  return TCompressedBlob::GetSize();
}

Cardinal TMorBlob::GetSizeAnsi() {
  PL_ASSERT(FIsUnicode);
  CheckValue();
  return TCompressedBlob::GetSizeAnsi();
}

// Cached content, or a blob with no open handle, is served from the pieces; otherwise the bytes
// come straight from the server. Only a streamed blob honours the position: a segmented one
// continues where its handle stands, so it has to be read in order.
Cardinal TMorBlob::Read(Cardinal position, Cardinal count, Pointer dest) {
  if (FCached || FHandle == 0) return TCompressedBlob::Read(position, count, dest);
  CheckHandles();
  if (!IsInit()) return 0;
  if (FStreamed) SeekBlob(position);
  TGDS& gds = *GetGDS();
  auto* target = static_cast<Byte*>(dest);
  Cardinal read = 0;
  bool eof = false;
  {
    TGDS::TCallLock lock(gds);
    // Set before the first call, so that even a read that fails makes ReadBlob reopen a segmented
    // blob instead of continuing from the middle.
    FHandleConsumed = true;
    // Every turn asks for the next segment; `read` bytes are in the destination.
    while (read < count) {
      const auto request = static_cast<unsigned short>(
          std::min({count - read, static_cast<Cardinal>(GetPieceSize()), MaxBlobSegment}));
      unsigned short actual = 0;
      const ISC_STATUS result =
          gds.isc_get_segment(FStatusVector, &FHandle, &actual, request, reinterpret_cast<ISC_SCHAR*>(target + read));
      read += actual;
      if (result != 0 && FStatusVector[1] != isc_segment) {
        if (FStatusVector[1] != isc_segstr_eof) Check(result);
        eof = true;
        break;
      }
    }
  }
  if (eof) {
    // A segmented handle at its end can neither deliver more nor go back, so it is closed.
    if (!FStreamed) {
      CloseBlob();
      FCached = true;
    } else if (position == 0) {
      FCached = true;
    }
  }
  return read;
}

void TMorBlob::Write(Cardinal position, Cardinal count, const void* source) {
  // Data goes straight to the server only after PrepareBlob and without a cache. The first write
  // that lands in the pieces also sets FForceCachedMode, so a later PrepareBlob cannot split the
  // content between pieces and server.
  if (FCached || FForceCachedMode || !FIsPrepared) {
    if (FForceCachedMode || !FIsPrepared) {
      FCached = true;
      FForceCachedMode = true;
    }
    TCompressedBlob::Write(position, count, source);
    return;
  }
  // A streamed blob is written at the position asked for; a segmented one grows in the order of
  // the calls.
  if (FStreamed) SeekBlob(position);
  WriteSegments(static_cast<const Byte*>(source), count, MaxBlobSegment);
}

// Content about to be dropped need not be fetched first.
void TMorBlob::Clear() {
  FNeedReadBlob = false;
  TCompressedBlob::Clear();
}

// Cutting to a size above zero needs the content in memory; cutting to nothing only cancels the
// pending read.
void TMorBlob::Truncate(Cardinal size) {
  if (size == 0) {
    FNeedReadBlob = false;
  } else {
    CheckValue();
  }
  TCompressedBlob::Truncate(size);
  if (FStreamed) FID = ISC_QUAD{};
}
