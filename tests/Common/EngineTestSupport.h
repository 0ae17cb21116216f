// Shared checks of the engine interface tests: property tables and assertion messages.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ExceptionMessage.h"
#include "NxAccess.h"

// The message of the assertion an action fails, without its " (Unit, line N)" tail;
// "no assertion" when it fails none.
inline String AssertionOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EAssertionFailed& e) {
    const String& text = e.GetMessage();
    return text.substr(0, text.rfind(u" ("));
  }
  return u"no assertion";
}

enum TPropAccess : Byte { paBoth, paSetOnly, paGetOnly };

// One row of a class's property table: the value set, and the value read back (paBoth) or
// read without setting (paGetOnly).
struct TPropCase {
  Integer Id;
  TPropAccess Access;
  Variant Set;
  Variant Get;
};

// Every id sets and reads as its row says; the direction a class does not know fails the
// assertion whose message is the id in decimal.
template <class T> void CheckPropTable(T& obj, const std::vector<TPropCase>& cases) {
  for (const TPropCase& c : cases) {
    SCOPED_TRACE(c.Id);
    const String id = String(std::to_string(c.Id));
    Variant value = u"stale";
    if (c.Access == paGetOnly) {
      EXPECT_EQ(AssertionOf([&] { obj.SetProp(c.Id, c.Set); }), id);
    } else {
      EXPECT_TRUE(obj.SetProp(c.Id, c.Set));
    }
    if (c.Access == paSetOnly) {
      EXPECT_EQ(AssertionOf([&] { obj.GetProp(c.Id, value); }), id);
      EXPECT_TRUE(VarIsEmpty(value)) << "GetProp clears the result first";
    } else {
      EXPECT_TRUE(obj.GetProp(c.Id, value));
      EXPECT_TRUE(VarSameValue(value, c.Get)) << value << " instead of " << c.Get;
    }
  }
}

// Ids that no class of the core knows.
inline void CheckUnknownIds(const std::function<bool(Integer, Variant&)>& get,
                            const std::function<bool(Integer, const Variant&)>& set,
                            const std::vector<Integer>& ids) {
  for (Integer id : ids) {
    const String text = String(std::to_string(id));
    Variant value;
    EXPECT_EQ(AssertionOf([&] { set(id, 1); }), text);
    EXPECT_EQ(AssertionOf([&] { get(id, value); }), text);
  }
}
