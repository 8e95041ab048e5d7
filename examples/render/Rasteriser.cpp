#include "render/Rasteriser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <span>

#include <cairo.h>
#include <pango/pangocairo.h>

#include "vorn/system/FileOperations.h"

namespace render {

namespace {

// What the boxes look like: the class bar's share of a node's height, the gap of text
// from a node's edge, the part of the gap above a node that its input label uses.
constexpr double BAR_SHARE = 0.2;
constexpr double TEXT_INSET = 6.0;
constexpr double INPUT_LABEL_RISE = 4.0;
// Network nodes (kind 2) are discs with their label below; their links run between the
// discs' rims, with arrowheads this long and this wide (in pixels) at the ends they show.
constexpr int DISC_KIND = 2;
constexpr int DISC_LABEL = 4;
constexpr double DISC_LABEL_GAP = 2.0;
constexpr double ARROW_LENGTH = 10.0;
constexpr double ARROW_HALF_WIDTH = 4.0;

// Pango measures in units of 1/PANGO_SCALE pixel in an int: no width past this reaches it.
constexpr double WIDEST_LAYOUT = static_cast<double>(std::numeric_limits<int>::max() / PANGO_SCALE);
// A font larger than any image is no use and strains the font machinery.
constexpr double MOST_FONT_PIXELS = 16384;
constexpr std::string_view ELLIPSIS = "\u2026";
constexpr std::string_view REPLACEMENT_CHARACTER = "\uFFFD";

// Cairo holds device coordinates in 24.8 fixed point, rounded to the nearest step: a
// length below half a step is none at all.
constexpr double FIXED_STEPS_PER_PIXEL = 256.0;
bool roundsToNothing(double length) { return std::abs(length) * FIXED_STEPS_PER_PIXEL < 0.5; }

void setColour(cairo_t* cr, std::uint32_t argb, double opacity = 1.0) {
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                        ((argb >> 24) & 0xFF) / 255.0 * opacity);
}

struct View {
  const plavex::DisplayList& list;
  int width, height;
  // Diagram point to image point: through the view transform, then flipped.
  std::pair<double, double> map(double x, double y) const {
    const auto [sx, sy] = list.toScreen(static_cast<float>(x), static_cast<float>(y));
    return {sx, height - sy};
  }
  double scale() const { return list.getTransform() != nullptr ? list.getTransform()->scale[0] : 1.0; }
};

// A layout of one line of text in its font, at a size in points (1 point to the largest
// font); null for a size that is no number.
PangoLayout* layoutOf(cairo_t* cr, const plavex::CVText& line, double points) {
  if (std::isnan(points)) return nullptr;
  const double pixels = std::clamp(points * 4.0 / 3.0, 4.0 / 3.0, MOST_FONT_PIXELS);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string(line.fontName.c_str());
  pango_font_description_set_weight(font, line.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(font, line.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_absolute_size(font, pixels * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  // A display-list line is one line: a carriage return or a line or paragraph separator
  // in it is no break that would stack lines in one line's room. Pango draws the first two
  // as signs and the paragraph separator as nothing.
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  const std::string text = drawnText(line.text);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  return layout;
}

// Lays out lines of text in a box of the image, centred horizontally; answers the
// height used. Fonts are sized in diagram units, so they shrink with the view. With
// `measureOnly`, draws nothing and answers the height the lines would use.
double drawText(cairo_t* cr, const View& view, std::span<const plavex::CVText> lines, double left, double top,
                double width, double maxHeight, double fontScale = 1.0, bool measureOnly = false) {
  double used = 0;
  for (const plavex::CVText& entry : lines) {
    const plavex::CVText* line = &entry;
    // A line is at least a pixel high, so once less than that is left no line fits: the
    // nodes of a large tree seen whole are far smaller than a pixel, and laying out their
    // text would be all the cost of the image.
    if (!(used + 1.0 <= maxHeight + 0.5)) break;
    if (line->text.empty()) continue;
    PangoLayout* layout = layoutOf(cr, *line, line->fontSize * view.scale() * fontScale);
    if (layout == nullptr || !std::isfinite(left) || !std::isfinite(top)) {
      if (layout != nullptr) g_object_unref(layout);
      continue;
    }
    const double layoutWidth = std::isnan(width) ? 1.0 : std::clamp(width, 1.0, WIDEST_LAYOUT);
    pango_layout_set_width(layout, static_cast<int>(layoutWidth * PANGO_SCALE));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    if (used + h <= maxHeight + 0.5) {
      if (!measureOnly) {
        setColour(cr, line->color);
        cairo_move_to(cr, left, top + used);
        pango_cairo_show_layout(cr, layout);
      }
      used += h;
    }
    g_object_unref(layout);
  }
  return used;
}

// A filled arrowhead whose tip is at (x, y), pointing along (dx, dy), a unit vector.
void drawArrowhead(cairo_t* cr, double x, double y, double dx, double dy) {
  const double baseX = x - dx * ARROW_LENGTH, baseY = y - dy * ARROW_LENGTH;
  cairo_new_path(cr);
  cairo_move_to(cr, x, y);
  cairo_line_to(cr, baseX - dy * ARROW_HALF_WIDTH, baseY + dx * ARROW_HALF_WIDTH);
  cairo_line_to(cr, baseX + dy * ARROW_HALF_WIDTH, baseY - dx * ARROW_HALF_WIDTH);
  cairo_close_path(cr);
  cairo_fill(cr);
}

struct Disc {
  double x, y, radius;
};

Disc discOf(const View& view, const plavex::CVNLDNode& node) {
  const auto [left, top] = view.map(node.x, node.y + node.height);
  const auto [right, bottom] = view.map(node.x + node.width, node.y);
  return {(left + right) * 0.5, (top + bottom) * 0.5, std::min(right - left, bottom - top) * 0.5};
}

// A straight link between the rims of two discs, with its arrowheads.
void drawDiscLink(cairo_t* cr, const View& view, const plavex::CVNLDLink& link) {
  const Disc from = discOf(view, *link.fromNode), to = discOf(view, *link.toNode);
  const double dx = to.x - from.x, dy = to.y - from.y, length = std::hypot(dx, dy);
  if (!(length > from.radius + to.radius)) return;
  const double ux = dx / length, uy = dy / length;
  const double x0 = from.x + ux * from.radius, y0 = from.y + uy * from.radius;
  const double x1 = to.x - ux * to.radius, y1 = to.y - uy * to.radius;
  setColour(cr, link.secondColor != 0 ? link.secondColor : link.color);
  cairo_set_line_width(cr, std::max(1.0, link.lineWidth * view.scale()));
  cairo_new_path(cr);
  cairo_move_to(cr, link.fromArrow ? x0 + ux * ARROW_LENGTH : x0, link.fromArrow ? y0 + uy * ARROW_LENGTH : y0);
  cairo_line_to(cr, link.toArrow ? x1 - ux * ARROW_LENGTH : x1, link.toArrow ? y1 - uy * ARROW_LENGTH : y1);
  cairo_stroke(cr);
  if (link.toArrow) drawArrowhead(cr, x1, y1, ux, uy);
  if (link.fromArrow) drawArrowhead(cr, x0, y0, -ux, -uy);
}

void drawLink(cairo_t* cr, const View& view, const plavex::CVNLDLink& link) {
  if (link.fromNode == nullptr || link.toNode == nullptr) return;
  if (link.fromNode->kind == DISC_KIND && link.toNode->kind == DISC_KIND) {
    drawDiscLink(cr, view, link);
    return;
  }
  const auto& from = *link.fromNode;
  const auto& to = *link.toNode;
  const auto [x0, y0] =
      view.map(from.x + from.outLink[0] + (link.thickSpline ? link.startOffset : 0), from.y + from.outLink[1]);
  const auto [x1, y1] = view.map(to.x + to.inLink[0] + (link.thickSpline ? link.endOffset : 0), to.y + to.inLink[1]);
  const double middle = (y0 + y1) * 0.5;
  cairo_new_path(cr);
  cairo_move_to(cr, x0, y0);
  if (link.thickSpline) {
    cairo_curve_to(cr, x0, middle, x1, middle, x1, y1);
    setColour(cr, link.color != 0 ? link.color : link.secondColor, 0.85);
    cairo_set_line_width(cr, std::max(1.0, link.thickness * view.scale()));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  } else {
    if (link.shape == 1) {
      cairo_line_to(cr, x0, middle);
      cairo_line_to(cr, x1, middle);
    }
    cairo_line_to(cr, x1, y1);
    setColour(cr, link.secondColor != 0 ? link.secondColor : link.color);
    cairo_set_line_width(cr, std::max(1.0, link.lineWidth * view.scale()));
  }
  cairo_stroke(cr);
}

// Cairo traces an arc in steps that grow with the square root of its radius, at points
// held in 24.8 fixed point: no disc larger than this reaches it as it is.
constexpr double LARGEST_TRACED_RADIUS = 1 << 21;

// Makes the path of `disc`, outlined `lineWidth` wide, as far as the image shows it;
// answers false when the image shows none of it. A disc too large to trace is traced as
// a disc of the largest radius whose rim meets the disc's rim where it passes nearest the
// image's centre, which bends from it by a pixel or less across an image of a few
// thousand pixels; one that holds the whole image as the image.
bool traceDisc(cairo_t* cr, const View& view, const Disc& disc, double lineWidth) {
  cairo_new_path(cr);
  const double radius = std::max(0.5, disc.radius);
  if (radius <= LARGEST_TRACED_RADIUS && std::abs(disc.x) <= LARGEST_TRACED_RADIUS &&
      std::abs(disc.y) <= LARGEST_TRACED_RADIUS) {
    cairo_arc(cr, disc.x, disc.y, radius, 0, 2 * M_PI);
    return true;
  }
  const double reach = lineWidth + 1.0;
  const double left = -reach, top = -reach, right = view.width + reach, bottom = view.height + reach;
  const double nearX = std::clamp(disc.x, left, right), nearY = std::clamp(disc.y, top, bottom);
  if (std::hypot(disc.x - nearX, disc.y - nearY) > radius + reach) return false;
  const double farX = std::max(std::abs(disc.x - left), std::abs(disc.x - right));
  const double farY = std::max(std::abs(disc.y - top), std::abs(disc.y - bottom));
  if (std::hypot(farX, farY) + reach < radius) {
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    return true;
  }
  const double centreX = view.width * 0.5, centreY = view.height * 0.5;
  const double toX = centreX - disc.x, toY = centreY - disc.y, distance = std::hypot(toX, toY);
  if (!(distance > 0)) return false;
  const double ux = toX / distance, uy = toY / distance;
  const double rimX = disc.x + ux * radius, rimY = disc.y + uy * radius;
  cairo_arc(cr, rimX - ux * LARGEST_TRACED_RADIUS, rimY - uy * LARGEST_TRACED_RADIUS, LARGEST_TRACED_RADIUS, 0,
            2 * M_PI);
  return true;
}

// A disc with its label's lines centred below it.
void drawDisc(cairo_t* cr, const View& view, const plavex::CVNLDNode& node) {
  const Disc disc = discOf(view, node);
  if (!std::isfinite(disc.x) || !std::isfinite(disc.y) || !std::isfinite(disc.radius)) return;
  const double lineWidth = std::max(0.5, node.outlineWidth * view.scale());
  if (!traceDisc(cr, view, disc, std::isfinite(lineWidth) ? lineWidth : 0.0)) return;
  setColour(cr, node.fillColor, node.opacity);
  cairo_fill_preserve(cr);
  setColour(cr, node.outlineColor);
  cairo_set_line_width(cr, lineWidth);
  cairo_stroke(cr);
  double top = disc.y + disc.radius + DISC_LABEL_GAP;
  for (const plavex::CVText& entry : node.labels[DISC_LABEL]) {
    const plavex::CVText* line = &entry;
    if (line->text.empty()) continue;
    PangoLayout* layout = layoutOf(cr, *line, line->fontSize * view.scale());
    if (layout == nullptr) continue;
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    setColour(cr, line->color);
    cairo_move_to(cr, disc.x - w * 0.5, top);
    pango_cairo_show_layout(cr, layout);
    top += h;
    g_object_unref(layout);
  }
}

void drawNode(cairo_t* cr, const View& view, const plavex::CVNLDNode& node, bool detailed) {
  if (node.kind == DISC_KIND) {
    drawDisc(cr, view, node);
    return;
  }
  const auto [left, top] = view.map(node.x, node.y + node.height);
  const auto [right, bottom] = view.map(node.x + node.width, node.y);
  const double width = right - left, height = bottom - top;
  // A box too small for Cairo's grid is a point or a line: its fill covers nothing, and a
  // point's outline, with butt caps, draws nothing either. Telling Cairo so costs about a
  // microsecond a node, and the nodes of a large tree seen whole are all such boxes.
  const bool noWidth = roundsToNothing(width), noHeight = roundsToNothing(height);
  if (!(noWidth && noHeight)) {
    cairo_rectangle(cr, left, top, width, height);
    if (!noWidth && !noHeight) {
      setColour(cr, node.fillColor, node.opacity);
      cairo_fill_preserve(cr);
    }
    setColour(cr, node.outlineColor);
    cairo_set_line_width(cr, std::max(0.5, node.outlineWidth * view.scale()));
    cairo_stroke(cr);
  }

  double barTop = bottom;
  if (node.contentShown && !node.contentColors.empty()) {
    const double barHeight = height * BAR_SHARE;
    barTop = bottom - barHeight;
    // Each segment is as wide as its fill ratio, the rest of the bar left to the node's
    // fill; ratios that add up to more than the bar (each group's 1 without fill ratios)
    // share it in their proportions.
    double total = 0;
    for (const auto& [colour, ratio] : node.contentColors) total += ratio;
    const double whole = std::max(total, 1.0);
    double x = left;
    for (const auto& [colour, ratio] : node.contentColors) {
      const double w = width * ratio / whole;
      if (!roundsToNothing(w) && !roundsToNothing(barHeight)) {
        cairo_rectangle(cr, x, barTop, w, barHeight);
        setColour(cr, colour);
        cairo_fill(cr);
      }
      x += w;
    }
  }
  if (!node.overviewFlag) return;
  const double inset = TEXT_INSET * view.scale();
  const double innerWidth = width - 2 * inset;
  if (!detailed) {
    const auto& label = node.labels[4];
    drawText(cr, view, label, left + inset, top + inset, innerWidth, barTop - top - inset, 2.5);
    return;
  }
  double y = top + inset;
  y += drawText(cr, view, node.labels[0], left + inset, y, innerWidth, barTop - y);
  y += drawText(cr, view, node.labels[1], left + inset, y, innerWidth, barTop - y);
  // The output label sits at the bottom of the box, above the class bar: measured in the
  // room the labels above it leave, then drawn at that room's bottom.
  const double outputRoom = barTop - y - inset;
  if (outputRoom > 0) {
    const double used = drawText(cr, view, node.labels[3], left + inset, y, innerWidth, outputRoom, 1.0, true);
    drawText(cr, view, node.labels[3], left + inset, y + outputRoom - used, innerWidth, used);
  }
  // The input label names the branch that leads to the node: just above its top edge.
  if (!node.labels[2].empty()) {
    const double rise = (node.labels[2].front().fontSize * 1.5 + INPUT_LABEL_RISE) * view.scale();
    const double boxWidth =
        node.labels[2].front().boxWidth > 0 ? node.labels[2].front().boxWidth * view.scale() : width;
    drawText(cr, view, node.labels[2], left + width * 0.5 - boxWidth * 0.5, top - rise, boxWidth, rise);
  }
}

// Where a cut of the valid UTF-8 `drawn` at `at` (the start of a character) leaves no
// letter without the marks that follow it: a mark at the cut goes with its letter.
std::size_t keepWhole(const std::string& drawn, std::size_t at) {
  while (at > 0 && at < drawn.size() && g_unichar_ismark(g_utf8_get_char(drawn.data() + at)))
    at = static_cast<std::size_t>(g_utf8_prev_char(drawn.data() + at) - drawn.data());
  return at;
}

}  // namespace

std::string drawnText(std::string_view text) {
  // Pango takes valid UTF-8 alone: each byte of no character is drawn as U+FFFD, and
  // counts as the character it is drawn as, so that a label of stray bytes is cut as soon
  // as one of letters is. A NUL is drawn so too: Pango would end the text there and drop
  // the rest of the line.
  // A line of a text written with CR LF line ends, cut at its line feeds, ends in a carriage
  // return that belongs to its line end.
  if (text.ends_with('\r')) text.remove_suffix(1);
  std::string drawn;
  std::size_t characters = 0, keep = 0;
  while (!text.empty()) {
    if (characters == MOST_DRAWN_CHARACTERS - 1) keep = drawn.size();
    if (++characters > MOST_DRAWN_CHARACTERS) return drawn.substr(0, keepWhole(drawn, keep)).append(ELLIPSIS);
    const auto code =
        text[0] == '\0' ? gunichar{0} : g_utf8_get_char_validated(text.data(), static_cast<gssize>(text.size()));
    if (code == 0 || code == static_cast<gunichar>(-1) || code == static_cast<gunichar>(-2)) {
      drawn.append(REPLACEMENT_CHARACTER);
      text.remove_prefix(1);
      continue;
    }
    const auto length = static_cast<std::size_t>(g_utf8_next_char(text.data()) - text.data());
    drawn.append(text.substr(0, length));
    text.remove_prefix(length);
  }
  return drawn;
}

struct Image::Surface {
  cairo_surface_t* surface;
};

Image::Image(int width, int height)
    : surface_(std::make_unique<Surface>(Surface{cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)})),
      width_(width),
      height_(height) {}

Image::~Image() { cairo_surface_destroy(surface_->surface); }

std::uint32_t Image::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  cairo_surface_flush(surface_->surface);
  // An image the drawing library could not make (a side of no pixel or past its largest,
  // no memory for it) holds no pixels at all.
  const unsigned char* data = cairo_image_surface_get_data(surface_->surface);
  if (data == nullptr) return 0;
  // The offset in the image's size type: the rows of a large image pass what an int holds.
  const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface_->surface));
  std::uint32_t value;
  std::memcpy(&value, data + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4, sizeof value);
  return value;
}

bool Image::writePng(const std::string& path, std::string& error) const {
  // A file, or a name that is none yet, is replaced whole or left as it was: an image cut
  // short (a full disk, a file size limit) never stands in its place. Anything else (a
  // device, a pipe, a link) is written as it stands, as the user pointed there.
  std::error_code kind;
  const auto status = std::filesystem::symlink_status(path, kind);
  if (kind && kind != std::errc::no_such_file_or_directory) {
    error = kind.message();
    return false;
  }
  if (!std::filesystem::exists(status) || std::filesystem::is_regular_file(status)) {
    std::string png;
    const cairo_status_t encoded = cairo_surface_write_to_png_stream(
        surface_->surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
          static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
          return CAIRO_STATUS_SUCCESS;
        },
        &png);
    if (encoded != CAIRO_STATUS_SUCCESS) {
      error = cairo_status_to_string(encoded);
      return false;
    }
    if (const auto written = vorn::FileOperations::current().writeFile(path, png)) {
      error = written.message();
      return false;
    }
    return true;
  }
  const cairo_status_t written = cairo_surface_write_to_png(surface_->surface, path.c_str());
  if (written == CAIRO_STATUS_SUCCESS) return true;
  error = cairo_status_to_string(written);
  return false;
}

Image& draw(Image& image, const plavex::DisplayList& list) {
  cairo_t* cr = cairo_create(image.surface_->surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  const View view{list, image.width(), image.height()};
  const bool detailed = list.getDetailThreshold() <= 0 || view.scale() >= list.getDetailThreshold();
  for (const auto* link : list.getLinks()) drawLink(cr, view, *link);
  for (const auto* node : list.getNodes()) drawNode(cr, view, *node, detailed);
  cairo_destroy(cr);
  return image;
}

}  // namespace render
