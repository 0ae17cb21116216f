/*
 * Checks the class information that TObject descendants carry, and what is built on it: names and
 * ancestry, casts, creation through a class reference, the registry by name and the exception
 * classes. A small family of shapes serves as the example. Class information is compared by
 * address, so there has to be one object for each class.
 */
#include "PlObject.h"

#include <gtest/gtest.h>

#include "PlExceptions.h"

namespace {

// A small hierarchy with a virtual constructor, as the components and collection items use.
class TShape : public TObject {
  PL_CLASS(TShape, TObject)
  PL_CONSTRUCTOR(TShape, int)
public:
  explicit TShape(int size) : Size(size) {}
  // Pure virtual, so a class reference can name TShape but cannot create one.
  virtual String Describe() const = 0;
  int Size;
};

class TSquare : public TShape {
  PL_CLASS(TSquare, TShape)
public:
  using TShape::TShape;
  String Describe() const override { return "square"; }
};

class TBigSquare : public TSquare {
  PL_CLASS(TBigSquare, TSquare)
public:
  // The factor shows which constructor ran: a size of 2 is stored as 20 only through this class.
  explicit TBigSquare(int size) : TSquare(size * 10) {}
};

class TUnrelated : public TObject {
  PL_CLASS(TUnrelated, TObject)
};

TEST(ClassMechanism, NamesAndAncestry) {
  TBigSquare shape(1);
  EXPECT_EQ(shape.ClassName(), u"TBigSquare");
  EXPECT_TRUE(shape.ClassNameIs("tbigsquare"));
  EXPECT_TRUE(shape.Is<TShape>());
  EXPECT_TRUE(shape.Is<TObject>());
  EXPECT_FALSE(shape.Is<TUnrelated>());
  EXPECT_EQ(shape.ClassType().ClassParent(), &TSquare::ClassInfo());
  // Class names are matched without regard to case, here and in ClassNameIs.
  EXPECT_EQ(TBigSquare::ClassInfo().FindAncestor("TSHAPE"), &TShape::ClassInfo());
  EXPECT_EQ(TBigSquare::ClassInfo().FindAncestor("TUnrelated"), nullptr);
  EXPECT_EQ(TObject::ClassInfo().ClassParent(), nullptr);
}

TEST(ClassMechanism, VirtualConstructorThroughClassReference) {
  // The reference is typed for TShape but holds TBigSquare, and Create passes its argument to the
  // constructor of the class held. The caller owns the result.
  TClassRef<TShape> ref = TClassRef<TShape>::Of<TBigSquare>();
  std::unique_ptr<TShape> shape(ref.Create(2));
  EXPECT_EQ(shape->ClassName(), u"TBigSquare");
  EXPECT_EQ(shape->Size, 20);  // the most derived constructor ran
  EXPECT_EQ(shape->Describe(), u"square");

  TClassRef<TShape> abstract(TShape::ClassInfo());
  // An abstract class is refused only when Create is called, whereas an unrelated one is refused
  // as soon as the reference is made.
  EXPECT_THROW(abstract.Create(1), EAbstractError);
  EXPECT_THROW(TClassRef<TShape>(TUnrelated::ClassInfo()), EInvalidCast);
}

TEST(ClassMechanism, CheckedCast) {
  TSquare square(1);
  TObject* obj = &square;
  EXPECT_EQ(As<TShape>(obj), &square);
  // A null pointer is cast to null and raises nothing; the exception is for an object of the wrong
  // class.
  EXPECT_EQ(As<TShape>(static_cast<TObject*>(nullptr)), nullptr);
  try {
    As<TBigSquare>(obj);
    FAIL();
  } catch (const EInvalidCast& e) {
    EXPECT_NE(e.GetMessage().find(u"TSquare"), String::npos);
  }
}

TEST(ClassMechanism, RegistryByName) {
  RegisterClass(TSquare::ClassInfo());
  EXPECT_EQ(GetClass("tsquare"), &TSquare::ClassInfo());
  EXPECT_EQ(&FindClass("TSquare"), &TSquare::ClassInfo());
  // Taken out again because the registry is not local to this test. For a missing name GetClass
  // returns null and FindClass raises.
  UnRegisterClass(TSquare::ClassInfo());
  EXPECT_EQ(GetClass("TSquare"), nullptr);
  EXPECT_THROW(FindClass("TSquare"), EClassNotFound);
}

TEST(ClassMechanism, FreeAndNil) {
  auto* obj = new TUnrelated;
  FreeAndNil(obj);
  EXPECT_EQ(obj, nullptr);
  FreeAndNil(obj);  // nil is fine
}

TEST(Exceptions, HierarchyAndMessages) {
  try {
    throw EArgumentOutOfRangeException("index 5");
  } catch (const Exception& e) {
    // Caught by reference to the base class, so the object keeps its real class and ancestry.
    EXPECT_TRUE(e.Is<EArgumentException>());
    EXPECT_EQ(e.ClassName(), u"EArgumentOutOfRangeException");
    EXPECT_STREQ(e.what(), "index 5");
  }
  EXPECT_THROW(Abort(), EAbort);

  Exception e(u"caf\u00E9");
  // The message is held as String, while what() gives UTF-8, so the accented letter becomes two
  // bytes. SetMessage has to renew that text as well.
  EXPECT_STREQ(e.what(), "caf\xC3\xA9");
  e.SetMessage("changed");
  EXPECT_STREQ(e.what(), "changed");
}

TEST(Exceptions, AssertionNamesUnitAndLine) {
  // The assertion must stay exactly two source lines below this one, or the expected number is
  // wrong. The unit name matches this file's name without its extension, so renaming the file
  // changes it.
  const int line = __LINE__ + 2;
  try {
    PL_ASSERT(1 + 1 == 3);
    FAIL() << "assertion did not fire";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.GetUnitName(), u"ObjectTest");
    EXPECT_EQ(e.GetLine(), line);
    EXPECT_EQ(e.GetMessage(), u"Assertion failure (ObjectTest, line " + String(std::to_string(line)) + u")");
  }
  EXPECT_NO_THROW(PL_ASSERT(true));
}

}  // namespace
