/*
 * Checks, from a table of inputs and expected outputs, that printableText leaves readable UTF-8
 * alone, spells control characters as escapes and puts U+FFFD in place of broken bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/text/PrintableText.h"

namespace {

struct Case {
  const char* what;
  std::string text;
  std::string shown;
};

TEST(PrintableText, ControlsAreSpelledOutAndBrokenUtf8IsReplaced) {
  // One U+FFFD stands for each bad byte, not for each sequence: the cut-off "\xE2\x82" gives two.
  // Some literals are split because a following "b" or "1" would be read as part of the hex
  // escape.
  const std::vector<Case> cases = {
      {"plain text and UTF-8",
       "Q1 & Q2 \xC3\x9C"
       "bersicht \xF0\x9F\x93\x88",
       "Q1 & Q2 \xC3\x9C"
       "bersicht \xF0\x9F\x93\x88"},
      {"a forged line of a listing", "Sales\n  Report \"evil\"", "Sales\\n  Report \"evil\""},
      {"tab and carriage return", "a\tb\rc", "a\\tb\\rc"},
      {"a terminal escape and a bell", "\x1b[2J\a", "\\x1b[2J\\x07"},
      {"delete and a C1 control",
       "x\x7f\xC2\x9B"
       "1m",
       "x\\x7f\\u009b1m"},
      {"NUL", std::string("a\0b", 3), "a\\x00b"},
      {"a lone continuation byte", "a\x80z", "a\xEF\xBF\xBDz"},
      {"a truncated sequence at the end", "a\xE2\x82", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"an overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"an encoded surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(vorn::printableText(c.text), c.shown);
  }
}

}  // namespace
