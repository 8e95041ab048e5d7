/*
 * Checks the text helpers against exact byte results: splitting, replacing, changing case,
 * trimming, percent-encoding and cutting. The tests share no state, so they may run in any order.
 * The tables go through EXPECT rather than ASSERT, so a failing row does not hide the rows after
 * it, and the streamed text tells which row failed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/text/CaseConversion.h"
#include "vorn/text/StringUtilities.h"

namespace {

using vorn::StringUtilities;

TEST(StringUtilities, TokenizeDropsEmptyPieces) {
  struct Case {
    std::string text, delimiters;
    std::vector<std::string> pieces;
  };
  // Delimiters are a set of single characters: in the second row "/" and the space after it stand
  // side by side, and the empty piece between them is dropped. An empty set splits nowhere.
  const Case cases[] = {
      {",a,,b,", ",", {"a", "b"}},
      {"Sales/ 2026\t/Q1", "/ \t", {"Sales", "2026", "Q1"}},
      {",,,", ",", {}},
      {"", ",", {}},
      {"one", "", {"one"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StringUtilities::tokenize(c.text, c.delimiters), c.pieces) << '"' << c.text << '"';
}

TEST(StringUtilities, ReplaceAllNeverRescansWhatItInserted) {
  struct Case {
    std::string text, from, to, result;
  };
  // In the first row each "a" of the text becomes "aa", four in all; searching the inserted text
  // again would never end. An empty `from` matches nothing.
  const Case cases[] = {
      {"aa", "a", "aa", "aaaa"},
      {"a.b.c", ".", "::", "a::b::c"},
      {"aaa", "aa", "b", "ba"},  // left to right, without overlap
      {"&amp;", "&", "&amp;", "&amp;amp;"},
      {"abc", "", "x", "abc"},
      {"abc", "q", "x", "abc"},
      {"abc", "abc", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StringUtilities::replaceAll(c.text, c.from, c.to), c.result) << c.text << " " << c.from << " " << c.to;
}

// The literals break after \x9C because a hex escape takes in every hex digit that follows, and
// the b of "bersicht" is one.
TEST(StringUtilities, CaseChangesOnlyAsciiLetters) {
  // "Übersicht 1a" in UTF-8: the bytes of Ü must come through untouched.
  EXPECT_EQ(StringUtilities::toUpper("\xC3\x9C"
                                     "bersicht 1a-z"),
            "\xC3\x9C"
            "BERSICHT 1A-Z");
  // The characters @ [ ` { are the direct neighbours of A-Z and a-z, so a range that is off by one
  // shows here.
  EXPECT_EQ(StringUtilities::toLower("\xC3\x9C"
                                     "BERSICHT @[`{"),
            "\xC3\x9C"
            "bersicht @[`{");
  EXPECT_EQ(StringUtilities::toLower("TITLE"), "title");  // no dotless i, whatever the locale
}

// Unlike the ASCII forms above, every letter by the Unicode tables; what is no UTF-8 stays.
TEST(StringUtilities, LowercaseFoldsEveryLetterAndKeepsWhatIsNoUtf8) {
  // The byte FF occurs in no UTF-8 text; it is kept, and the X after it is still folded.
  EXPECT_EQ(vorn::convertToLowercase("AZ@[ \xC3\x9C"
                                     "BERSICHT \xCE\xA3 \xFF"
                                     "X"),
            "az@[ \xC3\xBC"
            "bersicht \xCF\x83 \xFF"
            "x");
  std::string folded = "a|";
  vorn::appendLowercase(folded, "QZ");
  EXPECT_EQ(folded, "a|qz");
}

TEST(StringUtilities, TrimRemovesTheSixAsciiWhiteSpaceBytes) {
  EXPECT_EQ(StringUtilities::trim(" \t\n\v\f\r 42 px \r\n"), "42 px");
  EXPECT_EQ(StringUtilities::trim(" \t "), "");
  EXPECT_EQ(StringUtilities::trim(""), "");
  // A no-break space is not ASCII white space.
  EXPECT_EQ(StringUtilities::trim("\xC2\xA0x "), "\xC2\xA0x");
}

TEST(StringUtilities, PercentEncodingKeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(StringUtilities::percentEncode("Q1 report/ü?a=b&c+d"), "Q1%20report%2F%C3%BC%3Fa%3Db%26c%2Bd");
  EXPECT_EQ(StringUtilities::percentEncode("AZaz09-._~"), "AZaz09-._~");
  // The length is given because a string made from the bare literal would end at the NUL.
  EXPECT_EQ(StringUtilities::percentEncode(std::string("\0\xFF", 2)), "%00%FF");
}

TEST(StringUtilities, PercentDecodingLeavesPlusAndMalformedEscapesAlone) {
  EXPECT_EQ(StringUtilities::percentDecode("Q1%20report%2f%C3%BC+x"), "Q1 report/\xC3\xBC+x");
  EXPECT_EQ(StringUtilities::percentDecode("100%"), "100%");
  EXPECT_EQ(StringUtilities::percentDecode("%4"), "%4");
  // The first of the two percent signs starts no escape and is copied alone; reading goes on at
  // the second, so %41 still gives A.
  EXPECT_EQ(StringUtilities::percentDecode("%g1%%41"), "%g1%A");
  EXPECT_EQ(StringUtilities::percentDecode("%4g%41"), "%4gA");  // a bad second digit too
}

TEST(StringUtilities, EveryByteSurvivesPercentEncoding) {
  std::string bytes;
  // The counter is an int, as an unsigned char would wrap at 255 and never end the loop.
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  std::string encoded = StringUtilities::percentEncode(bytes);
  EXPECT_EQ(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%"),
            std::string::npos);
  EXPECT_EQ(StringUtilities::percentDecode(encoded), bytes);
}

TEST(StringUtilities, ACutAtCharacterKeepsNoHalfCharacter) {
  struct Case {
    std::string text;
    // A limit in bytes, not characters: é alone takes two.
    std::size_t most;
    std::string kept;
  };
  const Case cases[] = {
      {"abc", 5, "abc"},
      {"abc", 2, "ab"},
      {"a\xC3\xA9", 2, "a"},  // é cut after its first byte
      {"a\xC3\xA9", 3, "a\xC3\xA9"},
      {"\xF0\x9F\x99\x82x", 3, ""},  // a four-byte character, cut inside
      {"\xF0\x9F\x99\x82x", 4, "\xF0\x9F\x99\x82"},
      {"\x80\x80\x80", 2, ""},  // continuation bytes alone start no character
      {"ab", 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StringUtilities::cutAtCharacter(c.text, c.most), c.kept) << c.text << " at " << c.most;
}

}  // namespace
