#include "linvora/render/DiagramUtilities.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>

namespace kro {

void applyTextAttributes(const std::shared_ptr<TextAttributes>& attributes, plavex::CVText& text) {
  if (!attributes) return;
  if (const vorn::Text& name = attributes->fontName.get()) text.SetFontName(name);
  if (const auto& size = attributes->fontSize.get()) {
    const float points = size->inPoints();
    if (points != text.fontSize) {
      text.SetModifiedFlag(true);
      text.fontSize = points;
    }
  }
  const bool bold = attributes->fontWeight.get() == 1;
  if (bold != text.bold) {
    text.SetModifiedFlag(true);
    text.bold = bold;
  }
  const bool italic = attributes->fontStyle.get() == 1;
  if (italic != text.italic) {
    text.SetModifiedFlag(true);
    text.italic = italic;
  }
  text.color = attributes->color.get();
}

plavex::FillStyle fillStyleOf(const std::shared_ptr<FillAttributes>& fill) {
  if (!fill) return {};
  return {fill->color.get(), std::isnan(fill->transparency.get()) ? 0.0f : fill->transparency.get()};
}

plavex::LineStyle lineStyleOf(const std::shared_ptr<LineAttributes>& line) {
  if (!line) return {};
  return {line->color.get(), static_cast<float>(line->thickness.get()), static_cast<int>(line->lineStyle.get())};
}

std::array<float, 2> transformPoint(const plavex::Matrix& m, float x, float y) {
  return {x * m[0] + y * m[4] + m[12], x * m[1] + y * m[5] + m[13]};
}

vorn::Text generateUniqueItemId() {
  static const char DIGITS[] = "0123456789ABCDEF";
  static std::uint32_t counter = 0;
  // A private engine, so that the host's own random sequence is left alone; seeded from
  // the time in whole seconds, as the ids' random part is shared within a second and the
  // counter keeps them apart. The part is made once for each second: a tree of a million
  // rows makes a million of these ids.
  static std::int64_t madeFor = -1;
  static std::string randomPart;
  const std::int64_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  if (seconds != madeFor || randomPart.empty()) {
    std::minstd_rand engine(static_cast<std::uint32_t>(seconds));
    randomPart.clear();
    const auto digits = [&](int count) {
      for (int i = 0; i < count; ++i) randomPart += DIGITS[engine() % 16];
    };
    digits(8);
    for (int group = 0; group < 3; ++group) {
      randomPart += '-';
      digits(4);
    }
    madeFor = seconds;
  }
  std::string id;
  id.reserve(randomPart.size() + 9);
  id = randomPart;
  // "-" and the counter in eight upper-case hex digits, written by hand.
  const std::uint32_t number = ++counter;
  id += '-';
  for (int shift = 28; shift >= 0; shift -= 4) id += DIGITS[(number >> shift) & 0xF];
  return vorn::makeText(std::move(id));
}

}  // namespace kro
