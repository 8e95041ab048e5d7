/*
 * Turns a text such as "delay:500" into a Misbehaviour by looking its kind up in a fixed table,
 * and later reads the kept argument back as a number. parse refuses text whose argument does not
 * fit the flags of its table entry, while number gives a fallback instead of failing. Both take a
 * number only if the whole argument is one decimal integer that fits a long.
 */
#include "server/Misbehaviour.h"

#include <array>
#include <charconv>
#include <utility>

namespace sampleserver {
namespace {

struct KindName {
  std::string_view name;
  Misbehaviour::Kind kind;
  bool needsNumber;
  bool needsArgument;
};

constexpr std::array KINDS{
    KindName{"delay", Misbehaviour::Kind::DELAY, true, true},
    KindName{"status", Misbehaviour::Kind::STATUS_CODE, true, true},
    KindName{"wrongroot", Misbehaviour::Kind::WRONG_ROOT, false, false},
    KindName{"html", Misbehaviour::Kind::HTML, false, false},
    KindName{"cut", Misbehaviour::Kind::CUT, false, false},
    KindName{"oversize", Misbehaviour::Kind::OVERSIZE, true, true},
    KindName{"redirect", Misbehaviour::Kind::REDIRECT, false, true},
    KindName{"rotatecookie", Misbehaviour::Kind::ROTATE_COOKIE, false, false},
    KindName{"drop", Misbehaviour::Kind::DROP, false, false},
    KindName{"drip", Misbehaviour::Kind::DRIP, true, true},
    KindName{"returncode", Misbehaviour::Kind::RETURN_CODE, true, true},
    KindName{"body", Misbehaviour::Kind::BODY, false, true},
};

bool isNumber(std::string_view text, bool signedNumber) {
  long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Comparing end with the end of the text refuses trailing characters: "12x" stops at the x and
  // fails.
  return error == std::errc() && end == text.data() + text.size() && (signedNumber || value >= 0);
}

}  // namespace

std::optional<Misbehaviour> Misbehaviour::parse(std::string_view text) {
  size_t colon = text.find(':');
  std::string_view name = text.substr(0, colon);
  // Without a colon, find gives npos and colon + 1 would wrap to 0, making the whole text its own
  // argument.
  std::string_view argument = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  for (const KindName& entry : KINDS) {
    if (entry.name != name) continue;
    if (entry.needsArgument && argument.empty()) return std::nullopt;
    // CUT may come without an argument, so its number is checked here by kind and not through
    // needsNumber. Only RETURN_CODE may be negative.
    if (!argument.empty() && (entry.needsNumber || entry.kind == Kind::CUT) &&
        !isNumber(argument, entry.kind == Kind::RETURN_CODE))
      return std::nullopt;
    return Misbehaviour{entry.kind, std::string(argument), -1};
  }
  return std::nullopt;
}

long Misbehaviour::number(long fallback) const {
  long value = 0;
  auto [end, error] = std::from_chars(argument.data(), argument.data() + argument.size(), value);
  return error == std::errc() && end == argument.data() + argument.size() ? value : fallback;
}

}  // namespace sampleserver
