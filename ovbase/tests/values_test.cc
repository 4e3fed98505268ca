/*
 * Pins down how the value classes in base behave as a tree of dictionaries, lists and scalars.
 * Plain dictionary calls treat dots in a key as a path, while the Direct ones take the whole
 * string as one key. Containers own the raw pointers given to Set and Append; Get only lends a
 * pointer, and a removal can hand ownership back through a unique_ptr.
 */
#include "base/values.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(ValuesTest, SetAlongAPathCreatesTheNestedDictionaries) {
  DictionaryValue root;
  root.Set("a.b.c", new StringValue("v"));
  const Value* found = nullptr;
  ASSERT_TRUE(root.Get("a.b.c", &found));
  std::string text;
  EXPECT_TRUE(found->AsString(&text));
  EXPECT_EQ("v", text);
  const Value* middle = nullptr;
  ASSERT_TRUE(root.Get("a.b", &middle));
  EXPECT_TRUE(middle->IsType(Value::TYPE_DICTIONARY));
  // The root holds just the key "a", so the literal key "a.b.c" does not exist.
  EXPECT_FALSE(root.RemoveDirect("a.b.c", nullptr));
  EXPECT_FALSE(root.Get("a.x.c", &found));
}

TEST(ValuesTest, SetReplacesANonDictionaryOnThePath) {
  DictionaryValue root;
  root.SetInt("a", 5);
  // The integer 5 has to give way, since only a dictionary can hold "b".
  root.SetInt("a.b", 6);
  const Value* a = nullptr;
  ASSERT_TRUE(root.Get("a", &a));
  EXPECT_TRUE(a->IsType(Value::TYPE_DICTIONARY));
  int32_t b = 0;
  const Value* found = nullptr;
  ASSERT_TRUE(root.Get("a.b", &found));
  EXPECT_TRUE(found->AsInt(&b));
  EXPECT_EQ(6, b);
  // A path through a non-dictionary finds nothing.
  root.SetIntDirect("n", 1);
  EXPECT_FALSE(root.Get("n.x", &found));
}

TEST(ValuesTest, RemovePathPrunesTheEmptiedParentButRemoveDoesNot) {
  DictionaryValue pruned;
  pruned.SetInt("a.b", 1);
  pruned.SetInt("keep", 2);
  std::unique_ptr<Value> out;
  ASSERT_TRUE(pruned.RemovePath("a.b", &out));
  int32_t value = 0;
  EXPECT_TRUE(out->AsInt(&value));
  EXPECT_EQ(1, value);
  // The cast selects an overload, and the null pointer asks only whether the path exists. The
  // parent "a" went with its last child.
  EXPECT_FALSE(pruned.Get("a", static_cast<const Value**>(nullptr)));
  EXPECT_EQ(1u, pruned.size());

  DictionaryValue kept;
  kept.SetInt("a.b", 1);
  // With no out pointer the removed value is simply dropped.
  ASSERT_TRUE(kept.Remove("a.b", nullptr));
  const Value* a = nullptr;
  ASSERT_TRUE(kept.Get("a", &a));
  const DictionaryValue* a_dictionary = nullptr;
  ASSERT_TRUE(a->AsDictionary(&a_dictionary));
  EXPECT_TRUE(a_dictionary->empty());

  // The two failures differ: here the parent is missing, below only the last key is.
  EXPECT_FALSE(kept.Remove("missing.b", nullptr));
  EXPECT_FALSE(kept.RemovePath("a.missing", nullptr));
  EXPECT_TRUE(kept.Get("a", &a));  // a failed removal leaves the parent
}

TEST(ValuesTest, ListSetPadsWithNullsAndRefusesANullValue) {
  ListValue list;
  // Writing index 3 of an empty list fills 0 to 2 with nulls, which gives size 4.
  ASSERT_TRUE(list.Set(3, new FundamentalValue(9)));
  ASSERT_EQ(4u, list.GetSize());
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(list.Get(i)->IsType(Value::TYPE_NULL)) << i;
  EXPECT_FALSE(list.Set(0, nullptr));
  ASSERT_TRUE(list.Set(1, new StringValue("x")));
  EXPECT_EQ(4u, list.GetSize());
  std::unique_ptr<Value> out;
  // From null, "x", null, 9 the "x" is taken out, so 9 moves from index 3 to 2 and index 3 is past
  // the end.
  ASSERT_TRUE(list.Remove(1, &out));
  EXPECT_TRUE(out->IsType(Value::TYPE_STRING));
  EXPECT_EQ(3u, list.GetSize());
  EXPECT_TRUE(list.Get(2)->IsType(Value::TYPE_INTEGER));  // later elements moved down
  EXPECT_FALSE(list.Remove(3, nullptr));
}

TEST(ValuesTest, AccessorsAnswerForTheirOwnKindOnly) {
  FundamentalValue seven(7);
  double as_double = 0;
  EXPECT_TRUE(seven.AsDouble(&as_double));
  EXPECT_EQ(7.0, as_double);
  FundamentalValue seven_point_zero(7.0);
  int32_t as_int = -1;
  // Conversion goes one way: an integer answers as a double, but 7.0 is refused as an integer and
  // the output keeps its -1.
  EXPECT_FALSE(seven_point_zero.AsInt(&as_int));
  EXPECT_EQ(-1, as_int);
  bool as_bool = false;
  EXPECT_FALSE(seven.AsBool(&as_bool));
  EXPECT_FALSE(seven.AsBinary());
  // Five UTF-8 bytes become three UTF-16 units, as each accented letter takes two bytes.
  StringValue text("\xC3\xA9t\xC3\xA9");
  string16 wide;
  EXPECT_TRUE(text.AsString16(&wide));
  EXPECT_EQ(u"\u00e9t\u00e9", wide);
  EXPECT_FALSE(text.AsInt(nullptr));
}

TEST(ValuesTest, NonFiniteDoublesAreStoredAsZero) {
  ListValue list;
  list.AppendDouble(std::numeric_limits<double>::infinity());
  list.AppendDouble(std::nan(""));
  for (size_t i = 0; i < 2; ++i) {
    // Starts at -1 so that a zero can only come from the list.
    double value = -1;
    ASSERT_TRUE(list.Get(i)->AsDouble(&value));
    EXPECT_EQ(0.0, value);
  }
}

TEST(ValuesTest, CloneIsDeepAndEqualsComparesStructure) {
  DictionaryValue root;
  root.SetString("a.s", "text");
  // The root owns the list once it is set, but this pointer stays valid and is used below to
  // change the original behind the clone's back.
  auto* list = new ListValue();
  list->AppendBool(true);
  list->AppendInt(3);
  list->AppendDouble(0.5);
  list->Append(Value::CreateNullValue().release());
  root.Set("a.l", list);
  std::unique_ptr<Value> copy(root.Clone());
  EXPECT_TRUE(root.Equals(copy.get()));
  EXPECT_TRUE(copy->Equals(&root));

  list->AppendInt(4);  // the clone does not share the list
  EXPECT_FALSE(root.Equals(copy.get()));
  EXPECT_FALSE(copy->Equals(&root));

  // Equal numbers of different kinds are not equal: integer 1 against double 1.0, and true against
  // 1.
  EXPECT_FALSE(FundamentalValue(1).Equals(std::make_unique<FundamentalValue>(1.0).get()));
  EXPECT_FALSE(FundamentalValue(true).Equals(std::make_unique<FundamentalValue>(1).get()));
  EXPECT_TRUE(Value::CreateNullValue()->Equals(Value::CreateNullValue().get()));
  EXPECT_FALSE(Value::CreateNullValue()->Equals(&root));

  DictionaryValue fewer, more;
  fewer.SetInt("a", 1);
  more.SetInt("a", 1);
  more.SetInt("b", 1);
  // Compared both ways because every key of the smaller dictionary matches in the larger one;
  // walking only one side's keys would miss "b".
  EXPECT_FALSE(fewer.Equals(&more));
  EXPECT_FALSE(more.Equals(&fewer));
}

TEST(ValuesTest, IteratorWalksKeysInByteOrderAndSwapExchanges) {
  DictionaryValue root;
  root.SetIntDirect("b", 2);
  root.SetIntDirect("B", 1);
  root.SetIntDirect("a.b", 3);
  std::string keys;
  for (DictionaryValue::Iterator it(root); !it.IsAtEnd(); it.Advance()) keys += it.key() + ";";
  // Upper case sorts before lower case by byte value, and "a.b" is a single key here because it
  // was set with the Direct call.
  EXPECT_EQ("B;a.b;b;", keys);
  DictionaryValue other;
  root.Swap(&other);
  EXPECT_TRUE(root.empty());
  EXPECT_EQ(3u, other.size());
}

}  // namespace
}  // namespace base
