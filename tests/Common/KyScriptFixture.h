// A script of the core over the scripted engine: a processor that names the core's SQL scanner
// (as an edition names its own), a connection of the component fixture, and the statements the
// server was sent.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "KyAccessFixture.h"
#include "KyScript.h"

class TTestScriptProcessor : public TKyScriptProcessor {
  PL_CLASS(TTestScriptProcessor, TKyScriptProcessor)
public:
  explicit TTestScriptProcessor(TKyScript* owner) : TKyScriptProcessor(owner) {}
  TSQLParserClass GetParserClass() override { return TSQLParserClass::Of<TSQLParser>(); }
};

class TTestScript : public TKyScript {
  PL_CLASS(TTestScript, TKyScript)
public:
  explicit TTestScript(TComponent* owner = nullptr) : TKyScript(owner) {}
  TKyScriptProcessorClass GetProcessorClass() override { return TKyScriptProcessorClass::Of<TTestScriptProcessor>(); }
};

class KyScriptTest : public KyAccessTest {
protected:
  void SetUp() override {
    KyAccessTest::SetUp();
    Connection.SetLoginPrompt(false);
    Script.SetConnection(&Connection);
  }
  void TearDown() override {
    Connection.Disconnect();
    KyAccessTest::TearDown();
  }

  void SetText(const String& text) { Script.GetSQL()->SetText(text); }
  void Run(const String& text) {
    SetText(text);
    Script.Execute();
  }
  // The statements the server was sent, in order.
  std::vector<String> Executed() const {
    std::vector<String> result;
    for (const String& entry : Server.Log)
      if (entry.starts_with(u"execute ")) result.push_back(entry.substr(8));
    return result;
  }

  TFixtureConnection Connection;
  TTestScript Script;
};
