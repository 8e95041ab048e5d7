/*
 * Reads a script in one pass: each line is cut into words, its verb is looked up in a table of
 * value counts, its values are parsed as finite doubles, and the finished step is checked against
 * its verb's limits. The order matters, as the last check reads values by index and relies on the
 * count being right. The first bad line throws, so a caller gets every step or none.
 */
#include "Script.h"

#include <cmath>
#include <limits>

#include "Command.h"
#include "vorn/text/NumberConversions.h"

namespace viewer {

namespace {

constexpr int MOST_DRAG_STEPS = 1000;
constexpr double LONGEST_WAIT = 3600;

// How many numbers a verb takes, at least and at most.
struct Arity {
  std::string_view verb;
  std::size_t least, most;
};
constexpr Arity ARITIES[] = {
    {"tap", 2, 2},   {"tap2", 2, 2},  {"pan", 2, 2},
    {"pinch", 3, 3}, {"twist", 3, 3}, {"select", 0, std::numeric_limits<std::size_t>::max()},
    {"drag", 4, 5},  {"wait", 1, 1},
};

std::vector<std::string_view> wordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    const auto start = line.find_first_not_of(" \t\r", at);
    if (start == std::string_view::npos) break;
    // No blank after the word gives npos, which the minimum turns into the end of the line.
    const auto end = std::min(line.find_first_of(" \t\r", start), line.size());
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

// Throws a failure for one line.
[[noreturn]] void bad(std::size_t line, const std::string& why) {
  throw Failure("script line " + std::to_string(line) + ": " + why);
}

void check(const ScriptStep& step, std::size_t rowCount) {
  const auto& n = step.numbers;
  if (step.verb == "pinch" && !(n[2] > 0)) bad(step.line, "a pinch's factor must be above 0");
  if (step.verb == "wait" && !(n[0] >= 0 && n[0] <= LONGEST_WAIT)) bad(step.line, "a wait lasts 0 to 3600 seconds");
  if (step.verb == "drag" && n.size() == 5 && !(n[4] >= 1 && n[4] <= MOST_DRAG_STEPS && n[4] == std::floor(n[4]))) {
    bad(step.line, "a drag takes 1 to 1000 steps");
  }
  if (step.verb == "select") {
    for (const double row : n) {
      // With three data rows, 0, 1 and 2 pass while 3, -1 and 1.5 fail. A select with no values
      // skips the loop and so passes for any row count.
      if (!(row >= 0 && row < static_cast<double>(rowCount) && row == std::floor(row))) {
        bad(step.line, "no data row " + vorn::NumberConversions::format(row));
      }
    }
  }
}

}  // namespace

std::vector<ScriptStep> readScript(std::string_view text, std::size_t rowCount) {
  std::vector<ScriptStep> steps;
  std::size_t lineNumber = 0;
  std::size_t at = 0;
  // The bound includes the size itself, so text after the last newline still counts as a line. For
  // "wait 1\n", 7 characters long, the second round starts at 7, finds an empty line, skips it and
  // moves to 8, which ends the loop.
  while (at <= text.size()) {
    const auto end = std::min(text.find('\n', at), text.size());
    const auto line = text.substr(at, end - at);
    at = end + 1;
    ++lineNumber;
    const auto words = wordsOf(line);
    if (words.empty() || words.front().starts_with('#')) continue;
    ScriptStep step{lineNumber, std::string(words.front()), {}};
    const Arity* arity = nullptr;
    for (const auto& known : ARITIES) {
      if (known.verb == step.verb) arity = &known;
    }
    if (arity == nullptr) bad(lineNumber, "no step is called \"" + step.verb + "\"");
    const std::size_t count = words.size() - 1;
    if (count < arity->least || count > arity->most) bad(lineNumber, "wrong number of values for " + step.verb);
    for (std::size_t i = 1; i < words.size(); ++i) {
      const auto value = vorn::NumberConversions::parse<double>(words[i]);
      if (!value || !std::isfinite(*value)) bad(lineNumber, "not a number: " + std::string(words[i]));
      step.numbers.push_back(*value);
    }
    check(step, rowCount);
    steps.push_back(std::move(step));
  }
  return steps;
}

}  // namespace viewer
