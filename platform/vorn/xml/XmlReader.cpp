#include "vorn/xml/XmlReader.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vorn/properties/PropertyOwner.h"
#include "vorn/xml/XmlReferences.h"

namespace vorn {

static_assert(XML_MAX_DEPTH == PropertyOwner::MAX_TREE_DEPTH,
              "a model tree read from a document must fit the walk of its change events");

namespace {

// No DTD processing: a doctype is kept in the DOM only so that it can be refused. The
// fragment mode keeps text outside the root in the DOM, for the same reason. The text that
// comes first in an element is kept as the element's value rather than as a node of its
// own, which spares the DOM a node, and each walk a step, for nearly every element of a
// document of values; later texts (after a child element or CDATA) are nodes as before,
// and the walk drops the blank ones of them (see `Delivery::blankInDocument`).
constexpr unsigned PARSE_FLAGS = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute |
                                 pugi::parse_eol | pugi::parse_ws_pcdata_single | pugi::parse_doctype |
                                 pugi::parse_fragment | pugi::parse_embed_pcdata;

// Up to this many attributes on one element, repeated names are looked for pair by pair;
// beyond, by sorting, so that a crafted element cannot cost quadratic time.
constexpr std::size_t PAIRWISE_ATTRIBUTE_LIMIT = 8;

std::string notWellFormed(std::size_t offset, std::string_view what) {
  return "not well formed at offset " + std::to_string(offset) + ": " + std::string(what);
}

/// The DOM parser's description of an error, made to sit inside a sentence.
std::string describeParseError(const pugi::xml_parse_result& result) {
  std::string description = result.description();
  if (!description.empty())
    description[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(description[0])));
  return notWellFormed(static_cast<std::size_t>(result.offset), description);
}

/// What the scan for forbidden characters learns of the bytes on the way.
struct ScannedBytes {
  bool ampersand = false;  // an ampersand stands somewhere: references are to be judged
};

/// Where the first character that XML 1.0 forbids stands in `input`, raw (the escaped
/// forms are judged with the references), with the reason; nothing when there is none.
/// Forbidden are the C0 controls but tab, line feed and carriage return, and U+FFFE and
/// U+FFFF; a server could otherwise reach a terminal or a log with them.
///
/// The bytes looked at are copied to `copy` (room for the whole input) on the way, so
/// that the buffer the DOM is built in costs no pass of its own; when a forbidden
/// character is found, the copy is left incomplete. `*seen` tells what else the bytes
/// hold that the later steps ask about.
std::optional<std::pair<std::size_t, std::string_view>> findForbiddenCharacter(std::string_view input, char* copy,
                                                                               ScannedBytes* seen) {
  constexpr unsigned char FIRST_OF_FFFE = 0xEF, SECOND_OF_FFFE = 0xBF, THIRD_OF_FFFE = 0xBE, THIRD_OF_FFFF = 0xBF;
  auto judge = [&](std::size_t i) -> std::optional<std::pair<std::size_t, std::string_view>> {
    const auto c = static_cast<unsigned char>(input[i]);
    if (c < 0x20) {
      if (c == '\t' || c == '\n' || c == '\r') return std::nullopt;
      return std::pair{
          i, c == 0 ? std::string_view("NUL byte") : std::string_view("control character that XML does not allow")};
    }
    if (c == FIRST_OF_FFFE && i + 2 < input.size() && static_cast<unsigned char>(input[i + 1]) == SECOND_OF_FFFE) {
      const auto third = static_cast<unsigned char>(input[i + 2]);
      if (third == THIRD_OF_FFFE || third == THIRD_OF_FFFF)
        return std::pair{i, std::string_view("noncharacter U+FFFE or U+FFFF, which XML does not allow")};
    }
    return std::nullopt;
  };
  std::size_t i = 0;
  bool sawAmpersand = false;
#if defined(__SSE2__)
  // Thirty-two bytes at a time where the processor has the vector instructions, the line
  // ends and tabs of every line let through at once: a byte is below 0x20 when its
  // unsigned minimum with 0x1F is itself.
  constexpr std::size_t SPAN = 2 * sizeof(__m128i);
  const __m128i highestControl = _mm_set1_epi8(0x1F);
  const __m128i tab = _mm_set1_epi8('\t'), lineFeed = _mm_set1_epi8('\n'), carriageReturn = _mm_set1_epi8('\r');
  const __m128i leadByte = _mm_set1_epi8(static_cast<char>(FIRST_OF_FFFE));
  const __m128i ampersandByte = _mm_set1_epi8('&');
  __m128i ampersands = _mm_setzero_si128();
  auto suspects = [&](__m128i bytes) {
    const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(bytes, highestControl), bytes);
    const __m128i allowed = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, tab), _mm_cmpeq_epi8(bytes, lineFeed)),
                                         _mm_cmpeq_epi8(bytes, carriageReturn));
    return _mm_or_si128(_mm_andnot_si128(allowed, controls), _mm_cmpeq_epi8(bytes, leadByte));
  };
  for (; i + SPAN <= input.size(); i += SPAN) {
    const char* at = input.data() + i;
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + sizeof(__m128i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + i), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + i + sizeof(__m128i)), high);
    ampersands =
        _mm_or_si128(ampersands, _mm_or_si128(_mm_cmpeq_epi8(low, ampersandByte), _mm_cmpeq_epi8(high, ampersandByte)));
    if (_mm_movemask_epi8(_mm_or_si128(suspects(low), suspects(high))) == 0) continue;
    for (std::size_t byte = i; byte < i + SPAN; ++byte)
      if (auto found = judge(byte)) return found;
  }
  sawAmpersand = _mm_movemask_epi8(ampersands) != 0;
#endif
  // Eight bytes at a time: a word with no byte below 0x20 and none equal to 0xEF holds
  // nothing to judge, which is nearly every word of a document.
  constexpr std::uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;
  for (; i + sizeof(std::uint64_t) <= input.size(); i += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, input.data() + i, sizeof word);
    std::memcpy(copy + i, &word, sizeof word);
    const std::uint64_t below = (word - ONES * 0x20) & ~word & HIGHS;
    const std::uint64_t lead = word ^ (ONES * FIRST_OF_FFFE);
    const std::uint64_t leads = (lead - ONES) & ~lead & HIGHS;
    const std::uint64_t amp = word ^ (ONES * '&');
    sawAmpersand = sawAmpersand || ((amp - ONES) & ~amp & HIGHS) != 0;
    if ((below | leads) == 0) continue;
    for (std::size_t at = i; at < i + sizeof(std::uint64_t); ++at)
      if (auto found = judge(at)) return found;
  }
  for (; i < input.size(); ++i) {
    copy[i] = input[i];
    sawAmpersand = sawAmpersand || input[i] == '&';
    if (auto found = judge(i)) return found;
  }
  *seen = {.ampersand = sawAmpersand};
  return std::nullopt;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isBlank(const char* text) {
  for (; *text; ++text)
    if (!isBlank(*text)) return false;
  return true;
}

/// The first of the two walks through the DOM: checks what the DOM parser lets through,
/// and keeps nothing. The walks are the DOM parser's own traversal, which is iterative.
///
/// The DOM parser takes a document type declaration only outside the root element, and
/// keeps no comment and no processing instruction; so the few nodes outside the root are
/// judged on their own, and below the root only the elements are looked at.
class DocumentCheck : public pugi::xml_tree_walker {
public:
  explicit DocumentCheck(const char* buffer) : buffer_(buffer) {}

  /// Empty when the document passes, else the reason.
  std::string run(pugi::xml_document& dom) {
    bool sawRoot = false;
    for (pugi::xml_node node = dom.first_child(); node; node = node.next_sibling()) {
      switch (node.type()) {
        case pugi::node_element:
          if (sawRoot) return notWellFormed(offsetOf(node.name()), "more than one root element");
          sawRoot = true;
          if (!element(node, 1) || !node.traverse(*this)) return std::move(reason_);
          break;
        case pugi::node_pcdata:
          if (!isBlank(node.value())) return notWellFormed(offsetOf(node.value()), "text outside the root element");
          break;
        case pugi::node_cdata:
          return notWellFormed(offsetOf(node.value()), "text outside the root element");
        case pugi::node_doctype:
          return "document type declarations are not accepted";
        default:
          break;
      }
    }
    return sawRoot ? std::string() : std::string("no root element");
  }

  /// A node below the root, whose children are at depth 0 of the walk.
  bool for_each(pugi::xml_node& node) override {
    return node.type() != pugi::node_element || element(node, depth() + 2);
  }

private:
  /// Judges an element nested `nesting` deep (the root is 1 deep).
  bool element(pugi::xml_node node, int nesting) {
    if (nesting > XML_MAX_DEPTH) return refuse("nested deeper than " + std::to_string(XML_MAX_DEPTH) + " elements");
    if (const char* repeated = findRepeatedAttribute(node))
      return refuse(notWellFormed(offsetOf(repeated), "attribute given twice"));
    return true;
  }

  /// The name of an attribute of `element` that repeats an earlier one, else null.
  const char* findRepeatedAttribute(pugi::xml_node element) {
    pugi::xml_attribute first = element.first_attribute();
    if (!first) return nullptr;
    pugi::xml_attribute second = first.next_attribute();
    if (!second) return nullptr;
    // Up to the limit, the names are gathered on the stack and compared pair by pair.
    const char* few[PAIRWISE_ATTRIBUTE_LIMIT] = {first.name(), second.name()};
    std::size_t count = 2;
    pugi::xml_attribute a = second.next_attribute();
    for (; a && count < PAIRWISE_ATTRIBUTE_LIMIT; a = a.next_attribute()) few[count++] = a.name();
    if (!a) {
      // Names of one element mostly differ in their first character, which is looked at
      // here before the whole names are compared.
      for (std::size_t later = 1; later < count; ++later)
        for (std::size_t earlier = 0; earlier < later; ++earlier)
          if (few[later][0] == few[earlier][0] && std::strcmp(few[later], few[earlier]) == 0) return few[later];
      return nullptr;
    }
    // Beyond that many, by sorting, so that a crafted element cannot cost quadratic time.
    names_.assign(few, few + count);
    for (; a; a = a.next_attribute()) names_.push_back(a.name());
    auto less = [](const char* x, const char* y) { return std::strcmp(x, y) < 0; };
    std::sort(names_.begin(), names_.end(), less);
    auto repeated = std::adjacent_find(names_.begin(), names_.end(),
                                       [](const char* x, const char* y) { return std::strcmp(x, y) == 0; });
    return repeated == names_.end() ? nullptr : *repeated;
  }

  bool refuse(std::string reason) {
    reason_ = std::move(reason);
    return false;
  }

  std::size_t offsetOf(const char* text) const { return static_cast<std::size_t>(text - buffer_); }

  const char* buffer_;
  std::string reason_;
  std::vector<const char*> names_;
};

/// The second walk: hands a checked document to a handler. The elements still open are
/// kept on a stack here, with the runs of text each has gathered so far.
class Delivery : public pugi::xml_tree_walker {
public:
  /// `input` is the document as it came, which the DOM was built on a copy of at `buffer`.
  Delivery(XmlHandler& handler, const char* buffer, std::string_view input)
      : handler_(handler), buffer_(buffer), input_(input) {}

  bool for_each(pugi::xml_node& node) override {
    const int level = depth();
    if (skipping_) {
      if (level > skipLevel_) return true;
      skipping_ = false;
    }
    while (!open_.empty() && open_.back().level >= level) close();
    switch (node.type()) {
      case pugi::node_element:
        start(node, level);
        break;
      case pugi::node_pcdata:
        if (level > 0 && !blankInDocument(node.value())) runs_.emplace_back(node.value());
        break;
      case pugi::node_cdata:
        if (level > 0) runs_.emplace_back(node.value());
        break;
      default:
        break;
    }
    return true;
  }

  bool end(pugi::xml_node&) override {
    while (!open_.empty()) close();
    return true;
  }

private:
  struct Open {
    std::string_view name;
    int level;
    std::size_t firstRun;
  };

  void start(pugi::xml_node element, int level) {
    attributes_.clear();
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
      attributes_.push_back({a.name(), a.value()});
    std::string_view name = element.name();
    if (!handler_.startElement(name, XmlAttributes(attributes_))) {
      skipping_ = true;
      skipLevel_ = level;
      return;
    }
    open_.push_back({name, level, runs_.size()});
    // The element's first text, held in the element itself, comes before any of its
    // children's.
    if (const char* text = element.value(); *text != '\0') runs_.emplace_back(text);
  }

  void close() {
    Open element = open_.back();
    open_.pop_back();
    std::size_t runs = runs_.size() - element.firstRun;
    if (runs == 1) {
      handler_.characters(runs_.back());
    } else if (runs > 1) {
      joined_.clear();
      for (std::size_t i = element.firstRun; i < runs_.size(); ++i) joined_.append(runs_[i]);
      handler_.characters(joined_);
    }
    runs_.resize(element.firstRun);
    handler_.endElement(element.name);
  }

  /// Whether the text at `text` in the DOM stood of blanks alone in the document, up to
  /// the tag after it (a reference to a blank is no blank). The DOM keeps a blank piece
  /// only where no piece or child came before it in its element; with the first text held
  /// in the element, one after it (past a comment or a processing instruction, which the
  /// DOM drops) would be a node of its own, so every blank node is such a piece. A text
  /// starts where it stood: its characters are rewritten in place, from its start on.
  bool blankInDocument(const char* text) const {
    const std::less<const char*> before;
    if (before(text, buffer_) || !before(text, buffer_ + input_.size())) return false;  // not in the buffer
    for (std::size_t at = static_cast<std::size_t>(text - buffer_); at < input_.size(); ++at) {
      if (input_[at] == '<') return true;
      if (!isBlank(input_[at])) return false;
    }
    return false;
  }

  XmlHandler& handler_;
  const char* buffer_;
  std::string_view input_;
  std::vector<Open> open_;
  std::vector<XmlAttribute> attributes_;
  std::vector<std::string_view> runs_;  // of the open elements, innermost last
  std::string joined_;
  bool skipping_ = false;
  int skipLevel_ = 0;
};

/// A document held in a buffer of its own, with the DOM built in place on it, so that a
/// node's offset in the input is its distance from the buffer's start.
class LoadedDocument {
public:
  /// Empty when the document is accepted, else the reason for refusing it.
  std::string load(std::string_view input, const XmlReadOptions& options) {
    if (input.size() > options.maxDocumentBytes)
      return "larger than " + std::to_string(options.maxDocumentBytes) + " bytes";
    if (input.empty()) return "empty document";
    // The DOM parser takes a NUL byte for the end of the document and would quietly drop
    // whatever follows, and lets the other forbidden characters through; XML allows none
    // of them anywhere.
    // The scan copies the bytes into the buffer the DOM is built in as it goes. The DOM
    // parser gives up the last byte of its buffer to end its strings, which would cost a
    // text that ends the document its last character (and "<a/>x" would pass): the NUL
    // after the document is that byte.
    buffer_ = std::make_unique_for_overwrite<char[]>(input.size() + 1);
    ScannedBytes seen;
    if (auto forbidden = findForbiddenCharacter(input, buffer_.get(), &seen))
      return notWellFormed(forbidden->first, forbidden->second);
    buffer_[input.size()] = '\0';
    pugi::xml_parse_result result =
        dom_.load_buffer_inplace(buffer_.get(), input.size() + 1, PARSE_FLAGS, pugi::encoding_utf8);
    if (result.status == pugi::status_out_of_memory) return "out of memory";
    if (!result) return describeParseError(result);
    if (std::string refused = DocumentCheck(buffer_.get()).run(dom_); !refused.empty()) return refused;
    // Only an ampersand starts a reference.
    if (auto refused = seen.ampersand ? detail::findRefusedReference(input) : std::nullopt)
      return notWellFormed(refused->offset, refused->reason);
    return {};
  }

  void walk(XmlHandler& handler, std::string_view input) {
    Delivery delivery(handler, buffer_.get(), input);
    dom_.traverse(delivery);
  }

private:
  std::unique_ptr<char[]> buffer_;
  pugi::xml_document dom_;
};

}  // namespace

bool parseXml(std::string_view document, XmlHandler& handler, std::string* reason, const XmlReadOptions& options) {
  LoadedDocument loaded;
  std::string refusal = loaded.load(document, options);
  if (!refusal.empty()) {
    if (reason) *reason = std::move(refusal);
    return false;
  }
  loaded.walk(handler, document);
  return true;
}

}  // namespace vorn
