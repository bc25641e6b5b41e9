#include "text/Printable.h"

#include <gtest/gtest.h>

namespace text {
namespace {

TEST(Printable, EscapesControlsAndBrokenUtf8AndKeepsTheRest) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"ann", "ann"},
      {"J\xC3\xBCrgen \xE6\x9D\xB1 \xF0\x9F\x8E\xAE", "J\xC3\xBCrgen \xE6\x9D\xB1 \xF0\x9F\x8E\xAE"},
      {"C:\\games\\x41", "C:\\games\\x41"},  // a backslash is no control
      {"a\nINFO: forged", "a\\nINFO: forged"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {std::string("n\0m", 3), "n\\x00m"},
      {"\r\t\x7f", "\\r\\t\\x7f"},
      {"\xC2\x9B"
       "31m",
       "\\xc2\\x9b31m"},           // U+009B, the C1 "CSI"
      {"\xC2\xA0x", "\xC2\xA0x"},  // U+00A0 is printable
      {"\x9B"
       "31m",
       "\\x9b31m"},                                  // a raw C1 byte is no UTF-8
      {"\xC0\xAF", "\\xc0\\xaf"},                    // overlong '/'
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},           // a surrogate
      {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
      {"end\xE2\x82", "end\\xe2\\x82"},              // cut off mid-sequence
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace text
