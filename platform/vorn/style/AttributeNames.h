#pragma once

/// The names of the styled attributes that attribute bundles hold and styles resolve.
///
/// Each name is a stable number: renderers, legends and style sheets exchange bundles by
/// these numbers, so a value never changes once given. Each name has one value kind,
/// noted beside it; a bundle read with another kind's getter finds nothing.

namespace vorn::AttributeNames {

enum type : int {
  NONE = 0,
  FONT_NAME = 1,           // text
  FONT_SIZE = 2,           // dimension
  FONT_STYLE = 3,          // unsigned: vorn::FontStyle
  FONT_WEIGHT = 4,         // unsigned: vorn::FontWeight
  TEXT_COLOR = 5,          // unsigned: 32-bit ARGB
  LINE_COLOR = 10,         // unsigned: 32-bit ARGB
  LINE_THICKNESS = 11,     // unsigned
  LINE_STYLE = 12,         // unsigned: vorn::LineStyle
  LINE_TRANSPARENCY = 13,  // float, 0 (opaque) to 1
  RENDERING_MODE = 16,     // unsigned, passed on to the display list uninterpreted
  FILL_COLOR = 19,         // unsigned: 32-bit ARGB
  START_COLOR = 30,        // unsigned: 32-bit ARGB, low end of a colour ramp
  END_COLOR = 31,          // unsigned: 32-bit ARGB, high end of a colour ramp
  TRANSPARENCY = 49,       // float, 0 (opaque) to 1: of a fill
};

}  // namespace vorn::AttributeNames

namespace vorn {

/// How a line is stroked. Any unsigned value may be stored; these are the named ones.
namespace LineStyle {
enum type : unsigned { SOLID = 0, DASHED = 1, DOTTED = 2, DASH_DOTTED = 3 };
}

namespace FontStyle {
enum type : unsigned { NORMAL = 0, ITALIC = 1 };
}

namespace FontWeight {
enum type : unsigned { NORMAL = 0, BOLD = 1 };
}

}  // namespace vorn
