#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plavex/DisplayId.h"
#include "plavex/Export.h"

/// The display list: what a diagram looks like, as objects that a rasteriser or a test
/// reads. Renderers add objects through a `DisplayListEditor`; the display list owns
/// them and frees them when it is rebuilt. Coordinates are diagram space, y pointing
/// up; colours are 32-bit ARGB. Main thread only.
///
/// Members written directly follow one rule: `SetModifiedFlag(true)` first, and only
/// when the value changes; `isModified` tells a consumer that an object needs redrawing.

namespace plavex {

class DisplayList;
class DisplayListEditor;
class LabelArena;
class CVNLDNode;
class CVNLDLink;

/// The parts of every display object: its display id and its modified flag. Packed, since
/// a diagram of a million nodes holds three million of these: the id's block by number, and
/// the flags beside it. An object that a list made names neither its list nor its place in
/// it: the block it lies in does both.
class PLAVEX_EXPORT CVGeometry {
public:
  CVGeometry() = default;
  /// A copy is an object of no list, whatever list made the original.
  CVGeometry(const CVGeometry& other) : displayId(other.displayId), modified_(other.modified_) {}
  /// Takes the id and the modified flag; where the object stands in its list, if any, is
  /// its own.
  CVGeometry& operator=(const CVGeometry& other) {
    displayId = other.displayId;
    modified_ = other.modified_;
    return *this;
  }
  virtual ~CVGeometry() = default;
  void SetModifiedFlag(bool modified) { modified_ = modified; }
  bool isModified() const { return modified_; }
  /// The object as a diagram node or link, or null: what a cast would answer, for the
  /// passes over every object, at the cost of a call.
  virtual CVNLDNode* asNode() { return nullptr; }
  virtual CVNLDLink* asLink() { return nullptr; }

  /// The id by which picking and selection name the object; 0 = none.
  DisplayId displayId;

protected:
  /// Tells the list that holds the object that it moved, for the list's picking index.
  void notePlaceChange();

private:
  friend class DisplayList;
  friend class DisplayListEditor;
  /// The list that made the object, named by the head of the block it lies in; null for
  /// an object made otherwise.
  DisplayList* list() const;
  // The picking index's: whether a move waits for the index to read it; and whether a
  // list made it. Where a listed object stands in its list follows from where it lies in
  // the list's blocks (`ObjectBlocks::indexOf`).
  bool modified_ : 1 = true;
  bool placeNoted_ : 1 = false;
  bool listed_ : 1 = false;
};

/// The name of a text line's font, shared by every line that names the same font: each
/// name is kept once for the whole program, and a line holds its number, so that the lines
/// of a million labels hold "Sans" once and three bytes each. Reads as the name it holds.
class PLAVEX_EXPORT FontName {
public:
  /// "Sans".
  FontName() = default;
  /// Throws `std::length_error` when the program has kept as many names as a number holds.
  FontName(std::string_view name);                                         // NOLINT
  FontName(const std::string& name) : FontName(std::string_view(name)) {}  // NOLINT
  FontName(const char* name) : FontName(std::string_view(name)) {}         // NOLINT
  /// The name `name` holds (a null handle reads as "Sans").
  explicit FontName(const std::shared_ptr<const std::string>& name);
  const std::string& str() const;
  operator const std::string&() const { return str(); }  // NOLINT: reads as the name
  const char* c_str() const { return str().c_str(); }
  // Each name is kept once, so two names are the same exactly when they have the same
  // number.
  bool operator==(const FontName& other) const { return number() == other.number(); }
  bool operator==(std::string_view other) const { return str() == other; }

private:
  // The number of the name among those kept, in three bytes, so that a line's style packs
  // beside it; 0 is "Sans".
  std::uint32_t number() const { return number_[0] | number_[1] << 8 | std::uint32_t{number_[2]} << 16; }
  void setNumber(std::uint32_t number) {
    number_ = {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
               static_cast<std::uint8_t>(number >> 16)};
  }
  std::array<std::uint8_t, 3> number_{};
};

/// The text of one label line, read as the string it holds: the characters of a line of
/// a node's labels lie in the node's label buffer, and the line holds how far they lie
/// from it rather than their address, so that a line holds its text in eight bytes and
/// costs no allocation and no copy of its own. A line made on its own reads a copy that
/// the program keeps once for every line of the same text.
class PLAVEX_EXPORT LineText {
public:
  /// "".
  LineText() = default;
  /// Reads a kept copy of `text`. Throws `std::length_error` when the program has kept as
  /// many texts as a number holds.
  explicit LineText(std::string_view text);
  operator std::string_view() const { return view(); }          // NOLINT: reads as the text
  operator std::string() const { return std::string(view()); }  // NOLINT: reads as the text
  std::string_view view() const { return {data(), size_}; }
  std::string str() const { return std::string(view()); }
  const char* data() const {
    return kept_ ? keptText(static_cast<std::uint32_t>(at_)) : reinterpret_cast<const char*>(this) + at_;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  friend bool operator==(const LineText& text, std::string_view other) { return text.view() == other; }

private:
  friend class NodeLabels;
  friend class CVText;
  /// A line of a node's labels, whose characters lie in the node's buffer at `text`.
  struct InBuffer {};
  LineText(InBuffer, std::string_view text)
      : at_(static_cast<std::int32_t>(text.data() - reinterpret_cast<const char*>(this))),
        size_(static_cast<std::uint32_t>(text.size())),
        kept_(0) {}
  LineText(const LineText&) = delete;
  LineText& operator=(const LineText&) = delete;
  /// The characters of the kept text numbered `number`.
  static const char* keptText(std::uint32_t number);
  // A line of a node's labels: how far its characters lie from the line, in bytes; the
  // node's labels move it when they move the line or its characters. A line on its own:
  // the number of its kept text, 0 being "".
  std::int32_t at_ = 0;
  std::uint32_t size_ : 31 = 0;
  std::uint32_t kept_ : 1 = 1;
};

/// One line of text of a node's label. Not a display object of its own: it carries no
/// display id, only its modified flag. A plain value of 36 bytes, since the nodes of a
/// large diagram hold millions of lines: the text in eight, the font's name in three and
/// the two style flags and the modified flag in one beside it.
class PLAVEX_EXPORT CVText {
public:
  /// A line on its own, which reads a copy of `text` that the program keeps (see
  /// `LineText`). A line of a node's labels is read in place, valid while the node's labels
  /// stay as they are.
  explicit CVText(std::string_view text) : text(text) {}
  void SetModifiedFlag(bool modified) { modified_ = modified; }
  bool isModified() const { return modified_; }
  void SetFontName(std::string_view name) { fontName = FontName(name); }
  /// The name that `name` holds, which a template's style shares among its lines.
  void SetFontName(const std::shared_ptr<const std::string>& name) { fontName = FontName(name); }
  /// The box the text must fit in, shrinking its font when needed; 0 = no constraint.
  void SetFitConstraint(float width, float height) { fitWidth = width, fitHeight = height; }

  /// Read only: the node's `SetLabel` sets a line's text.
  [[no_unique_address]] LineText text;
  float fontSize = 11.0f;
  FontName fontName;
  bool bold : 1 = false;    // first style flag
  bool italic : 1 = false;  // second style flag

private:
  bool modified_ : 1 = true;

public:
  std::uint32_t color = 0xFF000000u;
  float boxWidth = 0.0f, boxHeight = 0.0f;
  float fitWidth = 0.0f, fitHeight = 0.0f;

private:
  // A line of a node's labels reads its characters where they lie from it: only the
  // node's labels make and move such lines, with their characters, and nothing copies a
  // line.
  friend class NodeLabels;
  CVText(LineText::InBuffer, std::string_view text) : text(LineText::InBuffer{}, text) {}
};
static_assert(sizeof(CVText) == 36, "a line packs its style beside its font's number");

/// The five labels of a node, every line of all of them and their characters in one
/// buffer in label order, so that a node costs one allocation for its text rather than
/// one per label or per line; a node that a display list made takes the buffer from the
/// list's label arena, and a node on its own from the heap. A label reads as a span of
/// its lines, valid until a label of the node is set again.
class PLAVEX_EXPORT NodeLabels {
public:
  static constexpr std::size_t COUNT = 5;
  static constexpr std::size_t size() { return COUNT; }

  NodeLabels() = default;
  NodeLabels(const NodeLabels& other) { *this = other; }
  NodeLabels& operator=(const NodeLabels& other);
  /// A move takes the buffer, unless it lies in a list's arena: then it is copied, so that
  /// the labels moved out of a node outlive the list.
  NodeLabels(NodeLabels&& other) { *this = std::move(other); }
  NodeLabels& operator=(NodeLabels&& other);
  ~NodeLabels() { release(); }

  /// The lines of label `label`; none past the last label.
  std::span<CVText> operator[](std::size_t label) {
    if (label >= COUNT) return {};
    return {lines_ + start(label), ends_[label] - start(label)};
  }
  std::span<const CVText> operator[](std::size_t label) const {
    if (label >= COUNT) return {};
    return {lines_ + start(label), ends_[label] - start(label)};
  }
  /// Makes label `label` one line per line of `text`, in place of the lines it had. New
  /// lines take the default style; the lines of the other labels keep theirs.
  void set(std::size_t label, std::string_view text);
  /// Room for this many lines in all, for a caller that knows them before it sets them,
  /// and for `chars` characters, or for a line's usual number of them when not told.
  void reserve(std::size_t lines, std::optional<std::size_t> chars = std::nullopt);

private:
  void swap(NodeLabels& other) noexcept;
  void release();
  char* chars() const { return reinterpret_cast<char*>(lines_ + lineCapacity_); }
  std::uint32_t lineCount() const { return ends_[COUNT - 1]; }
  std::uint32_t start(std::size_t label) const { return label == 0 ? 0 : ends_[label - 1]; }
  /// A new buffer of the capacities given, holding the lines and characters held now.
  void regrow(std::size_t lines, std::size_t chars);
  /// Keeps `count` lines reading their texts when the lines moved `linesBy` bytes and
  /// their characters `charsBy`.
  static void repoint(CVText* lines, std::uint32_t count, std::ptrdiff_t linesBy, std::ptrdiff_t charsBy);

  /// The arena that new buffers come from: the label arena of the list that made the
  /// node these labels belong to, named by the head of the block the node lies in; null
  /// for the heap.
  inline LabelArena* arena() const;

  // The buffer: room for `lineCapacity_` lines, then for `charCapacity_` characters, of
  // which the lines' texts take the first `charCount_`, in line order.
  friend class DisplayListEditor;
  CVText* lines_ = nullptr;
  std::uint32_t lineCapacity_ : 30 = 0;
  // Whether the buffer lies in a list's label arena (else on the heap, or there is none):
  // it goes with the buffer.
  std::uint32_t inArena_ : 1 = 0;
  // Whether these are the labels of a node that a list made, whose new buffers come from
  // the list's arena: it stays with the node, through copies, moves and swaps of labels.
  std::uint32_t ofListedNode_ : 1 = 0;
  std::uint32_t charCapacity_ = 0, charCount_ = 0;
  // Where each label's lines end; each label's start where the one before it ends.
  std::array<std::uint32_t, COUNT> ends_{};
};

/// The coloured segments of a node's content bar, each a colour and its share of the
/// bar, in drawing order. Held out of the node, since most nodes have none: an empty bar
/// costs the node a pointer.
class PLAVEX_EXPORT ContentColors {
public:
  using Segment = std::pair<std::uint32_t, float>;
  ContentColors() = default;
  ContentColors(const ContentColors& other)
      : segments_(other.segments_ ? std::make_unique<std::vector<Segment>>(*other.segments_) : nullptr) {}
  ContentColors& operator=(const ContentColors& other) {
    if (this != &other) *this = ContentColors(other);
    return *this;
  }
  ContentColors(ContentColors&&) noexcept = default;
  ContentColors& operator=(ContentColors&&) noexcept = default;

  void push_back(const Segment& segment) {
    if (!segments_) segments_ = std::make_unique<std::vector<Segment>>();
    segments_->push_back(segment);
  }
  void clear() { segments_.reset(); }
  bool empty() const { return !segments_ || segments_->empty(); }
  std::size_t size() const { return segments_ ? segments_->size() : 0; }
  const Segment& operator[](std::size_t i) const { return (*segments_)[i]; }
  const Segment* begin() const { return segments_ ? segments_->data() : nullptr; }
  const Segment* end() const { return segments_ ? segments_->data() + segments_->size() : nullptr; }

private:
  std::unique_ptr<std::vector<Segment>> segments_;
};

/// A diagram node: a box with up to five labels (each a list of lines) and a content bar
/// of coloured segments.
class PLAVEX_EXPORT CVNLDNode : public CVGeometry {
public:
  static constexpr int LABEL_COUNT = 5;

  CVNLDNode* asNode() override { return this; }

  void SetSize(float x, float y, float width, float height);
  void SetInLinkConnectionPoint(float x, float y);
  void SetOutLinkConnectionPoint(float x, float y);
  /// Sets label `index` (0 to 4; others ignored) to `text`, one text object per line.
  /// Text objects handed out before stay valid only until the next `SetLabel`.
  void SetLabel(int index, std::string_view text, int flags);
  /// Room for this many label lines in all, so that labels set one by one grow no buffer;
  /// with the number of their characters (newlines not counted), room for exactly those.
  void ReserveLabelLines(std::size_t lines) { labels.reserve(lines); }
  void ReserveLabelLines(std::size_t lines, std::size_t chars) { labels.reserve(lines, chars); }
  int GetNumLinesForLabel(int index) const;
  /// The text object of one line, or null when there is no such line.
  CVText* GetLabelTextObject(int index, int line);
  void AddNodeContentColor(std::uint32_t color, float ratio) { contentColors.push_back({color, ratio}); }
  virtual void SetRenderingAttribute(int value) { renderingAttribute = value; }

  // The flags first, where they fill what the parts of every object leave over.
  bool contentShown = false;
  /// Cleared by overview nodes only.
  bool overviewFlag = true;
  float x = 0, y = 0, width = 0, height = 0;
  std::array<float, 2> inLink{0, 0}, outLink{0, 0};
  std::uint32_t fillColor = 0xFFFFFFFFu;
  float opacity = 1.0f;
  std::uint32_t outlineColor = 0xFF000000u;
  float outlineWidth = 1.0f;
  int outlineStyle = 0;
  int kind = 0;
  std::uint32_t contentBackground = 0;
  int label4Flag = 0;
  int renderingAttribute = 0;
  ContentColors contentColors;
  NodeLabels labels;
};

/// A diagram link between two nodes: straight, orthogonal or a thick spline.
class PLAVEX_EXPORT CVNLDLink : public CVGeometry {
public:
  CVNLDLink* asLink() override { return this; }
  void SetLinkNodes(CVNLDNode* from, CVNLDNode* to);
  /// Draws the link as a band `thickness` wide whose ends sit `startOffset` and `endOffset`
  /// from the centres of the connection points.
  void SetThickSpline(CVNLDNode* from, CVNLDNode* to, float startOffset, float endOffset, float thickness);
  void SetFromArrowVisible(bool visible) { fromArrow = visible; }
  void SetToArrowVisible(bool visible) { toArrow = visible; }

  // The flags and the shape first, where they fill what the parts of every object leave
  // over: the arrowheads' flags are bits of one byte, so that the shape fits beside them
  // and a link takes 64 bytes.
  bool splineFlag = true;
  bool thickSpline = false;
  bool fromArrow : 1 = false, toArrow : 1 = false;
  int shape = 0;  // 0 straight, 1 orthogonal
  CVNLDNode* fromNode = nullptr;
  CVNLDNode* toNode = nullptr;
  std::uint32_t color = 0xFF808080u;
  std::uint32_t secondColor = 0;
  float lineWidth = 1.0f;
  float startOffset = 0, endOffset = 0, thickness = 0;
};

/// The view transform: every object of the list is drawn through it. It moves between a
/// start and a target transform while an animation runs (`setProgress`).
class PLAVEX_EXPORT CVAnimate : public CVGeometry {
public:
  void SetTranslationTo(float x, float y, float z);
  void SetScaleTo(float x, float y, float z);
  /// Sets the current transform at once, with no animation.
  void setTransform(std::array<float, 3> translation, std::array<float, 3> scale);
  /// Moves the current transform to `fraction` (0 to 1) of the way from start to target;
  /// 0 and below give the start exactly, 1 and above the target exactly.
  void setProgress(float fraction);

  void Ref() { ++refs_; }
  void Unref() { --refs_; }
  int refCount() const { return refs_; }

  std::array<float, 3> translation{0, 0, 0}, scale{1, 1, 1};
  std::array<float, 3> startTranslation{0, 0, 0}, startScale{1, 1, 1};
  std::array<float, 3> targetTranslation{0, 0, 0}, targetScale{1, 1, 1};

private:
  int refs_ = 0;
};

/// One object that a pick found: its display id, and which part of it was hit (0: the
/// object as a whole, the only part this list tells apart).
struct PLAVEX_EXPORT CVSelectionInfoStruct {
  std::int32_t displayNodeId = 0;
  std::int32_t part = 0;
};

/// A box on screen: corner of least x and y, and size.
struct PLAVEX_EXPORT CVBounds {
  float x = 0, y = 0, width = 0, height = 0;
};

/// Plain styles that the editor hands to new objects.
struct PLAVEX_EXPORT FillStyle {
  std::uint32_t color = 0xFFFFFFFFu;
  float transparency = 0.0f;
};
struct PLAVEX_EXPORT LineStyle {
  std::uint32_t color = 0xFF000000u;
  float width = 1.0f;
  int style = 0;
};

/// Gives back a chunk of `takeObjectChunk` of `bytes` bytes.
struct ObjectChunkRelease {
  std::size_t bytes;
  void operator()(void* chunk) const noexcept;
};
using ObjectChunk = std::unique_ptr<void, ObjectChunkRelease>;
/// A chunk of `bytes` for `ObjectBlocks`, aligned to a block (see there).
ObjectChunk takeObjectChunk(std::size_t bytes);

/// Objects of one class, made in place in blocks of many rather than one by one; all go at
/// once (`clear`), and the blocks stay for the objects of the next rebuild.
///
/// Each block is `BLOCK_BYTES` long, aligned to that, and opens with the address of the
/// owner given and the block's number among the owner's blocks, so that an object tells by
/// its own address whose it is (`ownerOf`) and where it stands among them (`indexOf`): a
/// pointer and a slot less in each of millions of objects. The blocks are cut from chunks that grow
/// from a few blocks to a few hundred, each aligned to a block; those of huge-page size
/// are aligned to a huge page and advised to be backed by huge pages, so that a walk over
/// a large list's objects costs few page-table walks.
///
/// The display list's own store, declared here for its members: the chunks come from the
/// library (`takeObjectChunk`, not exported), so a host cannot make one for a class of its own.
template <class T>
class ObjectBlocks {
public:
  static constexpr std::size_t BLOCK_BYTES = 16 * 1024;
  /// The owner named by the block that `object`, made by `make`, lies in.
  static void* ownerOf(const void* object) {
    return *reinterpret_cast<void* const*>(reinterpret_cast<std::uintptr_t>(object) / BLOCK_BYTES * BLOCK_BYTES);
  }
  /// Where `object`, made by `make` since the last `clear`, stands among the objects
  /// (`at`), told by where it lies: its block's number in its head, then its place there.
  static std::size_t indexOf(const T* object) {
    const auto address = reinterpret_cast<std::uintptr_t>(object);
    const std::uintptr_t block = address / BLOCK_BYTES * BLOCK_BYTES;
    const std::size_t number = *reinterpret_cast<const std::uint32_t*>(block + sizeof(void*));
    return number * PER_BLOCK + (address - block - HEAD) / sizeof(T);
  }

  ObjectBlocks() = default;
  explicit ObjectBlocks(void* owner) : owner_(owner) {}
  ObjectBlocks(const ObjectBlocks&) = delete;
  ObjectBlocks& operator=(const ObjectBlocks&) = delete;
  ~ObjectBlocks() { clear(); }

  T* make() {
    if (size_ == blocks_.size() * PER_BLOCK) blocks_.push_back(takeBlock());
    T* made = new (slot(size_)) T();
    ++size_;
    return made;
  }
  void clear() {
    for (std::size_t i = 0; i < size_; ++i) at(i).~T();
    size_ = 0;
  }
  std::size_t size() const { return size_; }
  T& at(std::size_t i) { return *std::launder(reinterpret_cast<T*>(slot(i))); }
  const T& at(std::size_t i) const { return *std::launder(reinterpret_cast<const T*>(slot(i))); }

private:
  // The head (the owner's address and the block's number among the blocks), then the
  // objects.
  static constexpr std::size_t HEAD =
      (sizeof(void*) + sizeof(std::uint32_t) + alignof(T) - 1) / alignof(T) * alignof(T);
  static constexpr std::size_t PER_BLOCK = (BLOCK_BYTES - HEAD) / sizeof(T);
  static_assert(alignof(T) <= alignof(std::max_align_t) && PER_BLOCK > 0);
  static constexpr std::size_t FIRST_CHUNK = 4, LARGEST_CHUNK = 256;  // in blocks
  std::byte* slot(std::size_t i) const { return blocks_[i / PER_BLOCK] + HEAD + i % PER_BLOCK * sizeof(T); }
  std::byte* takeBlock() {
    if (next_ == end_) {
      const std::size_t blocks = chunks_.empty() ? FIRST_CHUNK : std::min(LARGEST_CHUNK, chunkBlocks_ * 2);
      chunkBlocks_ = blocks;
      chunks_.push_back(takeObjectChunk(blocks * BLOCK_BYTES));
      next_ = static_cast<std::byte*>(chunks_.back().get());
      end_ = next_ + blocks * BLOCK_BYTES;
    }
    std::byte* block = next_;
    next_ += BLOCK_BYTES;
    *reinterpret_cast<void**>(block) = owner_;
    // Blocks stay, in their order, from one rebuild to the next: a block keeps its number.
    *reinterpret_cast<std::uint32_t*>(block + sizeof(void*)) = static_cast<std::uint32_t>(blocks_.size());
    return block;
  }

  void* owner_ = nullptr;
  std::vector<ObjectChunk> chunks_;
  std::size_t chunkBlocks_ = 0;
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
  std::vector<std::byte*> blocks_;
  std::size_t size_ = 0;
};

inline DisplayList* CVGeometry::list() const {
  return listed_ ? static_cast<DisplayList*>(ObjectBlocks<CVNLDNode>::ownerOf(this)) : nullptr;
}

/// Memory for the label buffers of one list's nodes, cut in order from large chunks and
/// given back all at once when the list is emptied, with the nodes; the chunks stay for
/// the next rebuild. A buffer that its node outgrows waits for that too: a buffer at
/// least doubles when it grows, so what waits is less than what is held.
class PLAVEX_EXPORT LabelArena {
public:
  LabelArena() = default;
  LabelArena(const LabelArena&) = delete;
  LabelArena& operator=(const LabelArena&) = delete;
  /// `bytes` bytes aligned for any label line.
  void* allocate(std::size_t bytes);
  /// Makes `block`, of `bytes` bytes, `to` bytes long where it is, when it is the last
  /// buffer cut and its chunk has the room; answers whether it did.
  bool grow(void* block, std::size_t bytes, std::size_t to);
  /// Gives back every buffer at once.
  void reset() { chunk_ = 0, used_ = 0; }

private:
  struct Chunk {
    std::unique_ptr<std::byte[]> bytes;
    std::size_t size;
  };
  std::vector<Chunk> chunks_;
  // The chunk being cut, and how much of it is cut.
  std::size_t chunk_ = 0, used_ = 0;
};

/// One display list: the objects, the view transform, the weighted selections and the
/// two display settings.
class PLAVEX_EXPORT DisplayList {
public:
  const std::vector<CVNLDNode*>& getNodes() const { return nodes_; }
  const std::vector<CVNLDLink*>& getLinks() const { return links_; }
  /// The view transform of the last rebuild, or null before the first.
  CVAnimate* getTransform() const { return transform_; }
  /// The view transform of the last rebuild, held weakly: it goes when the list is
  /// emptied or ends, so that what outlives it (an animation of the view) can tell.
  std::weak_ptr<CVAnimate> shareTransform() const { return transformObject_; }
  /// Per selection group, the selected display ids with their weights.
  const std::unordered_map<int, std::vector<std::pair<std::int32_t, float>>>& getSelections() const {
    return selections_;
  }
  float getDetailThreshold() const { return detailThreshold_; }
  const std::string& getOverviewLabelDelimiter() const { return delimiter_; }

  DisplayList();
  ~DisplayList();

  /// The node whose box, seen through the view transform, holds the screen point (edges
  /// included); the last drawn of several; null when none does. Like `pick`, it looks in
  /// an index over the objects' places, made at the end of a rebuild and kept up to date
  /// as the objects move through their setters, so it costs what lies near the point.
  CVNLDNode* hitTest(float screenX, float screenY) const;
  /// What lies under a screen point: the node `hitTest` finds, else every link whose line
  /// between its end nodes' connection points passes within `LINK_PICK_TOLERANCE`; none
  /// when nothing (or only objects without a display id) does.
  std::vector<CVSelectionInfoStruct> pick(float screenX, float screenY) const;
  /// The screen box of the object with this display id: a node's box, or the box of a
  /// link's two connection points; none for an id that names no object.
  std::optional<CVBounds> getBounds(std::int32_t displayId, std::int32_t part) const;
  /// How near (screen units) a pick must come to a link's line.
  static constexpr float LINK_PICK_TOLERANCE = 3.0f;
  /// Maps a diagram point to the screen through the view transform.
  std::array<float, 2> toScreen(float x, float y) const;
  /// A line per object, in drawing order: the transform, then links, then nodes with
  /// their labels. The form that tests compare.
  std::string dump() const;

private:
  friend class CVGeometry;
  friend class DisplayListEditor;
  friend class NodeLabels;
  struct PickIndex;
  void clear();
  void notePlaceChange(CVGeometry& object);
  /// The picking index, brought up to date; null when the view transform is not one
  /// that it can search (a scale that is not above zero), so that a walk must do.
  const PickIndex* pickIndex() const;
  void buildPickIndex() const;
  /// Forgets the index, for a change that it does not follow (objects made or freed).
  void dropPickIndex();
  CVNLDNode* walkForNode(float screenX, float screenY) const;
  bool linkNear(const CVNLDLink& link, float screenX, float screenY) const;
  /// Whether the line between two diagram points passes within the tolerance on screen.
  bool lineNear(const std::array<float, 4>& ends, float screenX, float screenY) const;

  /// Calls `visit(object)` for every object of the list.
  template <class Visit>
  void forEachObject(Visit&& visit);

  // Before the nodes, which end before it does.
  LabelArena labelArena_;
  ObjectBlocks<CVNLDNode> nodeBlocks_{this};
  ObjectBlocks<CVNLDLink> linkBlocks_{this};
  std::shared_ptr<CVAnimate> transformObject_;
  std::vector<CVNLDNode*> nodes_;
  std::vector<CVNLDLink*> links_;
  CVAnimate* transform_ = nullptr;
  std::unordered_map<int, std::vector<std::pair<std::int32_t, float>>> selections_;
  // The id blocks of the objects by number, the last one current; they go with the
  // objects.
  std::vector<std::uint32_t> idBlocks_;
  float detailThreshold_ = 0.0f;
  std::string delimiter_;
  mutable std::unique_ptr<PickIndex> pickIndex_;
};

/// Builds and edits one display list. A full rebuild starts with `newAnimationNode`
/// (the list is emptied and a fresh transform made) and ends with `finishRebuild`; an
/// incremental update edits the objects in place and hands the transform back with
/// `reattachAnimationNode`.
class PLAVEX_EXPORT DisplayListEditor {
public:
  DisplayListEditor() : list_(std::make_shared<DisplayList>()) {}
  const std::shared_ptr<DisplayList>& getDisplayList() const { return list_; }

  /// The first of `count` consecutive display ids that no earlier call gave out. When the
  /// ids run out at the top, the first such block from 1 that no object of the list
  /// carries (`std::length_error` when there is none); the calls after it go on through
  /// the free runs past it, and start again from 1 when they reach the top.
  std::int32_t generateUniqueDisplayNodeId(std::int32_t count);

  /// Starts a new block of ids, which `numberInBlock` fills; the block before it keeps
  /// the ids it has, which no later shift moves.
  void beginIdBlock() { list_->idBlocks_.push_back(DisplayIdBlocks::take()); }
  /// Gives `object` the id `id` in the current block; an object of another list takes
  /// it as a plain number, and the block then moves no more.
  void numberInBlock(CVGeometry& object, std::int32_t id);
  /// Moves every id of the current block by `by` at once, when the block holds every id
  /// it was given (none set otherwise since) and the list was not emptied since it began;
  /// answers whether it did.
  bool shiftIdBlock(std::int32_t by);

  void setFillAttributes(const FillStyle& fill) { fill_ = fill; }
  void setLineAttributes(const LineStyle& line) { line_ = line; }
  /// A new node with the box given, styled by the current attributes.
  CVNLDNode* newNode(float x, float y, float width, float height, int, int);
  /// A new link without end nodes, styled by the current attributes.
  CVNLDLink* newLink(CVNLDNode* from, CVNLDNode* to, int, bool, int);

  void select(int group, const std::vector<std::int32_t>& ids, const std::vector<float>* weights, bool replace);
  void clearSelection(int group) { list_->selections_.erase(group); }
  /// The screen box of a picked object, asked with the two values of its pick.
  std::optional<CVBounds> getDisplayNodeBounds(std::int32_t displayId, std::int32_t part) const {
    return list_->getBounds(displayId, part);
  }
  void setDetailThreshold(float threshold) { list_->detailThreshold_ = threshold; }
  void setOverviewLabelDelimiter(std::string delimiter) { list_->delimiter_ = std::move(delimiter); }

  /// Empties the list and makes its new view transform (held by the list); the styles
  /// that new objects take go back to their defaults.
  CVAnimate* newAnimationNode();
  /// Keeps `node` as the list's transform after an incremental update.
  void reattachAnimationNode(CVAnimate* node) { list_->transform_ = node; }
  /// Ends a full rebuild: every object counts as drawn.
  void finishRebuild();

private:
  std::shared_ptr<DisplayList> list_;
  FillStyle fill_;
  LineStyle line_;
  std::optional<std::int32_t> takeRun(std::int64_t from, std::int32_t count);

  // Wide enough to stand one past the top after the last id there was given out.
  std::int64_t nextId_ = 1;
  // Where the free run that `nextId_` counts through ends: the top at first, and after
  // the ids ran out, the first id past the run that an object carried.
  std::int64_t idsEnd_ = std::numeric_limits<std::int32_t>::max();
  // After the ids ran out: the ids objects carried at the last look, in order, with the
  // top after them, and the first of them past the run counted through.
  std::vector<std::int32_t> carried_;
  std::size_t nextCarried_ = 0;
};

/// Column-major 4 x 4 matrices, as the view transform uses them.
using Matrix = std::array<float, 16>;
PLAVEX_EXPORT void mtxLoadTranslate(Matrix& m, float x, float y, float z);
/// m = m · scale (x, y, z).
PLAVEX_EXPORT void mtxScaleApply(Matrix& m, float x, float y, float z);
/// m = m · translate (x, y, z).
PLAVEX_EXPORT void mtxTranslateApply(Matrix& m, float x, float y, float z);
/// m = the rotation by `angle` radians about the z axis, counter-clockwise with y up.
PLAVEX_EXPORT void mtxLoadRotateZ(Matrix& m, float angle);

}  // namespace plavex
