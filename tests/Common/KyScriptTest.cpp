// The core's script over the scripted engine: how the splitter cuts a text (delimiters, literals,
// comments, the slash rule, two-character delimiters, positions), what runs and what is skipped,
// the error actions and the message a failure leaves the run with, blocks of statements, the
// statement list, streams with and without byte-order marks, and macros.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ExceptionMessage.h"
#include "FormText.h"
#include "KyScriptFixture.h"
#include "NxCLRClasses.h"
#include "PlFinally.h"
#include "PlStrUtils.h"

namespace {

TScriptedAnswer RowsAffected(Integer rows) {
  TScriptedAnswer answer;
  answer.RowsAffected = rows;
  return answer;
}

// One row of the table: the text is split with the given delimiter, and the statements are
// compared with the server's log in order.
struct TSplitCase {
  const char16_t* Name;
  const char16_t* Delimiter;
  const char16_t* Text;
  std::vector<String> Statements;  // as the server is sent them (trimmed by the command)
};

TEST_F(KyScriptTest, SplitsTheTextIntoTheStatementsTheServerIsSent) {
  // In A!!!B the first two marks end A and the third opens the next statement, giving !B; the four
  // marks after C are two delimiters with nothing between. With GO, the G that ends BIG must not
  // be taken for the delimiter's first half. A slash ends a statement only when it stands alone in
  // column 0.
  const TSplitCase cases[] = {
      {u"two statements", u";", u"INSERT 1; INSERT 2;", {u"INSERT 1", u"INSERT 2"}},
      {u"two delimiters in a row run nothing between", u";", u"A;;  ;B", {u"A", u"B"}},
      {u"the last statement needs no delimiter", u";", u"A;\nB\n", {u"A", u"B"}},
      {u"trailing blanks", u";", u"A;  \r\n \t", {u"A"}},
      {u"a delimiter inside a string literal", u";", u"SELECT ';' FROM T; B", {u"SELECT ';' FROM T", u"B"}},
      {u"a delimiter inside comments", u";", u"A /* ; */ -- ;\n; B", {u"A /* ; */ -- ;", u"B"}},
      {u"a comment in front belongs to the statement", u";", u"/* c */ A;", {u"/* c */ A"}},
      {u"a comment-only piece is not sent", u";", u"A; -- the end", {u"A"}},
      {u"a quoted identifier holding the delimiter", u";", u"SELECT \"a;b\" FROM T;", {u"SELECT \"a;b\" FROM T"}},
      {u"a slash line ends a statement", u";", u"SELECT 1\n/\nSELECT 2\n/", {u"SELECT 1", u"SELECT 2"}},
      {u"a slash at the end of the text", u";", u"SELECT 1\r\n/", {u"SELECT 1"}},
      {u"a slash between operands stays", u";", u"SELECT 4 / 2 FROM T", {u"SELECT 4 / 2 FROM T"}},
      {u"a slash not in column 0 stays", u";", u"SELECT 1\n /\nSELECT 2", {u"SELECT 1\n /\nSELECT 2"}},
      {u"a slash at a line start followed by more stays", u";", u"SELECT 8\n/ 2 FROM T", {u"SELECT 8\n/ 2 FROM T"}},
      {u"a two-character delimiter read as two lexems", u"!!", u"A!!B !!C", {u"A", u"B", u"C"}},
      {u"the first half of a two-character delimiter alone stays", u"!!", u"A ! B!!", {u"A ! B"}},
      {u"a two-character delimiter counts each character once", u"!!", u"A!!!B!!C!!!!D", {u"A", u"!B", u"C", u"D"}},
      {u"a two-character word delimiter keeps a last letter like its first", u"GO",
       u"DROP TABLE BIG\nGO\nSELECT 1\nGO", {u"DROP TABLE BIG", u"SELECT 1"}},
  };
  for (const TSplitCase& c : cases) {
    SCOPED_TRACE(String(c.Name).ToUtf8());
    // Script and server serve all the rows, so the log is emptied first; otherwise a row would
    // also see the statements of the rows before it.
    Server.Log.clear();
    Script.SetDelimiter(c.Delimiter);
    Run(c.Text);
    EXPECT_EQ(Executed(), c.Statements);
  }
}

// Positions, lines and offsets count from zero, and the ends are inclusive: a one-character
// statement has equal start and end. Offsets count within the line, positions within the whole
// text.
struct TPositions {
  String SQL;
  Integer StartPos, EndPos, StartLine, EndLine, StartOffset, EndOffset;
  Integer Type;
};

TEST_F(KyScriptTest, TheStatementListHoldsEachStatementWithItsPositions) {
  // A line break counts as one position, although GetSQL gives it back as CR LF. The first line
  // takes 0 to 4, so B stands at 5 + 2 = 7 and C at 9; the third line begins at 12, where the
  // comment opens the last statement, and E stands at 24.
  SetText(u"  A;\n  B C;\n/* x */\nD\n  E");
  const TPositions expected[] = {
      {u"A", 2, 2, 0, 0, 2, 2, sstStatement},
      {u"B C", 7, 9, 1, 1, 2, 4, sstStatement},
      {u"/* x */\r\nD\r\n  E", 12, 24, 2, 4, 0, 2, sstStatement},
  };
  // Makes sure the connection is closed beforehand, so that the check after GetStatements shows
  // whether splitting opened it.
  Connection.Disconnect();
  TKyStatements* statements = Script.GetStatements();
  // Splitting needs no connection and runs nothing.
  EXPECT_FALSE(Connection.GetConnected());
  EXPECT_TRUE(Executed().empty());
  ASSERT_EQ(statements->GetCount(), 3);
  for (Integer i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    TKyStatement* s = statements->GetItem(i);
    const TPositions& e = expected[i];
    EXPECT_EQ(s->GetSQL(), e.SQL);
    EXPECT_EQ(s->GetStartPos(), e.StartPos);
    EXPECT_EQ(s->GetEndPos(), e.EndPos);
    EXPECT_EQ(s->GetStartLine(), e.StartLine);
    EXPECT_EQ(s->GetEndLine(), e.EndLine);
    EXPECT_EQ(s->GetStartOffset(), e.StartOffset);
    EXPECT_EQ(s->GetEndOffset(), e.EndOffset);
    EXPECT_EQ(s->GetStatementType(), e.Type);
  }

  // Run from the list: each with its own Omit flag and parameters.
  statements->GetItem(1)->SetOmit(true);
  // The new text drops the list together with the Omit flag just set, which is why the list is
  // fetched and the flag set again.
  SetText(u"INSERT :A; SKIP ME; INSERT :B");
  statements = Script.GetStatements();
  ASSERT_EQ(statements->GetCount(), 3);
  statements->GetItem(1)->SetOmit(true);
  // Values are set on each statement's own parameters. The server is sent a question mark in place
  // of the name, so both inserts look the same in the log.
  statements->GetItem(0)->GetParams()->ParamByName(u"A")->SetAsInteger(7);
  statements->GetItem(2)->GetParams()->ParamByName(u"B")->SetAsInteger(8);
  Script.Execute();
  EXPECT_EQ(Executed(), (std::vector<String>{u"INSERT ?", u"INSERT ?"}));
  // After the run the script's own parameters are those of the last statement run: B alone, not A
  // and B.
  ASSERT_EQ(Script.GetParams()->GetCount(), 1);
  EXPECT_EQ(Script.GetParams()->ParamByName(u"B")->GetAsInteger(), 8);
  // A text change drops the list.
  SetText(u"X");
  EXPECT_EQ(Script.GetStatements()->GetCount(), 1);
}

TEST_F(KyScriptTest, ExecuteConnectsRunsAndCountsTheRowsAffected) {
  // Each answer belongs to one statement's text, and the script adds them up: 2 + 3 = 5.
  Server.Answer(u"UPDATE A", RowsAffected(2));
  Server.Answer(u"UPDATE B", RowsAffected(3));
  Run(u"UPDATE A;\nUPDATE B");
  EXPECT_EQ(Executed(), (std::vector<String>{u"UPDATE A", u"UPDATE B"}));
  EXPECT_EQ(Script.GetRowsAffected(), 5);
  // ExecuteNext runs one statement at a time on a usable connection.
  Connection.Connect();
  Server.Log.clear();
  SetText(u"UPDATE A; UPDATE B");
  // True means that a statement was run. The third call finds the text used up, returns false and
  // sends nothing, so the log stays at two entries.
  EXPECT_TRUE(Script.ExecuteNext());
  EXPECT_EQ(Executed(), std::vector<String>{u"UPDATE A"});
  EXPECT_TRUE(Script.ExecuteNext());
  EXPECT_FALSE(Script.ExecuteNext());
  EXPECT_EQ(Executed().size(), 2u);
  // Without a connection nothing runs.
  Script.SetConnection(nullptr);
  EXPECT_EQ(MessageOf([&] { Script.Execute(); }), SConnectionNotDefined);
}

TEST_F(KyScriptTest, BeforeExecuteSkipsOrRewritesAndAfterExecuteSeesWhatRan) {
  std::vector<String> after;
  struct THandlers {
    std::vector<String>* After;
    // Both the text and the flag are references: what the handler writes into them decides what is
    // sent and whether it is sent at all.
    void Before(TObject*, String& sql, bool& omit) {
      if (sql == u"SKIP") omit = true;
      if (sql == u"OLD") sql = u"NEW";
    }
    void After_(TObject*, const String& sql) { After->push_back(sql); }
  } handlers{&after};
  // The events keep the address of the local handlers object, so the script must not run again
  // once it is gone.
  Script.SetBeforeExecute(TBeforeStatementExecuteEvent::Bind(&handlers, &THandlers::Before));
  Script.SetAfterExecute(TAfterStatementExecuteEvent::Bind(&handlers, &THandlers::After_));
  Run(u"A;SKIP;OLD");
  EXPECT_EQ(Executed(), (std::vector<String>{u"A", u"NEW"}));
  // The omitted statement does not get here, and the rewritten one arrives as NEW, the text the
  // server was sent.
  EXPECT_EQ(after, (std::vector<String>{u"A", u"NEW"}));
}

// Answers each error with one fixed action and notes the statement with the message it was shown.
// That message is the server's alone; the place in the script is added only to the exception that
// leaves the run.
struct TErrorHandler {
  TErrorAction Action = eaException;
  std::vector<String> Seen;
  void OnError(TObject*, Exception* e, const String& sql, TErrorAction& action) {
    Seen.push_back(sql + u": " + e->GetMessage());
    action = Action;
  }
};

TEST_F(KyScriptTest, ErrorActionsDecideWhatFollowsAFailedStatement) {
  const String text = u"INSERT 1;\n  BAD STATEMENT;\nINSERT 3";
  struct TCase {
    const char16_t* Name;
    bool Handler;
    TErrorAction Action;
    bool Raises;
    std::vector<String> Executed;
    Integer Rows;
  };
  // Only statements that succeeded count as rows: 1 when the run ends at the failure, 2 when it
  // goes on to INSERT 3. Abort ends the run as early as fail does, but raises nothing.
  const TCase cases[] = {
      {u"no handler", false, eaException, true, {u"INSERT 1", u"BAD STATEMENT"}, 1},
      {u"fail", true, eaFail, true, {u"INSERT 1", u"BAD STATEMENT"}, 1},
      {u"abort", true, eaAbort, false, {u"INSERT 1", u"BAD STATEMENT"}, 1},
      {u"continue", true, eaContinue, false, {u"INSERT 1", u"BAD STATEMENT", u"INSERT 3"}, 2},
  };
  Server.Answer(u"INSERT 1", RowsAffected(1));
  Server.Answer(u"INSERT 3", RowsAffected(1));
  for (const TCase& c : cases) {
    SCOPED_TRACE(String(c.Name).ToUtf8());
    Server.Log.clear();
    Server.FailExecute(u"BAD STATEMENT", {.Message = u"Token unknown"});
    TErrorHandler handler{c.Action, {}};
    // The handler lives for one turn of the loop, so each turn binds its own or clears the event;
    // the script would otherwise call an object that no longer exists.
    Script.SetOnError(c.Handler ? TOnErrorEvent::Bind(&handler, &TErrorHandler::OnError) : TOnErrorEvent());
    SetText(text);
    const String message = MessageOf([&] { Script.Execute(); });
    if (c.Raises) {
      // The server's error, then where the statement stands and the statement itself.
      EXPECT_EQ(message, u"Token unknown\r\nThe script's statement at line 2, column 3 failed:\r\nBAD STATEMENT");
    } else {
      EXPECT_EQ(message, u"no exception");
    }
    EXPECT_EQ(Executed(), c.Executed);
    EXPECT_EQ(Script.GetRowsAffected(), c.Rows);
    // Where the failing statement begins, until a later statement is collected.
    if (c.Action != eaContinue) {
      EXPECT_EQ(Script.GetErrorOffset(), 12);
    }
    if (c.Handler) {
      EXPECT_EQ(handler.Seen, std::vector<String>{u"BAD STATEMENT: Token unknown"});
    }
  }
  // The run gives its connection use back also when it fails.
  Server.FailExecute(u"BAD STATEMENT", {.Message = u"Token unknown"});
  // The last handler of the loop is gone, so the event is cleared before the script runs again.
  Script.SetOnError({});
  // In this mode the connection closes once nobody uses it any more. If the failed run kept its
  // use, the connection would still be open below.
  Connection.GetOptions()->SetDisconnectedMode(true);
  EXPECT_NE(MessageOf([&] { Script.Execute(); }), u"no exception");
  EXPECT_FALSE(Connection.GetConnected());
}

TEST_F(KyScriptTest, AnApplicationHandlerTakesTheDefaultActionsErrorsAndTheRunGoesOn) {
  struct THook {
    std::vector<String> Messages;
    void Handle(TObject*) {
      try {
        // Rethrows the exception being handled to get at its type and message. This works only
        // while the caller is inside its catch block; with no exception in flight, a bare throw
        // ends the program.
        throw;
      } catch (Exception& e) {
        Messages.push_back(e.GetMessage());
      }
    }
  } hook;
  ApplicationHandleException = TNotifyEvent::Bind(&hook, &THook::Handle);
  // The handler is process-wide and points to a local object, so it has to be reset however the
  // test ends. As a later local, the guard runs before hook is destroyed.
  auto restore = Finally([] { ApplicationHandleException = TNotifyEvent(); });
  Server.FailExecute(u"B", {.Message = u"broken"});
  Run(u"A;B;C");
  EXPECT_EQ(Executed(), (std::vector<String>{u"A", u"B", u"C"}));
  // The application's handler gets the server's plain message, without the statement's place in
  // the script.
  EXPECT_EQ(hook.Messages, std::vector<String>{u"broken"});
}

TEST_F(KyScriptTest, BlocksJoinStatementsBelowTheLimitAndAFailedBlockNamesItsStart) {
  Script.SetUseOptimization(true);
  const String big(30000, u'x');
  // The first block holds A, B and two big statements: 6 + 30000 + 2 + 30000 = 60008 characters. A
  // third one would bring it to 90010, so it is sent by itself.
  Run(u"A;B;\n" + big + u";" + big + u";" + big);
  // Joined by the delimiter and a line break (the command's lines break as the script's do).
  EXPECT_EQ(Executed(), (std::vector<String>{u"A;\nB;\n" + big + u";\n" + big, big}));

  Server.Log.clear();
  Server.FailExecute(String(), {.Message = u"block failed"}, 1);
  SetText(u"  C;\nD");
  EXPECT_EQ(MessageOf([&] { Script.Execute(); }),
            u"block failed\r\nThe script's statement at line 1, column 3 failed:\r\nC;\r\nD");
  EXPECT_EQ(Script.GetErrorOffset(), 2);
  // The failed block is not sent again by the next run.
  Server.Log.clear();
  // If the failed block were still held, C and D would be sent in front of E.
  Run(u"E");
  EXPECT_EQ(Executed(), std::vector<String>{u"E"});
}

// A stream's bytes: an optional byte-order mark, then the text in that encoding.
std::unique_ptr<TMemoryStream> StreamOf(const TBytes& mark, const TBytes& text, Integer leading = 0) {
  auto stream = std::make_unique<TMemoryStream>();
  // Filler in front of the mark: a reader that starts at the stream's beginning instead of its
  // position would find these characters in the first statement.
  const TBytes pad(static_cast<std::size_t>(leading), Byte('#'));
  if (!pad.empty()) stream->Write(pad.data(), Integer(pad.size()));
  if (!mark.empty()) stream->Write(mark.data(), Integer(mark.size()));
  stream->Write(text.data(), Integer(text.size()));
  // Writing leaves the position at the end, so it is set back to just behind the filler, where
  // reading has to begin.
  stream->SetPosition(leading);
  return stream;
}

TEST_F(KyScriptTest, AStreamIsReadInTheEncodingItsByteOrderMarkNames) {
  // The three characters take two, three and four bytes in UTF-8, and the last is a surrogate pair
  // in UTF-16, so a wrongly chosen encoding or a split pair would show in the log.
  const String text = u"INSERT '\u00e9\u20ac\U0001F600';SELECT 2";
  const TBytes utf8 = Encoding::UTF8()->GetBytes(text);
  const TBytes utf16 = Encoding::Unicode()->GetBytes(text);
  struct TCase {
    const char16_t* Name;
    TBytes Mark;
    TBytes Text;
    Integer Leading;
  };
  const TCase cases[] = {
      {u"UTF-8 mark", {0xEF, 0xBB, 0xBF}, utf8, 0},
      {u"UTF-16 LE mark", {0xFF, 0xFE}, utf16, 0},
      {u"no mark: the default encoding", {}, utf8, 0},
      {u"a mark read from where the stream stands", {0xFF, 0xFE}, utf16, 5},
      {u"no mark from where the stream stands", {}, utf8, 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(String(c.Name).ToUtf8());
    Server.Log.clear();
    auto stream = StreamOf(c.Mark, c.Text, c.Leading);
    Script.ExecuteStream(stream.get());
    EXPECT_EQ(Executed(), (std::vector<String>{u"INSERT '\u00e9\u20ac\U0001F600'", u"SELECT 2"}));
  }
  // A file, read as a stream.
  Server.Log.clear();
  // The process number in the name keeps test processes running at the same time from sharing the
  // file.
  const std::string file = "/tmp/fenwa-script-" + std::to_string(::getpid()) + ".sql";
  {
    static const char bytes[] = "\xEF\xBB\xBF" "SELECT 3;\nSELECT 4";
    std::FILE* f = std::fopen(file.c_str(), "wb");
    // One byte less than the array, so that the literal's closing zero does not become part of the
    // script.
    std::fwrite(bytes, 1, sizeof bytes - 1, f);
    std::fclose(f);
  }
  Script.ExecuteFile(String(file));
  std::remove(file.c_str());
  EXPECT_EQ(Executed(), (std::vector<String>{u"SELECT 3", u"SELECT 4"}));
  // EF BB without BF is no mark: the text's first character is kept.
  Server.Log.clear();
  // The third byte is S, not BF. What the two stray bytes decode to is left open; the check asks
  // only that SEL is complete at the end of the first statement.
  auto stream = StreamOf({}, TBytes{0xEF, 0xBB, 'S', 'E', 'L', ';', 'B'});
  Script.ExecuteStream(stream.get());
  ASSERT_EQ(Executed().size(), 2u);
  EXPECT_TRUE(Executed()[0].ends_with(u"SEL")) << Executed()[0].ToUtf8();
  EXPECT_EQ(Executed()[1], u"B");
}

TEST_F(KyScriptTest, MacrosOfTheScriptAreExpandedInEachStatement) {
  // The macro is replaced in both statements, but not inside the string literal, where &TBL stays
  // as written.
  SetText(u"SELECT * FROM &TBL; DELETE FROM &TBL WHERE X = '&TBL'");
  Script.MacroByName(u"TBL")->SetValue(u"ORDERS");
  Script.Execute();
  EXPECT_EQ(Executed(), (std::vector<String>{u"SELECT * FROM ORDERS", u"DELETE FROM ORDERS WHERE X = '&TBL'"}));
}

TEST_F(KyScriptTest, ATextChangedWhileRunningStopsTheRunWithoutHarm) {
  struct TChanger {
    TKyScript* Script;
    void After(TObject*, const String& sql) {
      // Changes the text from inside the run, just after B was sent: C must then not be sent, and
      // OTHER has to wait for the next Execute.
      if (sql == u"B") Script->GetSQL()->SetText(u"OTHER");
    }
  } changer{&Script};
  Script.SetAfterExecute(TAfterStatementExecuteEvent::Bind(&changer, &TChanger::After));
  Run(u"A;B;C");
  EXPECT_EQ(Executed(), (std::vector<String>{u"A", u"B"}));
  // Also while the statement list is walked.
  Server.Log.clear();
  SetText(u"A;B;C");
  // Builds the list first, so that Execute walks its items instead of splitting the text as it
  // goes.
  Script.GetStatements();
  Script.Execute();
  EXPECT_EQ(Executed(), (std::vector<String>{u"A", u"B"}));
  Server.Log.clear();
  Script.Execute();
  EXPECT_EQ(Executed(), std::vector<String>{u"OTHER"});
}

TEST_F(KyScriptTest, TheCoreAloneCannotSplit) {
  TKyScript core(nullptr);
  // With a connection and a text in place, the assertion below can come only from the base class
  // having no processor to split with.
  core.SetConnection(&Connection);
  core.GetSQL()->SetText(u"A");
  EXPECT_THROW(core.Execute(), EAssertionFailed);
  TKyScriptProcessor processor(&Script);
  // The base processor names no scanner; the fixture's processor overrides this method to supply
  // one.
  EXPECT_THROW(processor.GetParserClass(), EAssertionFailed);
  EXPECT_THROW(processor.SetProp(101, true), EAssertionFailed);
}

TEST_F(KyScriptTest, FormFilesKeepTheDelimiterAndTheMacros) {
  TFormRoot root(nullptr);
  root.SetName(u"Root");
  auto* script = new TTestScript(&root);
  script->SetName(u"Script1");
  // A delimiter that was not changed is left out of the form text; it is written only after
  // SetDelimiter below.
  EXPECT_EQ(SaveForm(&root).find("Delimiter"), std::string::npos);
  script->SetDelimiter(u"^");
  script->GetSQL()->SetText(u"SELECT &M FROM T");
  script->MacroByName(u"M")->SetValue(u"X");
  const std::string text = SaveForm(&root);
  EXPECT_NE(text.find("Delimiter = '^'"), std::string::npos) << text;
  EXPECT_NE(text.find("MacroData"), std::string::npos) << text;

  // LoadForm creates components from the class names in the text, so the class has to be
  // registered first. The guard takes it out again even when an ASSERT leaves the test early.
  RegisterClass(TTestScript::ClassInfo());
  auto unregister = Finally([] { UnRegisterClass(TTestScript::ClassInfo()); });
  TFormRoot copy(nullptr);
  LoadForm(text, &copy);
  auto* read = dynamic_cast<TTestScript*>(copy.FindComponent(u"Script1"));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetDelimiter(), u"^");
  EXPECT_EQ(read->MacroByName(u"M")->GetValue(), u"X");

  TTestScript assigned(nullptr);
  // Assign must carry over the same things as the form text does: the delimiter, the statements
  // and the macro's value.
  assigned.Assign(script);
  EXPECT_EQ(assigned.GetDelimiter(), u"^");
  EXPECT_EQ(assigned.GetSQL()->GetText(), script->GetSQL()->GetText());
  EXPECT_EQ(assigned.MacroByName(u"M")->GetValue(), u"X");
}

}  // namespace
