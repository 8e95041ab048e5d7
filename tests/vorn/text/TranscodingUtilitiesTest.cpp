/*
 * Checks base64 in both directions and SHA-1 in hex, against known results and by a round trip.
 * Decoding gives an optional, so refused text stays distinct from empty text, which decodes to an
 * empty string.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "vorn/text/TranscodingUtilities.h"

namespace {

using vorn::TranscodingUtilities;

TEST(Base64, EncodesAndDecodesTheStandardForm) {
  // The last row reaches the two symbols that are neither letters nor digits: FB FF splits into
  // the six-bit values 62, 63 and 60, written "+/8".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF", "+/8="},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(TranscodingUtilities::base64Encode(bytes), text);
    EXPECT_EQ(TranscodingUtilities::base64Decode(text), bytes) << text;
  }
}

TEST(Base64, LongBinaryDataTravelsOnOneLine) {
  // Long enough to be worked in several pieces, and not a multiple of three bytes.
  std::mt19937 random(7);
  std::string bytes(100'001, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  std::string text = TranscodingUtilities::base64Encode(bytes);
  // Each started group of three bytes takes four characters: 100,001 bytes make 33,334 groups and
  // 133,336 characters.
  EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(TranscodingUtilities::base64Decode(text), bytes);
}

TEST(Base64, DecodingRefusesMalformedText) {
  for (const char* text :
       {"Zg", "Zg=", "Z===", "====", "Zm9v\n", "Zm 9v", " Zm9v", "Zm9v====", "Zg==Zg==", "Zm9*", "=Zm9", "Zm-_"})
    EXPECT_EQ(TranscodingUtilities::base64Decode(text), std::nullopt) << '"' << text << '"';
}

TEST(Sha1, GivesLowerCaseHex) {
  EXPECT_EQ(TranscodingUtilities::sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(TranscodingUtilities::sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // A million bytes fill exactly 15,625 blocks of 64, so the padding needs a block of its own.
  EXPECT_EQ(TranscodingUtilities::sha1Hex(std::string(1'000'000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

}  // namespace
