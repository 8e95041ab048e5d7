#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "plavex/DisplayList.h"

/// Draws a display list into an image, seen through the list's view transform: diagram
/// space has y up, so the image is flipped to put it right. Nodes are boxes with their
/// labels and class bar, or (kind 2) discs labelled below; links are lines, right-angled
/// lines or tapering bands, and between discs straight lines with their arrowheads. Below
/// the display list's detail threshold (a scale) a box shows only its overview label.
/// The selection groups are not drawn.
namespace render {

/// An image in memory: ARGB pixels, rows top to bottom. One that the drawing library
/// cannot hold (a side below one pixel or past its largest, or no memory for it) holds
/// none: drawing on it does nothing, each pixel reads 0 and `writePng` says why it cannot.
class Image {
public:
  Image(int width, int height);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  /// The pixel at (x, y) from the top left, as ARGB; 0 outside the image.
  std::uint32_t pixel(int x, int y) const;
  /// Writes the image as PNG; false, with the reason in `error`, when it cannot.
  bool writePng(const std::string& path, std::string& error) const;

private:
  friend Image& draw(Image& image, const plavex::DisplayList& list);
  struct Surface;
  std::unique_ptr<Surface> surface_;
  int width_, height_;
};

/// The most characters of one text that are laid out and drawn.
inline constexpr std::size_t MOST_DRAWN_CHARACTERS = 1000;

/// `text` as it is drawn: whole up to `MOST_DRAWN_CHARACTERS` UTF-8 characters, else its
/// first characters and an ellipsis, at most that many in all (a letter goes with the
/// marks that follow it), so that a huge label costs no more to lay out than a long one;
/// each byte that is no part of valid UTF-8, and each NUL, is one U+FFFD character; a
/// carriage return at its end (of a CR LF line end) is left out. The data keep the text
/// whole.
std::string drawnText(std::string_view text);

/// Draws `list` over a white background; answers the image. Sizes and positions reach the
/// drawing library only within its ranges: a font from 1 point to 16384 pixels, a layout
/// width that Pango's units hold, a disc no larger than it traces (a larger one is drawn
/// as far as the image shows it); a text or disc at a position that is no number is left
/// out.
Image& draw(Image& image, const plavex::DisplayList& list);

}  // namespace render
