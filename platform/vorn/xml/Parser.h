#pragma once

#include <memory>
#include <string_view>

#include "vorn/Export.h"
#include "vorn/xml/XmlReader.h"

/// The reader of one element: the base of every parser that the parser framework drives.
///
/// A `ParserManager` hands each element of an accepted document to one parser. For an
/// element, its parser receives, in this order:
/// 1. `startElement(name, attributes)`;
/// 2. `setAttribute(name, value)` for each attribute, in document order;
/// 3. for each child element, `getParserForChild(name, attributes, held)`, by default
///    `getParserForElementName(name, attributes)`: the parser it returns (a new one, or
///    this very parser) then receives that child element the same way; none skips the
///    child with its whole subtree;
/// 4. `setCharacters(text)` with the element's text and CDATA joined, once, when it has
///    any (see XmlReader.h);
/// 5. `endElement(name)`, then `needsResolution()`.
/// Once the whole document is read, each parser that answered `needsResolution()` with
/// true is asked `resolveWithContextManager` once, in the document order of the elements
/// it read; that is where references to things named later in the document are settled.
///
/// A parser is made and held by shared handles; the framework keeps it until its element
/// is done, or until its resolution when it asked for one. The names, attributes and text
/// it is handed are views that end with the call. A parser is used by the thread that
/// runs its parse, and by no other.
///
/// The defaults take nothing: they refuse attributes and child elements (each refusal
/// becomes a warning of the parse, see ParserManager.h) and need no resolution.

namespace vorn {

class ParserContextManager;

class VORN_EXPORT Parser : public std::enable_shared_from_this<Parser> {
public:
  virtual ~Parser() = default;
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  virtual void startElement(std::string_view name, const XmlAttributes& attributes);
  /// True when the parser took the attribute; false makes it an unknown attribute.
  virtual bool setAttribute(std::string_view name, std::string_view value);
  virtual void setCharacters(std::string_view text);
  /// False when the element could not be read (a warning of the parse); the parse goes on.
  virtual bool endElement(std::string_view name);
  /// The parser for a child element, or an empty handle to skip it. A skipped child is
  /// offered to the manager's child-element loaders before it is given up.
  virtual std::shared_ptr<Parser> getParserForElementName(std::string_view name, const XmlAttributes& attributes);
  /// The same question as the framework asks it: the parser for the child element, or null
  /// to skip it. A parser held by a shared handle is kept in `held`; this very parser may
  /// answer `this` and leave `held` empty, since the framework holds it while its own
  /// element is open, so that a parser reading a whole document takes no handle per element.
  /// The default asks `getParserForElementName`.
  virtual Parser* getParserForChild(std::string_view name, const XmlAttributes& attributes,
                                    std::shared_ptr<Parser>& held);

  /// Asked once after each element that this parser read has ended.
  virtual bool needsResolution() const;
  /// Settles what needed the whole document; false when it could not (a warning of the
  /// parse, never retried).
  virtual bool resolveWithContextManager(ParserContextManager& contextManager);

  /// The context manager of the parse this parser takes part in; empty before the
  /// framework has handed it its first element, or once the parse's contexts are gone.
  std::shared_ptr<ParserContextManager> getParserContextManager() const { return contextManager_.lock(); }

protected:
  /// A parser made by another one may be given the parse's context manager at once, so
  /// that it can use the contexts before its first element.
  explicit Parser(std::weak_ptr<ParserContextManager> contextManager = {})
      : contextManager_(std::move(contextManager)) {}

private:
  friend class ParseDriver;
  std::weak_ptr<ParserContextManager> contextManager_;
};

}  // namespace vorn
