#include "vorn/xml/XmlReferences.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

namespace vorn::detail {
namespace {

constexpr std::array<std::string_view, 5> PREDEFINED_ENTITIES{"lt;", "gt;", "amp;", "quot;", "apos;"};
// The digits of a character reference after its leading zeros, which XML allows in any
// number: the last character takes seven ("&#1114111;"), and a reference of more than ten
// is refused before its value could overflow.
constexpr std::size_t MAX_REFERENCE_DIGITS = 10;
constexpr std::uint64_t LAST_XML_CHAR = 0x10FFFF;

bool isXmlChar(std::uint64_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= LAST_XML_CHAR);
}

int digitValue(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// The verdict on one reference: empty `reason` when it is accepted, with its character
/// and its length (from the ampersand to the semicolon, both counted).
struct Verdict {
  std::string_view reason;
  std::uint32_t code = 0;
  std::size_t length = 0;
};

constexpr std::array<char, 5> PREDEFINED_CHARACTERS{'<', '>', '&', '"', '\''};

/// Judges the reference that starts with the ampersand at the front of `reference`.
Verdict judge(std::string_view reference) {
  std::string_view rest = reference.substr(1);
  if (rest.empty() || rest[0] != '#') {
    for (std::size_t e = 0; e < PREDEFINED_ENTITIES.size(); ++e)
      if (rest.starts_with(PREDEFINED_ENTITIES[e]))
        return {{}, static_cast<unsigned char>(PREDEFINED_CHARACTERS[e]), PREDEFINED_ENTITIES[e].size() + 1};
    return {"unknown entity reference"};
  }
  int base = 10;
  std::size_t i = 1;
  if (rest.size() > 1 && rest[1] == 'x') {
    base = 16;
    i = 2;
  }
  std::uint64_t code = 0;
  std::size_t digits = 0, significant = 0;
  for (; i < rest.size() && rest[i] != ';'; ++i, ++digits) {
    int digit = digitValue(rest[i], base);
    if (digit < 0) return {"malformed character reference"};
    if (code == 0 && digit == 0) continue;
    if (significant++ == MAX_REFERENCE_DIGITS) return {"malformed character reference"};
    code = code * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  if (i == rest.size() || digits == 0) return {"malformed character reference"};
  if (!isXmlChar(code)) return {"character reference to a character that XML does not allow"};
  return {{}, static_cast<std::uint32_t>(code), i + 2};
}

/// Why the reference at `at` (an ampersand) is not accepted; empty when it is.
std::string_view judgeReference(std::string_view document, std::size_t at) { return judge(document.substr(at)).reason; }

/// Follows the markup of a well-formed document from its start, so as to tell whether a
/// position lies in text or an attribute value (where references count) or elsewhere.
class MarkupScanner {
public:
  explicit MarkupScanner(std::string_view document) : document_(document) {}

  /// Whether `target`, at or after every earlier target, lies where a reference counts.
  bool referencesCountAt(std::size_t target) {
    while (position_ < target) {
      if (!step(target)) break;
    }
    return state_ == State::Text || state_ == State::AttributeValue;
  }

private:
  enum class State { Text, Tag, AttributeValue, Comment, CData, ProcessingInstruction, Declaration };

  /// Moves to the next change of state, or to `target` if that comes first. False when
  /// the target has been reached.
  bool step(std::size_t target) {
    switch (state_) {
      case State::Text: {
        std::size_t open = document_.find('<', position_);
        if (open >= target) return stopAt(target);
        enterMarkup(open);
        return true;
      }
      case State::Tag: {
        std::size_t stop = document_.find_first_of("\"'>", position_);
        if (stop >= target) return stopAt(target);
        if (document_[stop] == '>') {
          state_ = State::Text;
        } else {
          quote_ = document_[stop];
          state_ = State::AttributeValue;
        }
        position_ = stop + 1;
        return true;
      }
      case State::AttributeValue:
        return leaveAt(std::string_view(&quote_, 1), State::Tag, target);
      case State::Comment:
        return leaveAt("-->", State::Text, target);
      case State::CData:
        return leaveAt("]]>", State::Text, target);
      case State::ProcessingInstruction:
        return leaveAt("?>", State::Text, target);
      case State::Declaration:
        return leaveAt(">", State::Text, target);
    }
    return false;
  }

  void enterMarkup(std::size_t open) {
    std::string_view markup = document_.substr(open);
    if (markup.starts_with("<!--")) {
      state_ = State::Comment;
      position_ = open + 4;
    } else if (markup.starts_with("<![CDATA[")) {
      state_ = State::CData;
      position_ = open + 9;
    } else if (markup.starts_with("<?")) {
      state_ = State::ProcessingInstruction;
      position_ = open + 2;
    } else if (markup.starts_with("<!")) {
      state_ = State::Declaration;
      position_ = open + 2;
    } else {
      state_ = State::Tag;
      position_ = open + 1;
    }
  }

  bool leaveAt(std::string_view terminator, State next, std::size_t target) {
    std::size_t end = document_.find(terminator, position_);
    if (end >= target) return stopAt(target);
    state_ = next;
    position_ = end + terminator.size();
    return true;
  }

  bool stopAt(std::size_t target) {
    position_ = target;
    return false;
  }

  std::string_view document_;
  std::size_t position_ = 0;
  State state_ = State::Text;
  char quote_ = '"';
};

}  // namespace

std::optional<RefusedReference> findRefusedReference(std::string_view document) {
  // The scanner is made only for a document that has an ampersand to look at.
  std::optional<MarkupScanner> scanner;
  std::size_t from = 0;
  while (from < document.size()) {
    const void* hit = std::memchr(document.data() + from, '&', document.size() - from);
    if (!hit) break;
    std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - document.data());
    from = at + 1;
    std::string_view verdict = judgeReference(document, at);
    if (verdict.empty()) continue;
    if (!scanner) scanner.emplace(document);
    if (scanner->referencesCountAt(at)) return RefusedReference{at, std::string(verdict)};
  }
  return std::nullopt;
}

std::optional<AcceptedReference> acceptedReference(std::string_view reference) {
  Verdict verdict = judge(reference);
  if (!verdict.reason.empty()) return std::nullopt;
  return AcceptedReference{verdict.code, verdict.length};
}

}  // namespace vorn::detail
