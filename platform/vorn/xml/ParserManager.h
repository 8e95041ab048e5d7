#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/Export.h"
#include "vorn/xml/ParserLoader.h"
#include "vorn/xml/XmlReader.h"

/// Reads a document into a library's parsers: the parser framework's front.
///
/// A parser manager holds the loaders of the libraries that read documents with it: root
/// loaders, of which the first whose test accepts a document's root element makes the
/// root parser, and child loaders, which offer parsers for child elements that their
/// parent's parser did not take (see Parser.h for the calls a parser receives).
///
/// One parse is one call of `parse`: the document is checked whole (XmlReader.h), then
/// driven through the parsers, then the resolution pass runs; the call returns when all
/// is done. Nothing goes wrong silently: a refused document or a root that no loader
/// reads gives a result without a root parser and with the reason; what the parse skips
/// or fails on within an accepted document goes to the caller's warning hook, and the
/// parse goes on.
///
/// Set a manager up (add its loaders) before its first parse, on one thread; from then on
/// it is constant, and any number of threads may parse with it at once, each with its own
/// context manager. A parse keeps its state on the calling thread and touches no global.

namespace vorn {

class Parser;
class ParserContextManager;

/// Something a parse skipped or failed on. The views end with the warning hook's call.
struct VORN_EXPORT ParseWarning {
  enum class Kind {
    SkippedElement,    // no parser took `element`, a child of `parent`; its subtree is skipped too
    UnknownAttribute,  // the parser of `element` did not take `attribute`
    ElementNotRead,    // the parser of `element` answered its end with false
    ResolutionFailed,  // the parser of `element` could not settle its resolution
  };

  Kind kind = Kind::SkippedElement;
  std::string_view element = {};
  std::string_view parent = {};     // SkippedElement only
  std::string_view attribute = {};  // UnknownAttribute only

  /// One line that says what happened, such as "unknown attribute colour on <Range>".
  std::string describe() const;
};

using ParseWarningHook = std::function<void(const ParseWarning& warning)>;

/// How much memory the parsers of one document may make it take (see `ParseBudget`): the
/// larger of `floorBytes` and `timesDocument` times the document's size. The default
/// sets none.
struct VORN_EXPORT ParseBudgetOptions {
  std::size_t timesDocument = 0;  // 0: no budget
  std::size_t floorBytes = 0;
};

struct VORN_EXPORT ParseOptions {
  XmlReadOptions limits = {};
  ParseBudgetOptions budget = {};
  /// Called on the parsing thread for each warning, in the order they arise; may be empty.
  ParseWarningHook onWarning = {};
};

/// What a parse gives back.
struct VORN_EXPORT ParseResult {
  /// The contexts the parse filled: the caller's, or a new set when it gave none.
  std::shared_ptr<ParserContextManager> contexts;
  /// The parser of the root element; empty when nothing was read.
  std::shared_ptr<Parser> rootParser;
  /// Why nothing was read, one line; empty when the root parser is set.
  std::string reason;

  explicit operator bool() const { return rootParser != nullptr; }
};

class VORN_EXPORT ParserManager {
public:
  static std::shared_ptr<ParserManager> create() { return std::make_shared<ParserManager>(); }

  /// Root loaders are asked in the order they were added. Empty handles are ignored.
  void addRootElementParserLoader(std::shared_ptr<const ParserLoader> loader);
  /// Child loaders are asked in the order they were added, for a child element that its
  /// parent's parser returned no parser for. Empty handles are ignored.
  void addChildElementParserLoader(std::shared_ptr<const ChildParserLoader> loader);

  /// Parses the document in `data` (`size` bytes) with `contexts`, or with a new context
  /// manager when that is empty. A result without a root parser says why: the reader's
  /// reason for refusing the document (no parser was called), or "no parser for the root
  /// element <name>" when no root loader took it, or the reason the parse's budget gave
  /// out ("its models would take more than N bytes, 20 times its size"), in which case
  /// the parsers ran and what they made is to be dropped. Exceptions thrown by parsers or loaders
  /// pass to the caller and end the parse.
  ParseResult parse(const std::uint8_t* data, std::size_t size, std::shared_ptr<ParserContextManager> contexts = {},
                    const ParseOptions& options = {}) const;
  ParseResult parse(std::string_view document, std::shared_ptr<ParserContextManager> contexts = {},
                    const ParseOptions& options = {}) const;

private:
  friend class ParseDriver;

  std::vector<std::shared_ptr<const ParserLoader>> rootLoaders_;
  std::vector<std::shared_ptr<const ChildParserLoader>> childLoaders_;
};

}  // namespace vorn
