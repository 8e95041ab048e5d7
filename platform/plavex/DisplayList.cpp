#include "plavex/DisplayList.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "plavex/LargeChunks.h"

namespace plavex {

namespace {

/// Texts of one kind that lines name by number, each kept once and never freed, and
/// numbered in the order kept, the first given first: every font name a line has named,
/// and the text of every line made on its own. A line is a plain value that any thread may
/// make, so a mutex guards the keeping; the texts are read by number without it, from
/// chunks that never move, each number's entry written before the number is handed out.
class KeptTexts {
public:
  static constexpr std::uint32_t MOST = 1u << 24;  // as many as a line's three bytes number

  KeptTexts(std::string_view first, const char* full) : full_(full) { keep(first); }
  std::uint32_t keep(std::string_view name) {
    const std::lock_guard lock(mutex_);
    if (const auto found = numbers_.find(name); found != numbers_.end()) return found->second;
    if (count_ == MOST) throw std::length_error(full_);
    const std::uint32_t number = count_;
    const auto& [kept, _] = *numbers_.emplace(std::string(name), number).first;
    if (number % CHUNK == 0) {
      owned_.push_back(std::make_unique<const std::string*[]>(CHUNK));
      chunks_[number / CHUNK].store(owned_.back().get(), std::memory_order_release);
    }
    owned_.back()[number % CHUNK] = &kept;
    ++count_;
    return number;
  }
  const std::string& at(std::uint32_t number) const {
    return *chunks_[number / CHUNK].load(std::memory_order_acquire)[number % CHUNK];
  }

private:
  static constexpr std::uint32_t CHUNK = 4096;
  const char* full_;
  std::mutex mutex_;
  std::map<std::string, std::uint32_t, std::less<>> numbers_;
  std::array<std::atomic<const std::string**>, MOST / CHUNK> chunks_{};
  std::vector<std::unique_ptr<const std::string*[]>> owned_;
  std::uint32_t count_ = 0;
};

KeptTexts& fontNames() {
  // Never destroyed, so that a line ended after the program's statics still holds a name.
  static auto* names = new KeptTexts("Sans", "too many font names are kept");
  return *names;
}

KeptTexts& lineTexts() {
  static auto* texts = new KeptTexts("", "too many texts of lines on their own are kept");
  return *texts;
}

/// The blocks of every display list by number, in chunks that never move, so that a
/// block is read without a lock; numbers are taken and given back under one. Each list
/// is one thread's, but lists of different threads share the numbers.
class IdBlockTable {
public:
  std::uint32_t take() {
    const std::lock_guard lock(mutex_);
    std::uint32_t number = 0;
    if (!free_.empty()) {
      number = free_.back();
      free_.pop_back();
    } else {
      if (made_ / CHUNK >= MOST_CHUNKS) throw std::length_error("too many display id blocks are held");
      number = made_++;
      if (number % CHUNK == 0 || owned_.empty()) {
        owned_.push_back(std::make_unique<DisplayIdBlock[]>(CHUNK));
        chunks_[number / CHUNK].store(owned_.back().get(), std::memory_order_release);
      }
    }
    at(number) = DisplayIdBlock{};
    return number;
  }
  void giveBack(std::uint32_t number) {
    const std::lock_guard lock(mutex_);
    free_.push_back(number);
  }
  DisplayIdBlock& at(std::uint32_t number) {
    return chunks_[number / CHUNK].load(std::memory_order_acquire)[number % CHUNK];
  }

private:
  static constexpr std::uint32_t CHUNK = 1024;
  static constexpr std::uint32_t MOST_CHUNKS = 1u << 16;
  std::mutex mutex_;
  // The chunks as read, and as owned; the table lives as long as the program.
  std::array<std::atomic<DisplayIdBlock*>, MOST_CHUNKS> chunks_{};
  std::vector<std::unique_ptr<DisplayIdBlock[]>> owned_;
  // Number 0 names no block.
  std::uint32_t made_ = 1;
  std::vector<std::uint32_t> free_;
};

IdBlockTable& idBlockTable() {
  // Never destroyed, so that a list ended after the program's statics gives its blocks back.
  static auto* table = new IdBlockTable;
  return *table;
}

}  // namespace

std::uint32_t DisplayIdBlocks::take() { return idBlockTable().take(); }
void DisplayIdBlocks::giveBack(std::uint32_t block) { idBlockTable().giveBack(block); }
void DisplayIdBlocks::leave(std::uint32_t block, std::uint32_t count) {
  DisplayIdBlock& held = at(block);
  held.holders -= count;
  if (held.holders == 0) giveBack(block);
}
DisplayIdBlock& DisplayIdBlocks::at(std::uint32_t block) { return idBlockTable().at(block); }

FontName::FontName(std::string_view name) {
  if (name != "Sans") setNumber(fontNames().keep(name));
}

FontName::FontName(const std::shared_ptr<const std::string>& name) {
  if (!name) return;
  // The lines of one label style name the same handle one after another: the last handle
  // met, held so that its place cannot serve another name, answers them without a lookup.
  thread_local std::shared_ptr<const std::string> lastHandle;
  thread_local FontName lastName;
  if (name != lastHandle) {
    lastName = FontName(std::string_view(*name));
    lastHandle = name;
  }
  *this = lastName;
}

const std::string& FontName::str() const { return fontNames().at(number()); }

void CVGeometry::notePlaceChange() {
  // A move already noted waits for the index anyway: the list, named at the head of
  // another part of memory, is not read for it again.
  if (listed_ && !placeNoted_) list()->notePlaceChange(*this);
}

void CVNLDNode::SetSize(float newX, float newY, float newWidth, float newHeight) {
  if (x == newX && y == newY && width == newWidth && height == newHeight) return;
  SetModifiedFlag(true);
  x = newX, y = newY, width = newWidth, height = newHeight;
  notePlaceChange();
}

void CVNLDNode::SetInLinkConnectionPoint(float newX, float newY) {
  inLink = {newX, newY};
  notePlaceChange();
}

void CVNLDNode::SetOutLinkConnectionPoint(float newX, float newY) {
  outLink = {newX, newY};
  notePlaceChange();
}

namespace {
/// Room for the characters of each line that a buffer is made for before its lines are
/// set: about what a title or a detail line holds.
constexpr std::size_t CHARS_PER_LINE = 8;
/// What a buffer holds at most: a line reads its characters at a distance of 31 bits.
constexpr std::size_t MOST_HELD = std::numeric_limits<std::int32_t>::max();
/// What the 30 bits of a buffer's room for lines hold.
constexpr std::size_t MOST_LINES = (std::size_t{1} << 30) - 1;
/// The chunks of a label arena: large enough that a chunk serves a thousand nodes.
constexpr std::size_t LABEL_CHUNK = std::size_t{1} << 18;

/// How far `to` lies from `from`, in bytes, wherever each lies.
std::ptrdiff_t distance(const void* from, const void* to) {
  return static_cast<std::ptrdiff_t>(reinterpret_cast<std::uintptr_t>(to) - reinterpret_cast<std::uintptr_t>(from));
}
}  // namespace

LineText::LineText(std::string_view text) {
  if (text.size() > MOST_HELD) throw std::length_error("a line holds too much text");
  at_ = static_cast<std::int32_t>(lineTexts().keep(text));
  size_ = static_cast<std::uint32_t>(text.size());
}

const char* LineText::keptText(std::uint32_t number) { return lineTexts().at(number).c_str(); }

inline LabelArena* NodeLabels::arena() const {
  return ofListedNode_ ? &static_cast<DisplayList*>(ObjectBlocks<CVNLDNode>::ownerOf(this))->labelArena_ : nullptr;
}

NodeLabels& NodeLabels::operator=(const NodeLabels& other) {
  if (this == &other) return *this;
  NodeLabels copy;
  if (other.lineCount() > 0) {
    copy.regrow(other.lineCount(), other.charCount_);
    std::memcpy(static_cast<void*>(copy.lines_), other.lines_, other.lineCount() * sizeof(CVText));
    if (other.charCount_ > 0) std::memcpy(copy.chars(), other.chars(), other.charCount_);
    repoint(copy.lines_, other.lineCount(), distance(other.lines_, copy.lines_), distance(other.chars(), copy.chars()));
    copy.charCount_ = other.charCount_;
    copy.ends_ = other.ends_;
  }
  swap(copy);
  return *this;
}

NodeLabels& NodeLabels::operator=(NodeLabels&& other) {
  if (this == &other) return *this;
  if (other.inArena_) return *this = static_cast<const NodeLabels&>(other);
  NodeLabels taken;
  taken.swap(other);
  swap(taken);
  return *this;
}

void NodeLabels::swap(NodeLabels& other) noexcept {
  // Whose labels these are stays; the buffer and what it holds change places.
  std::swap(lines_, other.lines_);
  const std::uint32_t lineCapacity = lineCapacity_, inArena = inArena_;
  lineCapacity_ = other.lineCapacity_, inArena_ = other.inArena_;
  other.lineCapacity_ = lineCapacity, other.inArena_ = inArena;
  std::swap(charCapacity_, other.charCapacity_);
  std::swap(charCount_, other.charCount_);
  std::swap(ends_, other.ends_);
}

void NodeLabels::release() {
  // The lines are plain values: the buffer goes without ending them one by one, and one
  // of an arena with the arena.
  if (lines_ != nullptr && !inArena_) ::operator delete(static_cast<void*>(lines_));
  lines_ = nullptr;
  inArena_ = 0;
  lineCapacity_ = charCapacity_ = charCount_ = 0;
  ends_ = {};
}

void NodeLabels::repoint(CVText* lines, std::uint32_t count, std::ptrdiff_t linesBy, std::ptrdiff_t charsBy) {
  const auto by = static_cast<std::int32_t>(charsBy - linesBy);
  for (std::uint32_t i = 0; i < count; ++i) lines[i].text.at_ += by;
}

void NodeLabels::regrow(std::size_t lines, std::size_t chars) {
  if (lines > MOST_LINES || chars > MOST_HELD || lines * sizeof(CVText) > MOST_HELD - chars)
    throw std::length_error("a node's labels hold too much text");
  const std::size_t bytes = lines * sizeof(CVText) + chars;
  LabelArena* const arena = this->arena();
  // A buffer still being filled is the last its arena cut, and mostly grows where it is:
  // its characters move up behind the larger room for lines.
  if (arena != nullptr && inArena_ && lines_ != nullptr &&
      arena->grow(lines_, lineCapacity_ * sizeof(CVText) + charCapacity_, bytes)) {
    char* const moved = reinterpret_cast<char*>(lines_ + lines);
    if (charCount_ > 0) std::memmove(moved, this->chars(), charCount_);
    repoint(lines_, lineCount(), 0, distance(this->chars(), moved));
    lineCapacity_ = static_cast<std::uint32_t>(lines);
    charCapacity_ = static_cast<std::uint32_t>(chars);
    return;
  }
  auto* block = static_cast<CVText*>(arena != nullptr ? arena->allocate(bytes) : ::operator new(bytes));
  char* const moved = reinterpret_cast<char*>(block + lines);
  if (lines_ != nullptr) {
    std::memcpy(static_cast<void*>(block), lines_, lineCount() * sizeof(CVText));
    if (charCount_ > 0) std::memcpy(moved, this->chars(), charCount_);
    repoint(block, lineCount(), distance(lines_, block), distance(this->chars(), moved));
    if (!inArena_) ::operator delete(static_cast<void*>(lines_));
  }
  lines_ = block;
  inArena_ = arena != nullptr;
  lineCapacity_ = static_cast<std::uint32_t>(lines);
  charCapacity_ = static_cast<std::uint32_t>(chars);
}

namespace {
std::size_t aligned(std::size_t bytes) {
  constexpr std::size_t ALIGN = alignof(CVText);
  return (bytes + ALIGN - 1) / ALIGN * ALIGN;
}
}  // namespace

bool LabelArena::grow(void* block, std::size_t bytes, std::size_t to) {
  if (chunk_ >= chunks_.size()) return false;
  std::byte* const end = chunks_[chunk_].bytes.get() + used_;
  if (static_cast<std::byte*>(block) + aligned(bytes) != end) return false;
  const std::size_t at = used_ - aligned(bytes);
  if (at + aligned(to) > chunks_[chunk_].size) return false;
  used_ = at + aligned(to);
  return true;
}

ObjectChunk takeObjectChunk(std::size_t bytes) {
  return ObjectChunk(allocateChunk(bytes, ObjectBlocks<CVNLDNode>::BLOCK_BYTES), ObjectChunkRelease{bytes});
}

void ObjectChunkRelease::operator()(void* chunk) const noexcept {
  releaseChunk(chunk, bytes, ObjectBlocks<CVNLDNode>::BLOCK_BYTES);
}

void* LabelArena::allocate(std::size_t bytes) {
  bytes = aligned(bytes);
  while (chunk_ < chunks_.size() && used_ + bytes > chunks_[chunk_].size) ++chunk_, used_ = 0;
  if (chunk_ == chunks_.size()) {
    const std::size_t size = std::max(bytes, LABEL_CHUNK);
    chunks_.push_back({std::make_unique_for_overwrite<std::byte[]>(size), size});
  }
  void* cut = chunks_[chunk_].bytes.get() + used_;
  used_ += bytes;
  return cut;
}

void NodeLabels::reserve(std::size_t lines, std::optional<std::size_t> chars) {
  if (lines <= lineCapacity_ && (!chars || *chars <= charCapacity_)) return;
  const std::size_t room =
      chars ? *chars : charCount_ + (lines - std::min<std::size_t>(lines, lineCount())) * CHARS_PER_LINE;
  regrow(std::max<std::size_t>(lines, lineCapacity_), std::max<std::size_t>(charCapacity_, room));
}

void NodeLabels::set(std::size_t label, std::string_view text) {
  if (label >= COUNT) return;
  // A text read from this node's own lines is copied first: the characters move within
  // the buffer, or to a new one, as the label is set.
  std::string own;
  if (!text.empty() && lines_ != nullptr && std::less_equal<>()(chars(), text.data()) &&
      std::less<>()(text.data(), chars() + charCapacity_)) {
    own.assign(text);
    text = own;
  }
  const std::uint32_t first = start(label);
  const std::uint32_t old = ends_[label] - first;
  // Where the label's characters lie: each line's text follows the one before it.
  const auto charsAt = [&](std::uint32_t line) {
    return line < lineCount() ? static_cast<std::size_t>(lines_[line].text.data() - chars()) : charCount_;
  };
  const std::size_t charBegin = charsAt(first), charEnd = charsAt(first + old);
  const auto count = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  const std::size_t textChars = text.size() - (count - 1);
  const std::size_t lineTotal = lineCount() - old + count;
  const std::size_t charTotal = charCount_ - (charEnd - charBegin) + textChars;
  if (lineTotal > lineCapacity_ || charTotal > charCapacity_) {
    const std::size_t lines =
        lineTotal > lineCapacity_ ? std::max<std::size_t>(lineTotal, 2 * lineCapacity_) : lineCapacity_;
    // Room for the lines still to come at a line's usual size, or twice the old room.
    const std::size_t room = charTotal + (lines - lineTotal) * CHARS_PER_LINE;
    regrow(lines,
           charTotal > charCapacity_ ? std::max<std::size_t>(room, 2 * std::size_t{charCapacity_}) : charCapacity_);
  }
  // The lines and characters of the labels after this one move to their new places.
  char* const buffer = chars();
  const std::size_t after = first + old;
  std::memmove(static_cast<void*>(lines_ + first + count), lines_ + after, (lineCount() - after) * sizeof(CVText));
  std::memmove(buffer + charBegin + textChars, buffer + charEnd, charCount_ - charEnd);
  const auto shift = static_cast<std::ptrdiff_t>(textChars) - static_cast<std::ptrdiff_t>(charEnd - charBegin);
  // Each moved line keeps the distance to its characters, both having moved.
  const auto by =
      static_cast<std::int32_t>(shift - (static_cast<std::ptrdiff_t>(count) - static_cast<std::ptrdiff_t>(old)) *
                                            static_cast<std::ptrdiff_t>(sizeof(CVText)));
  for (std::size_t i = first + count; i < lineTotal; ++i) lines_[i].text.at_ += by;
  // Each new line is made in its place, with its characters after those before it.
  std::size_t at = charBegin;
  for (std::size_t line = 0; line < count; ++line) {
    const std::size_t end = text.find('\n');
    const std::string_view lineText = text.substr(0, end);
    if (!lineText.empty()) std::memcpy(buffer + at, lineText.data(), lineText.size());
    new (lines_ + first + line) CVText(LineText::InBuffer{}, std::string_view(buffer + at, lineText.size()));
    at += lineText.size();
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  charCount_ = static_cast<std::uint32_t>(charTotal);
  for (std::size_t i = label; i < COUNT; ++i) ends_[i] = static_cast<std::uint32_t>(ends_[i] + count - old);
}

void CVNLDNode::SetLabel(int index, std::string_view text, int) {
  if (index < 0 || index >= LABEL_COUNT) return;
  SetModifiedFlag(true);
  labels.set(static_cast<std::size_t>(index), text);
}

int CVNLDNode::GetNumLinesForLabel(int index) const {
  if (index < 0 || index >= LABEL_COUNT) return 0;
  return static_cast<int>(labels[static_cast<std::size_t>(index)].size());
}

CVText* CVNLDNode::GetLabelTextObject(int index, int line) {
  if (line < 0 || line >= GetNumLinesForLabel(index)) return nullptr;
  return &labels[static_cast<std::size_t>(index)][static_cast<std::size_t>(line)];
}

void CVNLDLink::SetLinkNodes(CVNLDNode* from, CVNLDNode* to) {
  fromNode = from, toNode = to;
  notePlaceChange();
}

void CVNLDLink::SetThickSpline(CVNLDNode* from, CVNLDNode* to, float start, float end, float width) {
  SetModifiedFlag(true);
  if (from != nullptr) fromNode = from;
  if (to != nullptr) toNode = to;
  if (from != nullptr || to != nullptr) notePlaceChange();
  thickSpline = true;
  startOffset = start, endOffset = end, thickness = width;
}

void CVAnimate::SetTranslationTo(float x, float y, float z) {
  SetModifiedFlag(true);
  startTranslation = translation;
  targetTranslation = {x, y, z};
}

void CVAnimate::SetScaleTo(float x, float y, float z) {
  SetModifiedFlag(true);
  startScale = scale;
  targetScale = {x, y, z};
}

void CVAnimate::setTransform(std::array<float, 3> newTranslation, std::array<float, 3> newScale) {
  SetModifiedFlag(true);
  translation = startTranslation = targetTranslation = newTranslation;
  scale = startScale = targetScale = newScale;
}

namespace {

/// `fraction` of the way from `from` to `to`, in double and weighted from both ends, so
/// that the ends are met exactly however far apart they are (in float, 1e20 + (1 - 1e20)
/// is 0, not 1).
float between(float from, float to, float fraction) {
  if (fraction <= 0) return from;
  if (fraction >= 1) return to;
  const double t = fraction;
  return static_cast<float>(static_cast<double>(from) * (1 - t) + static_cast<double>(to) * t);
}

}  // namespace

void CVAnimate::setProgress(float fraction) {
  SetModifiedFlag(true);
  for (std::size_t i = 0; i < 3; ++i) {
    translation[i] = between(startTranslation[i], targetTranslation[i], fraction);
    scale[i] = between(startScale[i], targetScale[i], fraction);
  }
}

template <class Visit>
void DisplayList::forEachObject(Visit&& visit) {
  if (transformObject_) visit(static_cast<CVGeometry&>(*transformObject_));
  for (std::size_t i = 0; i < linkBlocks_.size(); ++i) visit(static_cast<CVGeometry&>(linkBlocks_.at(i)));
  for (std::size_t i = 0; i < nodeBlocks_.size(); ++i) visit(static_cast<CVGeometry&>(nodeBlocks_.at(i)));
}

void DisplayList::clear() {
  dropPickIndex();
  nodes_.clear();
  links_.clear();
  nodeBlocks_.clear();
  labelArena_.reset();
  linkBlocks_.clear();
  transformObject_.reset();
  for (const std::uint32_t block : idBlocks_) DisplayIdBlocks::giveBack(block);
  idBlocks_.clear();
  transform_ = nullptr;
}

std::array<float, 2> DisplayList::toScreen(float x, float y) const {
  if (transform_ == nullptr) return {x, y};
  return {transform_->translation[0] + x * transform_->scale[0], transform_->translation[1] + y * transform_->scale[1]};
}

namespace {

/// `value` as printf's "%g" writes it in the C locale, whatever locale the host set: six
/// significant digits and a decimal point.
std::string general(double value) {
  constexpr int SIGNIFICANT_DIGITS = 6;
  char buffer[32];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, SIGNIFICANT_DIGITS);
  return std::string(buffer, written.ptr);
}

// Integers only: "%g" would write the decimal point of the host's locale.
void appendf(std::string& out, const char* format, auto... values) {
  char buffer[256];
  const int length = std::snprintf(buffer, sizeof buffer, format, values...);
  if (length > 0) out.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1));
}

}  // namespace

std::string DisplayList::dump() const {
  std::string out;
  if (transform_ != nullptr) {
    out += "transform translate=(" + general(transform_->translation[0]) + "," + general(transform_->translation[1]) +
           ") scale=" + general(transform_->scale[0]) + "\n";
  }
  for (const CVNLDLink* link : links_) {
    appendf(out, "link id=%d from=%d to=%d colour=#%08X", std::int32_t{link->displayId},
            link->fromNode != nullptr ? std::int32_t{link->fromNode->displayId} : 0,
            link->toNode != nullptr ? std::int32_t{link->toNode->displayId} : 0, link->color);
    if (link->thickSpline) {
      out += " spline start=" + general(link->startOffset) + " thickness=" + general(link->thickness) + "\n";
    } else {
      appendf(out, " shape=%d", link->shape);
      out += " width=" + general(link->lineWidth) + "\n";
    }
  }
  for (const CVNLDNode* node : nodes_) {
    appendf(out, "node id=%d", std::int32_t{node->displayId});
    out += " box=(" + general(node->x) + "," + general(node->y) + "," + general(node->width) + "," +
           general(node->height) + ")";
    appendf(out, " fill=#%08X", node->fillColor);
    if (node->contentShown) out += " bar";
    for (const auto& [color, ratio] : node->contentColors) {
      appendf(out, " #%08X", color);
      out += ":" + general(ratio);
    }
    out += '\n';
    for (std::size_t label = 0; label < node->labels.size(); ++label) {
      for (const CVText& line : node->labels[label]) {
        out += "  label" + std::to_string(label) + " \"";
        out += line.text.view();
        out += "\"\n";
      }
    }
  }
  return out;
}

std::int32_t DisplayListEditor::generateUniqueDisplayNodeId(std::int32_t count) {
  count = std::max(count, 0);
  if (count <= idsEnd_ - nextId_) {
    const auto first = static_cast<std::int32_t>(nextId_);
    nextId_ += count;
    return first;
  }
  // The run counted through ended. After the ids ran out at the top (a view renumbered
  // at every update for long enough), the next free run on past it among the ids objects
  // carried when they were last looked at: an object made since carries an id given out
  // behind this point, and one gone since only leaves its id unused until the next look.
  if (!carried_.empty()) {
    if (const auto first = takeRun(nextId_, count)) return *first;
  }
  // At the top: start again from 1, in the first gap between the ids objects carry now.
  carried_.clear();
  carried_.reserve(list_->nodes_.size() + list_->links_.size() + 1);
  list_->forEachObject([&](const CVGeometry& object) {
    if (object.displayId > 0) carried_.push_back(object.displayId);
  });
  // The top ends the last run, and the list is never empty from here, so that the calls
  // after this one look on past their run.
  carried_.push_back(std::numeric_limits<std::int32_t>::max());
  std::sort(carried_.begin(), carried_.end());
  nextCarried_ = 0;
  if (const auto first = takeRun(1, count)) return *first;
  throw std::length_error("no block of free display ids is left");
}

std::optional<std::int32_t> DisplayListEditor::takeRun(std::int64_t from, std::int32_t count) {
  // The first `count` ids from `from` on that no carried id falls among; the calls after
  // this one go on through the rest of the run, short of the carried id that ends it.
  std::int64_t first = from;
  for (; nextCarried_ < carried_.size(); ++nextCarried_) {
    const std::int64_t id = carried_[nextCarried_];
    if (id - first >= count) {
      nextId_ = first + count;
      idsEnd_ = id;
      return static_cast<std::int32_t>(first);
    }
    first = std::max(first, id + 1);
  }
  return std::nullopt;
}

void DisplayListEditor::numberInBlock(CVGeometry& object, std::int32_t id) {
  if (list_->idBlocks_.empty()) beginIdBlock();
  const std::uint32_t number = list_->idBlocks_.back();
  DisplayIdBlock& block = DisplayIdBlocks::at(number);
  DisplayId& held = object.displayId;
  // An object of another list, whose blocks go with that list, keeps the id as a plain
  // number; then the block no longer holds every id it was given.
  if (object.list() != list_.get()) {
    held = id;
    block.intact = false;
    return;
  }
  if (held.block_ != 0 && held.block_ != number) held.leaveBlock();
  held.block_ = number;
  held.value_ = static_cast<std::uint32_t>(id) - block.shift;
}

bool DisplayListEditor::shiftIdBlock(std::int32_t by) {
  if (list_->idBlocks_.empty()) return false;
  DisplayIdBlock& block = DisplayIdBlocks::at(list_->idBlocks_.back());
  if (!block.intact) return false;
  block.shift += static_cast<std::uint32_t>(by);
  return true;
}

CVNLDNode* DisplayListEditor::newNode(float x, float y, float width, float height, int, int) {
  CVNLDNode* node = list_->nodeBlocks_.make();
  node->labels.ofListedNode_ = 1;
  node->SetSize(x, y, width, height);
  node->fillColor = fill_.color;
  node->opacity = 1.0f - fill_.transparency;
  node->outlineColor = line_.color;
  node->outlineWidth = line_.width;
  node->outlineStyle = line_.style;
  node->listed_ = true;
  list_->dropPickIndex();
  list_->nodes_.push_back(node);
  return node;
}

CVNLDLink* DisplayListEditor::newLink(CVNLDNode* from, CVNLDNode* to, int, bool, int) {
  CVNLDLink* link = list_->linkBlocks_.make();
  link->listed_ = true;
  list_->dropPickIndex();
  link->SetLinkNodes(from, to);
  link->color = fill_.color;
  link->secondColor = line_.color;
  link->lineWidth = line_.width;
  list_->links_.push_back(link);
  return link;
}

void DisplayListEditor::select(int group, const std::vector<std::int32_t>& ids, const std::vector<float>* weights,
                               bool) {
  auto& selection = list_->selections_[group];
  selection.clear();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    selection.emplace_back(ids[i], weights != nullptr && i < weights->size() ? (*weights)[i] : 1.0f);
  }
}

CVAnimate* DisplayListEditor::newAnimationNode() {
  list_->clear();
  // An object made before any style is set takes the defaults, as in a list built by a
  // new editor, not what the last object of the previous rebuild was made with.
  fill_ = {};
  line_ = {};
  list_->transformObject_ = std::make_shared<CVAnimate>();
  list_->transform_ = list_->transformObject_.get();
  return list_->transform_;
}

void DisplayListEditor::finishRebuild() {
  list_->forEachObject([](CVGeometry& object) { object.SetModifiedFlag(false); });
  // The first touch of a gesture picks: the index is made now rather than in that frame.
  list_->buildPickIndex();
}

void mtxLoadTranslate(Matrix& m, float x, float y, float z) { m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

void mtxScaleApply(Matrix& m, float x, float y, float z) {
  for (int row = 0; row < 4; ++row) {
    m[static_cast<std::size_t>(row)] *= x;
    m[static_cast<std::size_t>(4 + row)] *= y;
    m[static_cast<std::size_t>(8 + row)] *= z;
  }
}

void mtxTranslateApply(Matrix& m, float x, float y, float z) {
  for (int row = 0; row < 4; ++row) {
    const auto r = static_cast<std::size_t>(row);
    m[12 + r] += m[r] * x + m[4 + r] * y + m[8 + r] * z;
  }
}

void mtxLoadRotateZ(Matrix& m, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  m = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

}  // namespace plavex
