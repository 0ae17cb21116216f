/*
 * Exercises a dataset's encryption settings against a scripted server: how they reach the engine's
 * record set, when changing them closes the dataset or is refused, and how EncryptDataSet rewrites
 * the rows inside a transaction. Tests that need rows script them under the dataset's own
 * statement, open it, and then judge the result from the engine pushes, the server's log and the
 * field assignments that an OnChange handler gathers. These records are shared by a whole test, so
 * they are cleared right before the call under examination.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "FormText.h"
#include "KyDataSetFixture.h"
#include "KyEncryption.h"

namespace {

// Stands in for the cryptography units' encryptor: its values "ENC:" + text decrypt to the text.
// Values it writes are real encrypted values under a fixed test password.
class TTestEncryptor : public TNxEncryptor {
  PL_CLASS(TTestEncryptor, TNxEncryptor)
public:
  explicit TTestEncryptor(TComponent* owner) : TNxEncryptor(owner) { SetPassword(u"test password"); }
};

// Decrypts in place, with length as both input and output. "ENC:Ann" comes in with length 7; its
// last three bytes move to the front and length becomes 3. Without the prefix, data and length
// stay as they were and the value is reported as ddtNonEncrypted.
void TestDecrypt(Pointer data, Word, Cardinal& length, TNxDecryptedDataType& result) {
  const std::string value(static_cast<const char*>(data), length);
  // Searching backwards from position 0 can match at the very start and nowhere else. A value
  // shorter than four bytes fails here too, so length - 4 below cannot drop under zero.
  if (value.rfind("ENC:", 0) != 0) {
    result = ddtNonEncrypted;
    return;
  }
  // Source and target overlap once the text behind the prefix is longer than four bytes, which
  // memmove permits and memcpy does not.
  std::memmove(data, static_cast<char*>(data) + 4, length - 4);
  length -= 4;
  result = ddtDecrypted;
}

// Ignores the encryptor it is given, so the password plays no part in these tests' decryption.
TDecryptionMethod BindTestDecryptor(TNxEncryptor*) { return TDecryptionMethod::Function(&TestDecrypt); }

// SetUp leaves DS closed, because a test has to script its answer and set the fields before
// opening: a changed field list is refused on an open dataset.
class KyEncryption : public KyDataSetTest {
protected:
  void SetUp() override {
    KyDataSetTest::SetUp();
    // The name becomes the prefix of the error texts compared below, as in "Crypt: Encryptor is
    // not defined".
    DS.SetName(u"Crypt");
    DS.SetConnection(&Conn);
    SetText(DS, kSQL);
    // The server answers no row counts: these tests look at the transaction, not the writes.
    DS.GetOptions()->FStrictUpdate = false;
  }
  void TearDown() override {
    // Closing comes first, while the encryptor and the connection, members of this fixture, still
    // exist.
    DS.Close();
    KyDataSetTest::TearDown();
  }

  // Three rows of (ID, NAME, CODE); CODE cannot be modified.
  void AnswerRows(const std::vector<Variant>& names = {u"Ann", u"Bob", u"Cid"}) {
    TScriptedAnswer answer;
    answer.Columns = {{u"ID", dtInt32}, {u"NAME", dtString, 20}, {u"CODE", dtInt32, 0, 0, 0, true}};
    Integer id = 0;
    for (const Variant& name : names) {
      // IDs count from 1 and CODE is ten times the ID, so the second name gets ID 2 and CODE 20. A
      // Null() in names gives a row whose NAME is null.
      ++id;
      answer.Rows.push_back({Variant(id), name, Variant(id * 10)});
    }
    Server.Answer(kSQL, answer);
  }
  void OpenEncrypted() {
    AnswerRows();
    E->SetEncryptor(&Encryptor);
    E->SetFields(u"NAME");
    DS.Open();
  }
  // Every assignment to a field during the run, as "<id>.<field>".
  void RecordAssignments() {
    // Walks the field list as it is at this moment, so it is called after the dataset has been
    // opened.
    for (Integer i = 0; i < DS.GetFields()->GetCount(); ++i)
      DS.GetFields()->GetFields(i)->SetOnChange(TFieldNotifyEvent::Bind(this, &KyEncryption::Assigned));
  }
  // Takes the ID from the current record, so NAME assigned on the second row adds "2.NAME". It
  // also expects FUpdateAllFields to be on, which holds during EncryptDataSet; any other
  // assignment made while this handler is bound would fail the test.
  void Assigned(TField* field) {
    Assignments.push_back(DS.FieldByName(u"ID")->GetAsString() + u"." + field->GetFieldName());
    EXPECT_TRUE(DS.GetOptions()->FUpdateAllFields) << "every field goes into each UPDATE";
  }
public:
  // Lets one post through and throws in the next, so a rewrite breaks off with one row already
  // posted. Posts has to be set back to 0 before another run.
  void RefuseSecondPost(TDataSet*) {
    if (++Posts == 2) throw Exception(u"post refused");
  }

protected:
  // The server's transaction steps.
  std::vector<String> TransactionLog() const {
    // Entries beginning with "execute " are statements and are dropped; the remaining ones, such
    // as "start" and "commit", keep their order.
    std::vector<String> steps;
    for (const String& entry : Server.Log)
      if (entry.rfind(u"execute ", 0) != 0) steps.push_back(entry);
    return steps;
  }

  static inline const String kSQL = u"SELECT ID, NAME, CODE FROM PEOPLE";
  TDataSetConnection Conn;
  TScriptedDataSet DS;
  // Taken from DS, so it must stay declared after it: members are initialized in the order of
  // their declaration.
  TKyEncryption* E = DS.GetEncryption();
  // Destroyed before DS, being declared later. The dataset may still refer to it then and has to
  // let go of it by itself.
  TTestEncryptor Encryptor{nullptr};
  std::vector<String> Assignments;
  Integer Posts = 0;
};

TEST_F(KyEncryption, SettingsReachTheRecordSet) {
  DS.CheckIRecordSet();
  // The record set was bound just above. Clearing what that pushed leaves the one push of
  // SetFields to compare.
  EnginePushes().clear();
  E->SetFields(u"NAME;CODE");
  EXPECT_EQ(EnginePushes(), std::vector<String>{u"rs 42=NAME;CODE"});
  E->SetEncryptor(&Encryptor);
  EXPECT_EQ(DS.GetIRecordSet()->GetEncryptor(), &Encryptor);

  // A record set bound later gets both.
  DS.FreeIRecordSet();
  EnginePushes().clear();
  DS.CheckIRecordSet();
  // Binding a record set can push other settings as well, so the entry is searched for instead of
  // comparing the whole list.
  EXPECT_NE(std::find(EnginePushes().begin(), EnginePushes().end(), u"rs 42=NAME;CODE"), EnginePushes().end());
  EXPECT_EQ(DS.GetIRecordSet()->GetEncryptor(), &Encryptor);

  // Copies and form files carry them.
  TCustomKyDataSet copy;
  copy.Assign(&DS);
  EXPECT_EQ(copy.GetEncryption()->GetEncryptor(), &Encryptor);
  EXPECT_EQ(copy.GetEncryption()->GetFields(), u"NAME;CODE");
  const std::string form = SaveForm(&DS);
  EXPECT_NE(form.find("Encryption.Fields = 'NAME;CODE'"), std::string::npos) << form;
  TCustomKyDataSet loaded;
  LoadForm(form, &loaded);
  EXPECT_EQ(loaded.GetEncryption()->GetFields(), u"NAME;CODE");
}

TEST_F(KyEncryption, AnOpenDataSetRefusesNewFieldsAndClosesForANewEncryptor) {
  AnswerRows();
  DS.Open();
  E->SetFields(String());
  EXPECT_TRUE(DS.GetActive()) << "the same text again does nothing";
  EXPECT_EQ(MessageOf([&] { E->SetFields(u"NAME"); }), u"Crypt: Cannot perform this operation on an open dataset");
  EXPECT_TRUE(E->GetFields().empty());

  // Prepared as well as open, so that the checks below show the new encryptor undoing both.
  DS.Prepare();
  E->SetEncryptor(&Encryptor);
  EXPECT_FALSE(DS.GetActive());
  EXPECT_FALSE(DS.GetPrepared());
  DS.Open();
  E->SetEncryptor(&Encryptor);
  EXPECT_TRUE(DS.GetActive()) << "the same encryptor again does nothing";

  // A destroyed encryptor is dropped by the dataset and its record set.
  {
    // Goes out of scope while still set, so the pointers read after the block must already have
    // been reset by its destructor's notice.
    TTestEncryptor second(nullptr);
    E->SetEncryptor(&second);
    EXPECT_EQ(DS.GetIRecordSet()->GetEncryptor(), &second);
  }
  EXPECT_EQ(E->GetEncryptor(), nullptr);
  EXPECT_EQ(DS.GetIRecordSet()->GetEncryptor(), nullptr);
  auto* third = new TTestEncryptor(nullptr);
  E->SetEncryptor(third);
  E->SetEncryptor(nullptr);
  third->Free();  // the dataset no longer follows an encryptor it let go
  EXPECT_EQ(E->GetEncryptor(), nullptr);
}

TEST_F(KyEncryption, IsFieldEncryptedAsksTheCurrentRecord) {
  EXPECT_FALSE(E->IsFieldEncrypted(u"NAME")) << "no record set yet";
  // A static hook shared by the whole program. It is set for the opening and cleared right after
  // it, or later tests would bind the test decryptor too.
  TNxEncryptorUtils::DecryptorBinder = &BindTestDecryptor;
  AnswerRows({u"ENC:Ann", Null(), u"ENC:Cid"});
  E->SetEncryptor(&Encryptor);
  E->SetFields(u"NAME");
  DS.Open();
  TNxEncryptorUtils::DecryptorBinder = nullptr;
  EXPECT_EQ(DS.FieldByName(u"NAME")->GetAsString(), u"Ann");
  EXPECT_TRUE(E->IsFieldEncrypted(u"NAME"));
  // Fields are numbered from 1 here: 2 is NAME, 1 is ID, and 9 lies beyond the three columns.
  EXPECT_TRUE(E->IsFieldEncrypted(2));
  EXPECT_FALSE(E->IsFieldEncrypted(u"ID"));
  EXPECT_FALSE(E->IsFieldEncrypted(1));
  EXPECT_FALSE(E->IsFieldEncrypted(9)) << "no field of that number";
  EXPECT_FALSE(E->IsFieldEncrypted(u"NOPE"));
  DS.Next();
  EXPECT_FALSE(E->IsFieldEncrypted(u"NAME")) << "a null is not encrypted";
  DS.Close();
  EXPECT_FALSE(E->IsFieldEncrypted(u"NAME")) << "no current record";
}

TEST_F(KyEncryption, EncryptDataSetChecksBeforeItChangesAnything) {
  EXPECT_EQ(MessageOf([&] { E->EncryptDataSet(false); }), u"Crypt: Cannot perform this operation on a closed dataset");
  AnswerRows();
  // With cached updates a posted change stays in the dataset, which the "pending updates" case
  // needs.
  DS.SetCachedUpdates(true);
  DS.Open();
  struct Case {
    const char* name;
    std::function<void()> arrange;
    String message;
  };
  // The cases run in this order on one dataset, each arrange starting from the state the previous
  // one left: the second cancels the first one's edit, the third discards the pending update, and
  // the fourth supplies the encryptor. Reordering them would change which message comes up.
  const Case cases[] = {
      {"edit state", [&] { DS.Edit(); }, u"Crypt: DataSet must be in the dsBrowse state"},
      {"pending updates",
       [&] {
         DS.Cancel();
         DS.Edit();
         DS.FieldByName(u"NAME")->SetAsString(u"Ann2");
         DS.Post();
       },
       u"Crypt: DataSet must not have pending updates"},
      {"no encryptor", [&] { DS.CancelUpdates(); }, u"Crypt: Encryptor is not defined"},
      {"no fields",
       [&] {
         E->SetEncryptor(&Encryptor);
         DS.Open();
       },
       u"Crypt: Fields for encryption are not defined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    Server.Log.clear();
    EXPECT_EQ(MessageOf([&] { E->EncryptDataSet(true); }), c.message);
    EXPECT_TRUE(Server.Log.empty()) << "no transaction was started";
    EXPECT_FALSE(DS.GetOptions()->FUpdateAllFields);
  }
  EXPECT_EQ(DS.FieldByName(u"NAME")->GetAsString(), u"Ann");
}

TEST_F(KyEncryption, EncryptDataSetRewritesEveryRowInATransactionOfItsOwn) {
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached updates" : "direct");
    DS.Close();
    DS.SetCachedUpdates(cached);
    OpenEncrypted();
    RecordAssignments();
    // Starts from row 2, so that returning to the starting record can be told from stopping at the
    // first or last row.
    DS.Next();
    Assignments.clear();
    Server.Log.clear();
    E->EncryptDataSet(false);
    // CODE cannot be modified: it is left as it is.
    EXPECT_EQ(Assignments, (std::vector<String>{u"1.ID", u"1.NAME", u"2.ID", u"2.NAME", u"3.ID", u"3.NAME"}));
    EXPECT_EQ(TransactionLog(), (std::vector<String>{u"start", u"commit"}));
    EXPECT_EQ(DS.FieldByName(u"ID")->GetAsInteger(), 2) << "back on the record it started from";
    EXPECT_FALSE(DS.GetOptions()->FUpdateAllFields);
    EXPECT_FALSE(DS.ControlsDisabled());
    EXPECT_FALSE(DS.GetUpdatesPending());
    EXPECT_EQ(DS.GetState(), dsBrowse);
    E->SetEncryptor(nullptr);
  }
}

TEST_F(KyEncryption, EncryptDataSetCommitsTheCallersTransactionOnlyWhenForced) {
  OpenEncrypted();
  TKyTransaction* transaction = DS.UsedUpdateTransaction();
  transaction->StartTransaction();
  Server.Log.clear();
  E->EncryptDataSet(false);
  EXPECT_TRUE(TransactionLog().empty()) << "the caller commits";
  EXPECT_TRUE(transaction->GetActive());
  // Forced, the rewrite commits a transaction it did not start: the log shows a commit without a
  // start.
  E->EncryptDataSet(true);
  EXPECT_EQ(TransactionLog(), std::vector<String>{u"commit"});
  EXPECT_FALSE(transaction->GetActive());
}

TEST_F(KyEncryption, EncryptDataSetCommitsRetainingOnAConnectionWithSeveralTransactions) {
  TDataSetConnection multi(nullptr, true);
  TFixtureTransaction transaction(nullptr);
  transaction.SetDefaultConnection(&multi);
  DS.SetConnection(&multi);
  DS.SetTransaction(&transaction);
  // With auto-commit each rewritten row would commit on its own.
  DS.SetAutoCommit(false);
  OpenEncrypted();
  Server.Log.clear();
  E->EncryptDataSet(true);
  EXPECT_EQ(TransactionLog(), std::vector<String>{u"commit retaining"});
  EXPECT_TRUE(DS.GetActive()) << "a retaining commit keeps the dataset open";
  // The connection and the transaction are locals that die before the fixture's DS, so the dataset
  // is closed and detached while both exist.
  DS.Close();
  DS.SetConnection(nullptr);
}

TEST_F(KyEncryption, AFailedRewriteRollsBackOnlyWhatItStarted) {
  for (const bool callers : {false, true}) {
    SCOPED_TRACE(callers ? "the caller's transaction" : "its own transaction");
    DS.Close();
    DS.SetCachedUpdates(true);
    OpenEncrypted();
    TKyTransaction* transaction = DS.UsedUpdateTransaction();
    if (callers) transaction->StartTransaction();
    // Row 3 is the starting record, while the refused post happens on row 2; ending on ID 3
    // therefore shows a real return.
    DS.Last();
    Posts = 0;
    DS.SetBeforePost(TDataSetNotifyEvent::Bind(this, &KyEncryption::RefuseSecondPost));
    Server.Log.clear();
    EXPECT_EQ(MessageOf([&] { E->EncryptDataSet(true); }), u"post refused");
    DS.SetBeforePost({});
    if (callers) {
      EXPECT_TRUE(TransactionLog().empty()) << "earlier work of the caller stays in its transaction";
      EXPECT_TRUE(transaction->GetActive());
      // The failed rewrite left this transaction active, so the test ends it before the next
      // round.
      transaction->Rollback();
    } else {
      EXPECT_EQ(TransactionLog(), (std::vector<String>{u"start", u"rollback"}));
    }
    EXPECT_FALSE(DS.GetUpdatesPending()) << "the cached changes are cancelled";
    EXPECT_EQ(DS.GetState(), dsBrowse);
    EXPECT_EQ(DS.FieldByName(u"ID")->GetAsInteger(), 3) << "back on the record it started from";
    EXPECT_FALSE(DS.GetOptions()->FUpdateAllFields);
    EXPECT_FALSE(DS.ControlsDisabled());
    E->SetEncryptor(nullptr);
  }
}

}  // namespace
