// The edition's SQL monitor with its debug option opens the Qt debug window before a statement
// runs: the edition's caption and type names, passwords masked.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>

#include "FenwaQt.h"
#include "MorSQLMonitor.h"
#include "QtTestApp.h"
#include "RegistryFolder.h"

namespace {

// Registers a callback for the next modal window, passes a TMorSQL and two parameters straight to
// the monitor's SQLExecute hook, then compares the caption and memo text the callback copied out.
// The callback has to be registered before the hook call, and it ends the modal window itself by
// clicking CloseButton.
TEST(MorSQLMonitorWindow, TheDebugOptionShowsTheStatementBeforeItRuns) {
  TRegistryFolder store(true);
  TMorSQLMonitor monitor(nullptr);
  monitor.SetOptions({moDialog});
  monitor.SetActive(true);
  TComponent form1(nullptr);
  form1.SetName(u"Form1");
  auto* sql = new TMorSQL(&form1);
  sql->SetName(u"Sql1");
  TKyParams params(nullptr, TClassRef<TCollectionItem>::Of<TMorParam>());
  params.CreateParam(ftString, u"NAME", ptInput)->SetAsString(u"Alice");
  params.CreateParam(ftString, u"SECRET", ptInput)->SetAsString(u"wonderland");

  String title, text;
  WhenModalShows([&](QWidget* window) {
    title = String(window->windowTitle().toStdU16String());
    text = String(window->findChild<QPlainTextEdit*>(QStringLiteral("Memo"))->toPlainText().toStdU16String());
    window->findChild<QPushButton*>(QStringLiteral("CloseButton"))->click();
  });
  Integer messageID = 0;
  TMorSQLMonitor::Hooks()->SQLExecute(sql, u"CREATE USER ALICE PASSWORD :SECRET FIRSTNAME :NAME", &params, u"",
                                      messageID, true);
  EXPECT_EQ(title, u"FENWA Debug: Form1.Sql1  [Execute]");
  // Parameters are listed in the order they were created, not the order the statement uses them:
  // NAME comes first although :SECRET stands earlier in the text. "Alice" gives VARCHAR[5], while
  // the masked entry shows no length either.
  EXPECT_EQ(text, u"CREATE USER ALICE PASSWORD :SECRET FIRSTNAME :NAME\n\n:NAME(VARCHAR[5],IN)='Alice' \n"
                  u":SECRET(VARCHAR,IN)=***** \n")
      << text.ToUtf8();
  monitor.SetActive(false);
}

}  // namespace
