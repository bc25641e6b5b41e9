/*
 * Pins down the form parser's decoding, splitting and lookup, and the UTF-8 checks, including the
 * inputs that must be refused.
 */
#include "gamesite/Form.h"

#include <gtest/gtest.h>

namespace gamesite {
namespace {

TEST(FormTest, DecodesComponentsAndRefusesBrokenEscapes) {
  EXPECT_EQ(PercentDecode("a+b%20c%2Fd%7e"), "a b c/d~");
  EXPECT_EQ(PercentDecode("%27%3B--"), "';--");
  // No digits, one digit, two characters that are not hex, and an escape cut off at the end of
  // longer text.
  for (const char* broken : {"%", "%2", "%zz", "ab%4"}) {
    EXPECT_FALSE(PercentDecode(broken)) << broken;
  }
}

TEST(FormTest, SplitsPairsInOrderAndSkipsEmptyPieces) {
  auto fields = ParseForm("&function=8&tableName=users&&value=");
  ASSERT_TRUE(fields);
  EXPECT_EQ(*fields, (FormFields{{"function", "8"}, {"tableName", "users"}, {"value", ""}}));
  EXPECT_FALSE(ParseForm("function"));
  // Empty text is a valid form without fields, not a failure.
  EXPECT_TRUE(ParseForm("")->empty());

  bool duplicate = false;
  auto twice = ParseForm("a=1&a=2");
  EXPECT_EQ(FindField(*twice, "a", &duplicate), "1");
  EXPECT_TRUE(duplicate);
  EXPECT_FALSE(FindField(*twice, "b"));
}

TEST(FormTest, Utf8CheckRefusesOverlongSurrogatesAndCutSequences) {
  EXPECT_TRUE(IsValidUtf8("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
  // In order: 0x2F in two bytes, the surrogate U+D800, a three-byte sequence missing its last
  // byte, an impossible lead byte, and U+110000.
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xE2\x82", "\xFF", "\xF4\x90\x80\x80"}) {
    EXPECT_FALSE(IsValidUtf8(bad)) << testing::PrintToString(bad);
  }
  EXPECT_EQ(Utf8Length("\xC3\xA9t\xC3\xA9"), 3u);
}

}  // namespace
}  // namespace gamesite
