#include "vorn/xml/XmlReader.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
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
#include "vorn/xml/XmlDomReading.h"
#include "vorn/xml/XmlEscape.h"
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
/// Without `COPY`, `copy` is not touched and may be null.
template <bool COPY>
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
    if constexpr (COPY) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + i), low);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + i + sizeof(__m128i)), high);
    }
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
    if constexpr (COPY) std::memcpy(copy + i, &word, sizeof word);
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
    if constexpr (COPY) copy[i] = input[i];
    sawAmpersand = sawAmpersand || input[i] == '&';
    if (auto found = judge(i)) return found;
  }
  if (seen) *seen = {.ampersand = sawAmpersand};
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
    if (auto forbidden = findForbiddenCharacter<true>(input, buffer_.get(), &seen))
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

/// Which bytes a name may hold, as the DOM parser has it for the ASCII range: `NAME_START`
/// for its first, `NAME_CHAR` for the others. The direct reading leaves names with other
/// bytes to the DOM reading.
constexpr unsigned char NAME_START = 1, NAME_CHAR = 2;
constexpr std::array<unsigned char, 256> NAME_CLASSES = [] {
  std::array<unsigned char, 256> classes{};
  for (int c = 'a'; c <= 'z'; ++c) classes[static_cast<std::size_t>(c)] = NAME_START | NAME_CHAR;
  for (int c = 'A'; c <= 'Z'; ++c) classes[static_cast<std::size_t>(c)] = NAME_START | NAME_CHAR;
  for (int c = '0'; c <= '9'; ++c) classes[static_cast<std::size_t>(c)] = NAME_CHAR;
  classes['_'] = classes[':'] = NAME_START | NAME_CHAR;
  classes['-'] = classes['.'] = NAME_CHAR;
  return classes;
}();

bool isNameStart(char c) { return (NAME_CLASSES[static_cast<unsigned char>(c)] & NAME_START) != 0; }
bool isNameChar(char c) { return (NAME_CLASSES[static_cast<unsigned char>(c)] & NAME_CHAR) != 0; }

/// The first byte from `p` on that equals one of `stops`, else `end`; sixteen bytes at a
/// time where the processor has the vector instructions.
template <typename... Stops>
const char* findStop(const char* p, const char* end, Stops... stops) {
#if defined(__SSE2__)
  constexpr std::ptrdiff_t SPAN = sizeof(__m128i);
  for (; end - p >= SPAN; p += SPAN) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(stops)))), ...);
    if (const int mask = _mm_movemask_epi8(hits); mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  for (; p < end; ++p)
    if (((*p == stops) || ...)) return p;
  return end;
}

/// Where `what` first stands in [from, end), else null.
const char* findIn(const char* from, const char* end, std::string_view what) {
  std::string_view rest(from, static_cast<std::size_t>(end - from));
  std::size_t at = rest.find(what);
  return at == std::string_view::npos ? nullptr : from + at;
}

bool allBlank(const char* from, const char* to) {
  for (; from < to; ++from)
    if (!isBlank(*from)) return false;
  return true;
}

void appendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

/// The reading of a document straight from its bytes, with no DOM and no copy of them,
/// for the plain form that nearly every document takes: ASCII names, attributes
/// `name="value"` set apart by blanks, at most `DIRECT_ATTRIBUTE_LIMIT` of them on an
/// element, text with accepted references, CDATA, comments and processing instructions,
/// one root with only blanks, comments and processing instructions around it. `check`
/// makes sure that the document takes that form and that the DOM reading would accept it;
/// anything else, every refused document included, is left to the DOM reading, which
/// decides it and gives the reason. `deliver` then hands the document to a handler with
/// exactly the calls the DOM reading makes: while its models are made, the reader holds
/// no more than the elements still open and the texts they have gathered.
class DirectReading {
public:
  explicit DirectReading(std::string_view document) {
    constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
    if (document.starts_with(BYTE_ORDER_MARK)) document.remove_prefix(BYTE_ORDER_MARK.size());
    begin_ = document.data();
    end_ = document.data() + document.size();
  }

  /// Whether the document is of the plain form and would be accepted.
  bool check() { return run<false>(nullptr); }

  /// Hands a checked document to `handler`.
  void deliver(XmlHandler& handler) { run<true>(&handler); }

private:
  /// Up to this many attributes on one element, compared pair by pair; an element with
  /// more is left to the DOM reading.
  static constexpr std::size_t DIRECT_ATTRIBUTE_LIMIT = 16;

  struct Open {
    explicit Open(std::string_view elementName, std::size_t textStart = 0) : name(elementName), textBegin(textStart) {}

    std::string_view name;
    std::size_t textBegin = 0;   // where its texts start in `texts_`
    std::string_view single;     // its only piece so far, when it stands in the document as it reads
    bool hasPieces = false;      // a text or a CDATA section of its own has come
    bool singleInPlace = false;  // `single` holds that piece
    bool hasChild = false;       // an element or a CDATA section has come in it
  };

  template <bool DELIVER>
  bool run(XmlHandler* handler) {
    handler_ = handler;
    open_.clear();
    texts_.clear();
    skipped_ = 0;
    bool sawRoot = false;
    const char* p = begin_;
    while (p < end_) {
      if (*p != '<') {
        if (!text<DELIVER>(p)) return false;
        continue;
      }
      if (end_ - p < 2) return false;
      const char next = p[1];
      if (next == '/') {
        if (!closeTag<DELIVER>(p)) return false;
      } else if (next == '!') {
        if (std::string_view(p, static_cast<std::size_t>(end_ - p)).starts_with("<!--")) {
          const char* close = findIn(p + 4, end_, "-->");
          if (!close) return false;
          p = close + 3;
        } else if (std::string_view(p, static_cast<std::size_t>(end_ - p)).starts_with("<![CDATA[")) {
          if (open_.empty() && skipped_ == 0) return false;
          const char* close = findIn(p + 9, end_, "]]>");
          if (!close) return false;
          if (DELIVER && skipped_ == 0) cdata(p + 9, close);
          p = close + 3;
        } else {
          return false;
        }
      } else if (next == '?') {
        const char* q = p + 2;
        if (q == end_ || !isNameStart(*q)) return false;
        while (q < end_ && isNameChar(*q)) ++q;
        const char* close = findIn(q, end_, "?>");
        if (!close) return false;
        p = close + 2;
      } else {
        if (!startTag<DELIVER>(p, sawRoot)) return false;
      }
    }
    return sawRoot && open_.empty() && skipped_ == 0;
  }

  /// A run of text from `p` up to the next tag or the end; moves `p` past it.
  template <bool DELIVER>
  bool text(const char*& p) {
    const char* from = p;
    const char* q = p;
    bool plain = true;
    for (;;) {
      q = DELIVER ? findStop(q, end_, '<', '&', '\r') : findStop(q, end_, '<', '&');
      if (q == end_ || *q == '<') break;
      plain = false;
      if (*q == '&') {
        if constexpr (!DELIVER) {
          auto reference = detail::acceptedReference(std::string_view(q, static_cast<std::size_t>(end_ - q)));
          if (!reference) return false;
          q += reference->length;
          continue;
        }
      }
      ++q;
    }
    p = q;
    if (open_.empty() && skipped_ == 0) return allBlank(from, q);  // around the root
    if constexpr (DELIVER) {
      if (skipped_ != 0) return true;
      Open& element = open_.back();
      // A run of blanks is kept only where it is all that stands between the start tag
      // and the end tag, comments and processing instructions apart.
      if (allBlank(from, q)) {
        const bool endTagFollows = end_ - q >= 2 && q[1] == '/';
        if (!endTagFollows || element.hasChild || element.hasPieces) return true;
      }
      addPiece(element, from, q, plain, false);
    }
    return true;
  }

  void cdata(const char* from, const char* to) {
    Open& element = open_.back();
    addPiece(element, from, to, std::find(from, to, '\r') == to, true);
    element.hasChild = true;
  }

  void addPiece(Open& element, const char* from, const char* to, bool plain, bool isCData) {
    if (plain && !element.hasPieces) {
      element.single = std::string_view(from, static_cast<std::size_t>(to - from));
      element.singleInPlace = true;
      element.hasPieces = true;
      return;
    }
    if (element.singleInPlace) {
      texts_.append(element.single);
      element.singleInPlace = false;
    }
    element.hasPieces = true;
    if (plain) {
      texts_.append(from, to);
      return;
    }
    appendDecoded<false>(texts_, from, to, !isCData);
  }

  template <bool DELIVER>
  bool startTag(const char*& p, bool& sawRoot) {
    const char* q = p + 1;
    if (!isNameStart(*q)) return false;
    const char* nameBegin = q;
    while (q < end_ && isNameChar(*q)) ++q;
    const std::string_view name(nameBegin, static_cast<std::size_t>(q - nameBegin));
    const bool reading = DELIVER && skipped_ == 0;
    if (reading) {
      attributes_.clear();
      decoded_.clear();
      rewritten_.clear();
    }
    std::size_t count = 0;
    bool selfClosing = false;
    for (;;) {
      const char* blanks = q;
      while (q < end_ && isBlank(*q)) ++q;
      if (q == end_) return false;
      if (*q == '>') {
        ++q;
        break;
      }
      if (*q == '/') {
        if (end_ - q < 2 || q[1] != '>') return false;
        selfClosing = true;
        q += 2;
        break;
      }
      if (q == blanks || !isNameStart(*q)) return false;
      const char* attributeBegin = q;
      while (q < end_ && isNameChar(*q)) ++q;
      const std::string_view attributeName(attributeBegin, static_cast<std::size_t>(q - attributeBegin));
      while (q < end_ && isBlank(*q)) ++q;
      if (q == end_ || *q != '=') return false;
      ++q;
      while (q < end_ && isBlank(*q)) ++q;
      if (q == end_ || (*q != '"' && *q != '\'')) return false;
      const char quote = *q++;
      const char* valueBegin = q;
      bool plain = true;
      for (;;) {
        q = DELIVER ? findStop(q, end_, '&', '\n', '\t', '\r', quote) : findStop(q, end_, '&', quote);
        if (q == end_ || *q == quote) break;
        plain = false;
        if constexpr (!DELIVER) {
          if (*q == '&') {
            auto reference = detail::acceptedReference(std::string_view(q, static_cast<std::size_t>(end_ - q)));
            if (!reference) return false;
            q += reference->length;
            continue;
          }
        }
        ++q;
      }
      if (q == end_) return false;
      const char* valueEnd = q++;
      if constexpr (!DELIVER) {
        if (count == DIRECT_ATTRIBUTE_LIMIT) return false;
        for (std::size_t earlier = 0; earlier < count; ++earlier)
          if (names_[earlier] == attributeName) return false;
        names_[count] = attributeName;
      }
      ++count;
      if (reading) {
        if (plain) {
          attributes_.push_back(
              {attributeName, std::string_view(valueBegin, static_cast<std::size_t>(valueEnd - valueBegin))});
        } else {
          const std::size_t before = decoded_.size();
          attributes_.push_back({attributeName, {}});
          decodeValue(valueBegin, valueEnd);
          rewritten_.push_back({attributes_.size() - 1, decoded_.size() - before});
        }
      }
    }
    p = q;
    if constexpr (!DELIVER) {
      if (open_.empty()) {
        if (sawRoot) return false;
        sawRoot = true;
      }
      if (open_.size() + 1 > static_cast<std::size_t>(XML_MAX_DEPTH)) return false;
      if (!selfClosing) open_.emplace_back(name);
      return true;
    } else {
      if (skipped_ != 0) {
        if (!selfClosing) ++skipped_;
        return true;
      }
      (void)sawRoot;
      if (!open_.empty()) open_.back().hasChild = true;
      return open(name, selfClosing);
    }
  }

  bool open(std::string_view name, bool selfClosing) {
    // The rewritten values were gathered in one text; their views are taken once it is
    // whole.
    std::size_t start = 0;
    for (auto& [index, length] : rewritten_) {
      attributes_[index].value = std::string_view(decoded_).substr(start, length);
      start += length;
    }
    if (!handler_->startElement(name, XmlAttributes(attributes_))) {
      if (!selfClosing) skipped_ = 1;
      return true;
    }
    if (selfClosing) {
      handler_->endElement(name);
    } else {
      open_.emplace_back(name, texts_.size());
    }
    return true;
  }

  void decodeValue(const char* from, const char* to) { appendDecoded<true>(decoded_, from, to, true); }

  // Appends a piece of text (VALUE false) or an attribute's value (VALUE true) to `out`
  // as the handler is given it: a line end ("\r\n" or "\r") as a newline in text and a
  // blank in a value, a value's tab or newline as a blank, and, where `references`, a
  // reference (checked by the first pass) as the character it names.
  template <bool VALUE>
  static void appendDecoded(std::string& out, const char* from, const char* to, bool references) {
    while (from < to) {
      const char c = *from;
      if (c == '\r') {
        out.push_back(VALUE ? ' ' : '\n');
        from += (to - from >= 2 && from[1] == '\n') ? 2 : 1;
      } else if (VALUE && (c == '\t' || c == '\n')) {
        out.push_back(' ');
        ++from;
      } else if (c == '&' && references) {
        auto reference = detail::acceptedReference(std::string_view(from, static_cast<std::size_t>(to - from)));
        appendUtf8(out, reference->code);
        from += reference->length;
      } else {
        out.push_back(c);
        ++from;
      }
    }
  }

  template <bool DELIVER>
  bool closeTag(const char*& p) {
    const char* q = p + 2;
    if constexpr (DELIVER) {
      if (skipped_ != 0) {
        p = static_cast<const char*>(std::memchr(q, '>', static_cast<std::size_t>(end_ - q))) + 1;
        --skipped_;
        return true;
      }
    }
    if (open_.empty()) return false;
    const std::string_view name = open_.back().name;
    if (static_cast<std::size_t>(end_ - q) < name.size() || std::memcmp(q, name.data(), name.size()) != 0) return false;
    q += name.size();
    if (q < end_ && isNameChar(*q)) return false;
    while (q < end_ && isBlank(*q)) ++q;
    if (q == end_ || *q != '>') return false;
    p = q + 1;
    if constexpr (DELIVER) {
      close();
    } else {
      open_.pop_back();
    }
    return true;
  }

  void close() {
    // The element is looked at where it stands: a copy of it costs more than the rest.
    const Open& element = open_.back();
    const std::string_view name = element.name;
    if (element.hasPieces)
      handler_->characters(element.singleInPlace ? element.single : std::string_view(texts_).substr(element.textBegin));
    texts_.resize(element.textBegin);
    open_.pop_back();
    handler_->endElement(name);
  }

  const char* begin_ = nullptr;
  const char* end_ = nullptr;
  XmlHandler* handler_ = nullptr;
  std::vector<Open> open_;
  std::string texts_;  // the rewritten texts of the open elements, innermost last
  std::vector<XmlAttribute> attributes_;
  std::string decoded_;                                         // the rewritten values of one element's attributes
  std::vector<std::pair<std::size_t, std::size_t>> rewritten_;  // which attributes, and their lengths
  std::array<std::string_view, DIRECT_ATTRIBUTE_LIMIT> names_;
  int skipped_ = 0;  // how deep the reading is inside an element the handler skipped
};

// The documents read straight from their bytes on this thread: one step a document.
thread_local std::size_t directReads = 0;

}  // namespace

namespace detail {

std::size_t directReadCount() { return directReads; }

bool parseXmlThroughDom(std::string_view document, XmlHandler& handler, std::string* reason,
                        const XmlReadOptions& options) {
  LoadedDocument loaded;
  std::string refusal = loaded.load(document, options);
  if (!refusal.empty()) {
    if (reason) *reason = std::move(refusal);
    return false;
  }
  loaded.walk(handler, document);
  return true;
}

}  // namespace detail

bool parseXml(std::string_view document, XmlHandler& handler, std::string* reason, const XmlReadOptions& options) {
  if (options.requireUtf8 && document.size() <= options.maxDocumentBytes) {
    if (auto malformed = findMalformedUtf8(document)) {
      if (reason) *reason = notWellFormed(*malformed, "bytes that are not UTF-8");
      return false;
    }
  }
  if (!document.empty() && document.size() <= options.maxDocumentBytes &&
      !findForbiddenCharacter<false>(document, nullptr, nullptr)) {
    DirectReading direct(document);
    if (direct.check()) {
      ++directReads;
      direct.deliver(handler);
      return true;
    }
  }
  return detail::parseXmlThroughDom(document, handler, reason, options);
}

}  // namespace vorn
