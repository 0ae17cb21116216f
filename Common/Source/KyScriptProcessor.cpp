// The script's statement splitter: the scanner over the text or stream, the lexem loop that
// collects one statement (delimiter states, the delimiter and slash tests, positions), the walk
// of the statement list, and the hand-over of one statement to the script.
#include <memory>
#include <mutex>

#include "KyConsts.h"
#include "KyScript.h"
#include "PlFinally.h"
#include "PlStrUtils.h"

TKyScriptProcessor::TKyScriptProcessor(TKyScript* owner) : FOwner(owner), FSQL(new WideStringBuilder(0)) {
  SetCurrDelimiter(owner->GetDelimiter());
}

TKyScriptProcessor::~TKyScriptProcessor() {
  delete FParser;
  delete FSQLParser;
  delete FSQL;
}

TSQLParserClass TKyScriptProcessor::GetParserClass() { AssertionFailed(SShouldBeOverriden, __FILE__, __LINE__); }

void TKyScriptProcessor::SetCurrDelimiter(const String& value) {
  FCurrDelimiter = value;
  FCurrDelimiterLength = value.Length();
}

// ---- Scanners ----

namespace {

// The encoding a stream's byte-order mark names, the mark read past; without one the default
// encoding, and the stream back where it stood.
Encoding* ReadByteOrderMark(TStream* stream) {
  const Int64 start = stream->GetPosition();
  Byte mark[3] = {};
  if (stream->Read(mark, 2) == 2) {
    if (mark[0] == 0xFF && mark[1] == 0xFE) return Encoding::Unicode();
    if (mark[0] == 0xEF && mark[1] == 0xBB && stream->Read(mark + 2, 1) == 1 && mark[2] == 0xBF)
      return Encoding::UTF8();
  }
  stream->SetPosition(start);
  return Encoding::Default();
}

void SetSplitterOptions(TSQLParser* parser) {
  parser->SetOmitBlank(false);
  parser->SetOmitComment(false);
  parser->SetUppered(false);
  parser->SetQuotedString(true);
  parser->SetAdvancedStringParsing(true);
}

}  // namespace

void TKyScriptProcessor::CreateParser(TStream* stream) {
  const TSQLParserClass parserClass = GetParserClass();
  std::unique_ptr<TSQLParser> parser;
  if (stream) {
    Encoding* encoding = ReadByteOrderMark(stream);
    parser.reset(parserClass.Create(String()));
    parser->SetStream(stream, -1, encoding);
  } else {
    parser.reset(parserClass.Create(TrimRight(FOwner->FSQL->GetText())));
  }
  SetSplitterOptions(parser.get());
  delete FParser;
  FParser = parser.release();
  FOwner->FStmtOffset = 0;
  StartText();
}

void TKyScriptProcessor::StartText() { SetCurrDelimiter(FOwner->GetDelimiter()); }

void TKyScriptProcessor::FreeParser() { FreeAndNil(FParser); }

void TKyScriptProcessor::Init(TStream* stream) { CreateParser(stream); }

Encoding* TKyScriptProcessor::GetEncoding() const { return FParser ? FParser->GetEncoding() : nullptr; }

TSQLParser* TKyScriptProcessor::GetSQLParser(const String& text) {
  if (!FSQLParser) {
    FSQLParser = GetParserClass().Create(text);
    FSQLParser->SetOmitBlank(false);
    FSQLParser->SetUppered(false);
    FSQLParser->SetQuotedString(true);
    FSQLParser->SetOmitComment(true);
  } else {
    FSQLParser->SetText(text);
  }
  return FSQLParser;
}

TCustomKyConnection* TKyScriptProcessor::UsedConnection() { return FOwner->UsedConnection(); }
TCustomKySQL* TKyScriptProcessor::GetCommand() { return FOwner->FCommand; }

// ---- The splitter ----

bool TKyScriptProcessor::IsDelimiter(const String& lexem, const String& previous, bool previousAdjacent,
                                     bool& split) const {
  split = false;
  if (lexem == FCurrDelimiter) return true;
  // A two-character delimiter that the scanner reads as two lexems, the first right before.
  if (FCurrDelimiterLength == 2 && previousAdjacent && previous.Length() == 1 && previous[0] == FCurrDelimiter[0] &&
      lexem.Length() == 1 && lexem[0] == FCurrDelimiter[1]) {
    split = true;
    return true;
  }
  return false;
}

bool TKyScriptProcessor::ExecuteNext() {
  std::lock_guard lock(*FOwner->FcsBreakMultiThread);
  if (FOwner->FStatements && !FStatementsPopulating && !FOwner->FStream) return WalkStatements();
  if (!FParser) CreateParser(FOwner->FStream);

  TKyScript& owner = *FOwner;
  auto startHere = [this, &owner] {
    owner.FStartPos = FParser->CurrPos();
    owner.FStartLine = FParser->CurrLine();
    owner.FStartOffset = FParser->CurrCol();
  };
  FSQL->SetActualLength(0);
  Integer statementType = 0;
  bool omit = false;
  FDelimiterState = dsNone;
  String newDelimiter, previous;
  bool lineStart = true;
  owner.FErrorOffset = 0;
  Integer code = lcBlank;
  startHere();
  Reset();
  TCustomKyDataSet* dataSet = owner.GetDataSet();
  const bool dataSetDebug = dataSet && dataSet->GetDebug();
  if (dataSet) dataSet->SetDebug(owner.GetDebug());
  auto restoreDebug = Finally([dataSet, dataSetDebug] {
    if (dataSet) dataSet->SetDebug(dataSetDebug);
  });

  bool result = false;
  // Each turn reads one lexem. On every turn the builder holds the statement's text from its
  // first lexem that is no blank up to the lexem before the current one, and `previous` is the
  // last lexem read that is no blank or comment.
  for (;;) {
    const bool adjacent = code != lcBlank && code != lcComment;
    if (!adjacent) {
      if (FParser->PrevLine() < FParser->CurrLine()) lineStart = true;
    } else {
      previous = FSt;
      lineStart = false;
    }
    code = FParser->GetNext(FSt);
    bool split = false;
    const bool isDelimiter = code != lcEnd && IsDelimiter(FSt, previous, adjacent, split);

    // A set-delimiter statement: the lexems after its keyword and a blank are the new delimiter
    // until the current one ends it. Comments are no part of it.
    if ((FDelimiterState == dsDelimiter || FDelimiterState == dsBlank) && code != lcBlank) FDelimiterState = dsValue;
    if (FDelimiterState == dsValue) {
      if (isDelimiter) {
        FDelimiterState = dsSet;
        if (newDelimiter.empty()) {
          newDelimiter = FCurrDelimiter;
        } else if (split && !newDelimiter.empty() && newDelimiter.back() == FCurrDelimiter[0]) {
          newDelimiter.pop_back();
        }
      } else if (code != lcBlank && code != lcComment && code != lcEnd) {
        newDelimiter += FSt;
      } else if (code != lcComment && IsBlankEndsDelimeter()) {
        FDelimiterState = dsSet;
      }
    } else if (FDelimiterState == dsDelimiter && code == lcBlank) {
      FDelimiterState = dsBlank;
    }

    bool ends = FDelimiterState == dsSet || code == lcEnd || GetReady(code);
    if (!ends && code != lcString && isDelimiter && !IsSpecificSQL(statementType)) ends = true;
    if (!ends && code > 0 && FSt == u"/" && FCurrDelimiter == owner.FDelimiter) {
      if (!SlashIsDelimiter()) lineStart = FParser->PrevCol() == 0;
      if (lineStart) {
        String ahead;
        const Integer next = FParser->GetNext(ahead);
        if (next == lcEnd || (next == lcBlank && (ahead.find(u'\r') != String::npos || ahead.find(u'\n') != String::npos))) {
          ends = true;
        } else {
          FParser->Back();
        }
      }
    }

    if (ends) {
      String text = FSQL->ToString();
      if (code != lcEnd && split && !text.empty() && text.back() == FCurrDelimiter[0]) {
        const Integer cut = FCurrDelimiterLength - 1;
        text.resize(text.size() - static_cast<std::size_t>(cut));
        owner.FEndPos -= cut;
        owner.FEndOffset -= cut;
      }
      bool handled = false;
      if (!Trim(text).empty() || GetReady(code)) {
        omit = omit || FDelimiterState == dsSet;
        if (FDelimiterState == dsSet) SetCurrDelimiter(newDelimiter);
        bool breakExec = false;
        ExecuteStatement(text, statementType, omit, breakExec, nullptr);
        handled = true;
        result = !breakExec;
      }
      // The run may have broken off meanwhile and freed the scanner.
      if (FParser) {
        owner.FStmtOffset = FParser->CurrPos();
        startHere();
      }
      if (handled || code == lcEnd || !FParser) break;
      // An empty statement runs nothing; what it held (the first half of a split delimiter)
      // is no part of the next one, and the delimiter that ended it is no first half of
      // another.
      FSQL->SetActualLength(0);
      code = lcBlank;
      continue;
    }

    CheckLexem(code, statementType, omit);
    if (code == lcBlank && FSQL->GetLength() == 0) {
      owner.FStmtOffset += FSt.Length();
      startHere();
    } else {
      FSQL->Append(FSt);
      owner.FEndPos = FParser->CurrPos() - 1;
      owner.FEndLine = FParser->CurrLine();
      owner.FEndOffset = FParser->CurrCol() - 1;
    }
  }
  if (!result) FreeParser();
  return result;
}

bool TKyScriptProcessor::WalkStatements() {
  TKyScript& owner = *FOwner;
  TKyStatements* list = owner.FStatements;
  if (list->GetCount() > 0 && FCurrentStatementIdx == -1) FCurrentStatementIdx = 0;
  if (FCurrentStatementIdx < 0 || FCurrentStatementIdx >= list->GetCount()) {
    FCurrentStatementIdx = -1;
    return false;
  }
  TKyStatement* statement = list->GetItem(FCurrentStatementIdx++);
  // The statement's own positions, so that an error names where it stands in the text.
  owner.FStartPos = owner.FStmtOffset = statement->FStartPos;
  owner.FEndPos = statement->FEndPos;
  owner.FStartLine = statement->FStartLine;
  owner.FEndLine = statement->FEndLine;
  owner.FStartOffset = statement->FStartOffset;
  owner.FEndOffset = statement->FEndOffset;
  ++owner.FStatementsInUse;
  auto done = Finally([&owner] { owner.ReleaseStatementsUse(); });
  bool breakExec = false;
  ExecuteStatement(statement->GetSQL(), statement->FStatementType, statement->FOmit, breakExec,
                   statement->GetParams());
  return !breakExec;
}

void TKyScriptProcessor::BreakExec() { FreeParser(); }

// ---- One statement ----

void TKyScriptProcessor::ExecuteStatement(const String& sql, Integer statementType, bool& omit, bool& breakExec,
                                          TKyParams* params) {
  breakExec = false;
  TKyScript& owner = *FOwner;
  if (FStatementsPopulating) {
    CreateStatement(statementType, omit, owner.FStartPos, owner.FEndPos, owner.FStartLine, owner.FEndLine,
                    owner.FStartOffset, owner.FEndOffset);
    return;
  }
  if (sql.empty()) return;
  String text = sql;
  owner.FMacros->Expand(text);
  if (owner.FBeforeExecute) owner.FBeforeExecute(&owner, text, omit);
  owner.FStatementFailed = false;
  // A client statement that fails is a failed statement: OnError decides.
  try {
    DoBeforeStatementExecute(text, statementType, omit);
  } catch (Exception& e) {
    owner.HandleStatementError(e, text, breakExec);
    return;
  }
  if (omit) return;
  try {
    if (owner.FUseOptimization && owner.FAllowOptimization) {
      if (!CanOptimize(text, statementType)) owner.Flush(breakExec);
      if (owner.FBuffer->GetLength() > 0) {
        owner.FBuffer->Append(owner.FDelimiter);
        owner.FBuffer->Append(u"\r\n");
      } else {
        owner.FBufferStmtOffset = owner.FStmtOffset;
        owner.FBufferStartLine = owner.FStartLine;
        owner.FBufferStartOffset = owner.FStartOffset;
      }
      owner.FBuffer->Append(text);
    } else {
      owner.InternalExecute(text, breakExec, params);
    }
  } catch (...) {
    owner.FStatementFailed = true;
    // The statement's own error goes on, whatever the after-step meets.
    try {
      DoAfterStatementExecute(text, statementType);
    } catch (...) {
    }
    throw;
  }
  try {
    DoAfterStatementExecute(text, statementType);
  } catch (Exception& e) {
    owner.HandleStatementError(e, text, breakExec);
  }
  if (owner.FAfterExecute) owner.FAfterExecute(&owner, text);
}

void TKyScriptProcessor::CreateStatement(Integer statementType, bool omit, Int64 startPos, Int64 endPos,
                                         Int64 startLine, Int64 endLine, Int64 startOffset, Int64 endOffset) {
  auto* statement = static_cast<TKyStatement*>(FOwner->FStatements->Add());
  statement->FStatementType = statementType;
  statement->FOmit = omit;
  statement->FStartPos = static_cast<Integer>(startPos);
  statement->FEndPos = static_cast<Integer>(endPos);
  statement->FStartLine = static_cast<Integer>(startLine);
  statement->FEndLine = static_cast<Integer>(endLine);
  statement->FStartOffset = static_cast<Integer>(startOffset);
  statement->FEndOffset = static_cast<Integer>(endOffset);
}

// ---- The core's rules ----

void TKyScriptProcessor::Reset() {}

void TKyScriptProcessor::CheckLexem(Integer code, Integer& statementType, bool&) {
  if (code == lcComment) {
    if (statementType == 0) statementType = sstComment;
  } else if (code != lcBlank && (statementType == 0 || statementType == sstComment)) {
    statementType = sstStatement;
  }
}

bool TKyScriptProcessor::GetReady(Integer) { return false; }

bool TKyScriptProcessor::IsSpecificSQL(Integer statementType) { return statementType == sstSpecificFlag; }

bool TKyScriptProcessor::CanOptimize(const String& sql, Integer) {
  return FOwner->FBuffer->GetLength() + sql.Length() < 65535;
}

bool TKyScriptProcessor::IsBlankEndsDelimeter() { return false; }

bool TKyScriptProcessor::SlashIsDelimiter() { return false; }

void TKyScriptProcessor::DoBeforeStatementExecute(String&, Integer statementType, bool& omit) {
  if (statementType == sstComment) omit = true;
}

void TKyScriptProcessor::DoAfterStatementExecute(String&, Integer) {}

void TKyScriptProcessor::SetProp(Integer prop, const Variant&) { NX_UNKNOWN_PROP(prop); }

void TKyScriptProcessor::GetProp(Integer prop, Variant&) { NX_UNKNOWN_PROP(prop); }
