/*
 * Checks the conversion between text and numbers in both directions. Parsing gives an empty
 * optional for unreadable text, or the caller's fallback where one is passed, while a readable
 * number out of range is clamped for integers and becomes an infinity or a signed zero for
 * floating point. Formatting is pinned to exact strings, and the last case joins both halves by
 * formatting values and parsing them back. Signs of zero and NaN need checks of their own, because
 * == cannot see the first and fails on the second.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "vorn/text/NumberConversions.h"

namespace {

using vorn::NumberConversions;

template <class T>
using Limits = std::numeric_limits<T>;

// Space and line ends around a number are skipped, but anything else left over makes the whole
// text unreadable, so "12px" is not 12. "2147483648" is one above the largest int and is clamped
// to it.
TEST(NumberConversions, IntegersAreReadWholeAndSaturate) {
  struct Case {
    const char* text;
    std::optional<int> value;
  };
  const Case cases[] = {
      {"42", 42},
      {" -17 \r\n", -17},
      {"+8", 8},
      {"007", 7},
      {"2147483648", Limits<int>::max()},
      {"-99999999999999999999", Limits<int>::min()},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"12px", std::nullopt},
      {"1 2", std::nullopt},
      {"1.0", std::nullopt},
      {"0x10", std::nullopt},
      {"+-1", std::nullopt},
      {"-", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberConversions::parse<int>(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberConversions, UnsignedSaturatesAtBothEnds) {
  EXPECT_EQ(NumberConversions::parse<unsigned>("4294967295"), Limits<unsigned>::max());
  EXPECT_EQ(NumberConversions::parse<unsigned>("99999999999"), Limits<unsigned>::max());
  // A negative number is clamped to 0, the lower end, but only once digits were read: "-x" and "-"
  // stay unreadable and do not become 0.
  EXPECT_EQ(NumberConversions::parse<unsigned>(" -5"), 0u);
  EXPECT_EQ(NumberConversions::parse<unsigned>("-0"), 0u);
  EXPECT_EQ(NumberConversions::parse<unsigned>("-x"), std::nullopt);
  EXPECT_EQ(NumberConversions::parse<unsigned>("-"), std::nullopt);
}

// Case and surrounding space do not matter. Numbers other than 0 and 1 are refused, so "2" is not
// taken as true.
TEST(NumberConversions, FlagsAreTrueFalseOneOrZero) {
  EXPECT_EQ(NumberConversions::parse<bool>("true"), true);
  EXPECT_EQ(NumberConversions::parse<bool>(" FALSE\n"), false);
  EXPECT_EQ(NumberConversions::parse<bool>("1"), true);
  EXPECT_EQ(NumberConversions::parse<bool>("0"), false);
  EXPECT_EQ(NumberConversions::parse<bool>("yes"), std::nullopt);
  EXPECT_EQ(NumberConversions::parse<bool>("2"), std::nullopt);
  EXPECT_EQ(NumberConversions::parse<bool>("truex"), std::nullopt);
}

TEST(NumberConversions, FloatingPointReadsSpecialValuesAndHandlesRange) {
  EXPECT_EQ(NumberConversions::parse<double>(" 1.5e3 "), 1500.0);
  EXPECT_EQ(NumberConversions::parse<double>("+.5"), 0.5);
  EXPECT_EQ(NumberConversions::parse<double>("1,5"), std::nullopt);  // never a decimal comma
  EXPECT_EQ(NumberConversions::parse<double>("1e"), std::nullopt);
  EXPECT_EQ(NumberConversions::parse<double>("0x1p3"), std::nullopt);
  // NaN is unequal even to itself, so isnan is asked instead of comparing.
  for (const char* nan : {"NaN", "nan", "-nan", "NAN"})
    EXPECT_TRUE(std::isnan(*NumberConversions::parse<double>(nan))) << nan;
  EXPECT_EQ(NumberConversions::parse<double>("inf"), Limits<double>::infinity());
  EXPECT_EQ(NumberConversions::parse<double>("-inf"), -Limits<double>::infinity());
  EXPECT_EQ(NumberConversions::parse<float>("Infinity"), Limits<float>::infinity());

  // Beyond the range: infinities of the sign, or zeros of the sign, however it is written.
  EXPECT_EQ(NumberConversions::parse<double>("1e400"), Limits<double>::infinity());
  EXPECT_EQ(NumberConversions::parse<double>("-1" + std::string(400, '0')), -Limits<double>::infinity());
  // The leading zeros do not make this a tiny number: 0.0001 shifts the value by only four places,
  // and the huge exponent decides.
  EXPECT_EQ(NumberConversions::parse<double>("0.0001e99999999999999999999"), Limits<double>::infinity());
  // The largest float is about 3.4e38, so this is infinite as a float, while the same text is an
  // ordinary double further down.
  EXPECT_EQ(NumberConversions::parse<float>("3.4e39"), Limits<float>::infinity());
  for (const char* huge : {"1E+400", "0001e400", "1e+99999999999999999999", "-0.5e400"}) {
    const auto read = NumberConversions::parse<double>(huge);
    ASSERT_TRUE(read) << huge;
    EXPECT_TRUE(std::isinf(*read)) << huge;
    // Only "-0.5e400" starts with a minus, and it alone must give the negative infinity.
    EXPECT_EQ(std::signbit(*read), huge[0] == '-') << huge;
  }
  for (const char* small : {"1e-99999999999999999999", "0.001e-400"})
    EXPECT_EQ(NumberConversions::parse<double>(small), 0.0) << small;
  EXPECT_EQ(NumberConversions::parse<int>("+"), std::nullopt);
  EXPECT_EQ(NumberConversions::parse<int>("++1"), std::nullopt);
  EXPECT_EQ(NumberConversions::parse<double>("3.4e39"), 3.4e39);
  // This is 1e-401, far below the smallest double, written without an exponent; it must shrink to
  // zero and not be refused.
  double tiny = *NumberConversions::parse<double>("0." + std::string(400, '0') + "1");
  EXPECT_EQ(tiny, 0.0);
  EXPECT_FALSE(std::signbit(tiny));
  double negativeTiny = *NumberConversions::parse<double>("-10e-400");
  EXPECT_EQ(negativeTiny, 0.0);
  // 0.0 == -0.0 holds, so the comparison above cannot show that the minus survived; the sign bit
  // can.
  EXPECT_TRUE(std::signbit(negativeTiny));
}

TEST(NumberConversions, FallbackStandsInForUnreadableText) {
  // The fallback also picks the type: 7 reads an int, 2.5 a double and true a flag.
  EXPECT_EQ(NumberConversions::parse(" 5 ", 7), 5);
  EXPECT_EQ(NumberConversions::parse("five", 7), 7);
  EXPECT_EQ(NumberConversions::parse("", 2.5), 2.5);
  EXPECT_EQ(NumberConversions::parse("maybe", true), true);
}

TEST(NumberConversions, FormattingIsShortestAndFixed) {
  EXPECT_EQ(NumberConversions::format(true), "true");
  EXPECT_EQ(NumberConversions::format(false), "false");
  EXPECT_EQ(NumberConversions::format(Limits<int>::min()), "-2147483648");
  EXPECT_EQ(NumberConversions::format(Limits<unsigned>::max()), "4294967295");
  EXPECT_EQ(NumberConversions::format(0.1), "0.1");
  // The digits are the fewest that identify the value in its own type. Widened to double, 0.1f
  // would print as 0.10000000149011612.
  EXPECT_EQ(NumberConversions::format(0.1f), "0.1");
  EXPECT_EQ(NumberConversions::format(100.0), "100");
  EXPECT_EQ(NumberConversions::format(1e21), "1e+21");
  EXPECT_EQ(NumberConversions::format(-0.0), "-0");
  EXPECT_EQ(NumberConversions::format(Limits<double>::quiet_NaN()), "NaN");
  // The sign of a NaN is dropped, though that of a zero or an infinity is kept.
  EXPECT_EQ(NumberConversions::format(-Limits<float>::quiet_NaN()), "NaN");
  EXPECT_EQ(NumberConversions::format(Limits<double>::infinity()), "inf");
  EXPECT_EQ(NumberConversions::format(-Limits<double>::infinity()), "-inf");
}

// Compares the bytes, so that 0.0 and -0.0 count as different, which == would not notice.
template <class T>
bool sameBits(T a, T b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(NumberConversions, EveryValueReadsBackExactly) {
  // Chosen for the edges: fractions that have no exact binary form, the largest and smallest
  // magnitudes, a negative zero and an infinity.
  const double doubles[] = {0.1,
                            1.0 / 3,
                            2.0 / 3 * 1e-300,
                            1772352000.123456,
                            -0.0,
                            Limits<double>::max(),
                            Limits<double>::denorm_min(),
                            Limits<double>::lowest(),
                            -Limits<double>::infinity()};
  for (double d : doubles)
    EXPECT_TRUE(sameBits(*NumberConversions::parse<double>(NumberConversions::format(d)), d))
        << NumberConversions::format(d);
  const float floats[] = {0.1f, 1.0f / 3, Limits<float>::max(), Limits<float>::denorm_min(), -0.0f};
  for (float f : floats)
    EXPECT_TRUE(sameBits(*NumberConversions::parse<float>(NumberConversions::format(f)), f))
        << NumberConversions::format(f);
  for (int i : {0, -1, Limits<int>::min(), Limits<int>::max()})
    EXPECT_EQ(NumberConversions::parse<int>(NumberConversions::format(i)), i);
  // Checked apart from the others, since the text "NaN" carries no sign or payload and the bits
  // need not match.
  EXPECT_TRUE(std::isnan(*NumberConversions::parse<float>(NumberConversions::format(Limits<float>::quiet_NaN()))));
}

}  // namespace
