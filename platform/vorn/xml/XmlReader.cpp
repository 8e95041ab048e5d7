#include "vorn/xml/XmlReader.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "vorn/properties/PropertyOwner.h"
#include "vorn/xml/XmlReferences.h"

namespace vorn {

static_assert(XML_MAX_DEPTH == PropertyOwner::MAX_TREE_DEPTH,
              "a model tree read from a document must fit the walk of its change events");

namespace {

// No DTD processing: a doctype is kept in the DOM only so that it can be refused. The
// fragment mode keeps text outside the root in the DOM, for the same reason.
constexpr unsigned PARSE_FLAGS = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute |
                                 pugi::parse_eol | pugi::parse_ws_pcdata_single | pugi::parse_doctype |
                                 pugi::parse_fragment;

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

pugi::xml_node firstElementChild(pugi::xml_node node) {
  pugi::xml_node child = node.first_child();
  while (child && child.type() != pugi::node_element) child = child.next_sibling();
  return child;
}

pugi::xml_node nextElementSibling(pugi::xml_node node) {
  pugi::xml_node next = node.next_sibling();
  while (next && next.type() != pugi::node_element) next = next.next_sibling();
  return next;
}

enum class Visit { Descend, Skip, Stop };

/// Walks the elements under and including `root` in document order without recursion:
/// `enter(node, depth)` on the way down (the root has depth 1), `leave(node)` on the way
/// up from an element that `enter` descended into. False when `enter` stopped the walk.
template <class Enter, class Leave>
bool walkElements(pugi::xml_node root, Enter&& enter, Leave&& leave) {
  pugi::xml_node node = root;
  int depth = 1;
  for (;;) {
    Visit visit = enter(node, depth);
    if (visit == Visit::Stop) return false;
    if (visit == Visit::Descend) {
      if (pugi::xml_node child = firstElementChild(node)) {
        node = child;
        ++depth;
        continue;
      }
      leave(node);
    }
    for (;;) {
      if (node == root) return true;
      if (pugi::xml_node next = nextElementSibling(node)) {
        node = next;
        break;
      }
      node = node.parent();
      --depth;
      leave(node);
    }
  }
}

bool isBlank(const char* text) {
  for (; *text; ++text)
    if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return false;
  return true;
}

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
    // whatever follows; XML allows none anywhere.
    if (const void* nul = std::memchr(input.data(), '\0', input.size()))
      return notWellFormed(static_cast<std::size_t>(static_cast<const char*>(nul) - input.data()), "NUL byte");
    buffer_ = std::make_unique_for_overwrite<char[]>(input.size());
    std::memcpy(buffer_.get(), input.data(), input.size());
    pugi::xml_parse_result result = dom_.load_buffer_inplace(buffer_.get(), input.size(), PARSE_FLAGS,
                                                              pugi::encoding_utf8);
    if (result.status == pugi::status_out_of_memory) return "out of memory";
    if (!result) return describeParseError(result);
    if (std::string reason = checkTopLevel(); !reason.empty()) return reason;
    if (auto refused = detail::findRefusedReference(input)) return notWellFormed(refused->offset, refused->reason);
    return checkElements();
  }

  pugi::xml_node root() const { return root_; }

private:
  std::size_t offsetOf(const char* text) const { return static_cast<std::size_t>(text - buffer_.get()); }

  std::string checkTopLevel() {
    for (pugi::xml_node node = dom_.first_child(); node; node = node.next_sibling()) {
      switch (node.type()) {
        case pugi::node_doctype: return "document type declarations are not accepted";
        case pugi::node_element:
          if (root_) return notWellFormed(offsetOf(node.name()), "more than one root element");
          root_ = node;
          break;
        case pugi::node_pcdata:
          if (!isBlank(node.value())) return notWellFormed(offsetOf(node.value()), "text outside the root element");
          break;
        case pugi::node_cdata: return notWellFormed(offsetOf(node.value()), "text outside the root element");
        default: break;
      }
    }
    if (!root_) return "no root element";
    return {};
  }

  std::string checkElements() {
    std::string reason;
    std::vector<std::string_view> names;
    walkElements(
        root_,
        [&](pugi::xml_node element, int depth) {
          if (depth > XML_MAX_DEPTH) {
            reason = "nested deeper than " + std::to_string(XML_MAX_DEPTH) + " elements";
            return Visit::Stop;
          }
          if (const char* repeated = findRepeatedAttribute(element, names)) {
            reason = notWellFormed(offsetOf(repeated), "attribute given twice");
            return Visit::Stop;
          }
          return Visit::Descend;
        },
        [](pugi::xml_node) {});
    return reason;
  }

  /// The name of an attribute of `element` that repeats an earlier one, else null.
  static const char* findRepeatedAttribute(pugi::xml_node element, std::vector<std::string_view>& names) {
    pugi::xml_attribute first = element.first_attribute();
    if (!first || !first.next_attribute()) return nullptr;
    std::size_t count = 0;
    for (pugi::xml_attribute a = first; a && count <= PAIRWISE_ATTRIBUTE_LIMIT; a = a.next_attribute()) ++count;
    if (count <= PAIRWISE_ATTRIBUTE_LIMIT) {
      for (pugi::xml_attribute a = first.next_attribute(); a; a = a.next_attribute())
        for (pugi::xml_attribute b = first; b != a; b = b.next_attribute())
          if (std::strcmp(a.name(), b.name()) == 0) return a.name();
      return nullptr;
    }
    names.clear();
    for (pugi::xml_attribute a = first; a; a = a.next_attribute()) names.emplace_back(a.name());
    std::sort(names.begin(), names.end());
    auto repeated = std::adjacent_find(names.begin(), names.end());
    return repeated == names.end() ? nullptr : repeated->data();
  }

  std::unique_ptr<char[]> buffer_;
  pugi::xml_document dom_;
  pugi::xml_node root_;
};

/// Hands an accepted document to a handler.
class Walker {
public:
  explicit Walker(XmlHandler& handler) : handler_(handler) {}

  void walk(pugi::xml_node root) {
    walkElements(
        root,
        [this](pugi::xml_node element, int) { return start(element) ? Visit::Descend : Visit::Skip; },
        [this](pugi::xml_node element) { end(element); });
  }

private:
  bool start(pugi::xml_node element) {
    attributes_.clear();
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
      attributes_.push_back({a.name(), a.value()});
    return handler_.startElement(element.name(), XmlAttributes(attributes_));
  }

  void end(pugi::xml_node element) {
    const char* single = nullptr;
    std::size_t pieces = 0;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_pcdata && child.type() != pugi::node_cdata) continue;
      if (pieces == 0) {
        single = child.value();
      } else {
        if (pieces == 1) text_.assign(single);
        text_.append(child.value());
      }
      ++pieces;
    }
    if (pieces > 0) handler_.characters(pieces == 1 ? std::string_view(single) : std::string_view(text_));
    handler_.endElement(element.name());
  }

  XmlHandler& handler_;
  std::vector<XmlAttribute> attributes_;
  std::string text_;
};

}  // namespace

bool parseXml(std::string_view document, XmlHandler& handler, std::string* reason, const XmlReadOptions& options) {
  LoadedDocument loaded;
  std::string refusal = loaded.load(document, options);
  if (!refusal.empty()) {
    if (reason) *reason = std::move(refusal);
    return false;
  }
  Walker(handler).walk(loaded.root());
  return true;
}

}  // namespace vorn
