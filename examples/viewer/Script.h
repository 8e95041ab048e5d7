#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// The steps of a `render --script` file, one a line: a verb and its numbers.
///
///   tap X Y               one tap
///   tap2 X Y              a double tap
///   pan DX DY             one finger moved by (DX, DY) from the point nearest the image's
///                         centre, on a grid of 8 pixels, with nothing drawn under it (the
///                         centre when every such point is covered)
///   pinch X Y FACTOR      two fingers about (X, Y), their distance times FACTOR (> 0)
///   twist X Y DEGREES     two fingers turned about (X, Y), counter-clockwise positive
///   select ROW...         select these data rows (0-based) alone, for a drag to move;
///                         none clears (the pictures show no selection)
///   drag X1 Y1 X2 Y2 [STEPS]  one finger from (X1, Y1) to (X2, Y2) in STEPS moves (1 to 1000)
///   wait SECONDS          let the time pass (0 to 3600), so that animations finish
///
/// Points and distances are pixels of the output image from its top left, y down.
/// Blank lines and lines starting with `#` are skipped.
namespace viewer {

struct ScriptStep {
  /// The line of the file, from 1.
  std::size_t line = 0;
  std::string verb;
  std::vector<double> numbers;
};

/// Every step of `text`, checked: throws `Failure` naming the first bad line (an unknown
/// verb, a number missing, extra or unreadable, a value out of range, a row beyond
/// `rowCount`).
std::vector<ScriptStep> readScript(std::string_view text, std::size_t rowCount);

}  // namespace viewer
