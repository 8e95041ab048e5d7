#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "vorn/Export.h"
#include "vorn/xml/XmlReader.h"

/// The entries of a parser manager's tables: which element a library reads, and how it
/// makes the parser for it.
///
/// A `ParserLoader` offers a parser for a document's root element, a
/// `ChildParserLoader` one for a child element that its parent's parser did not take.
/// Loaders are made once, while a parser manager is set up, and are constant afterwards;
/// their functions are then called by every parse that uses the manager, on that parse's
/// thread, so they must be safe to call from several threads at once (a function that
/// touches no shared state is).

namespace vorn {

class Parser;

/// Whether a loader reads an element, from its name and attributes.
using ElementTest = std::function<bool(std::string_view name, const XmlAttributes& attributes)>;

namespace detail {
/// What both kinds of loader are: an element test and a parser creator.
template <class Creator>
class VORN_EXPORT LoaderBase {
public:
  using ParserCreator = Creator;

  LoaderBase(ElementTest test, ParserCreator creator) : test_(std::move(test)), creator_(std::move(creator)) {}
  virtual ~LoaderBase() = default;

  bool acceptsElement(std::string_view name, const XmlAttributes& attributes) const {
    return test_ && test_(name, attributes);
  }

protected:
  LoaderBase() = default;

  ElementTest test_;
  ParserCreator creator_;
};
}  // namespace detail

class VORN_EXPORT ParserLoader : public detail::LoaderBase<std::function<std::shared_ptr<Parser>()>> {
public:
  static std::shared_ptr<ParserLoader> create(ElementTest test, ParserCreator creator) {
    return std::make_shared<ParserLoader>(std::move(test), std::move(creator));
  }
  using LoaderBase::LoaderBase;

  /// A new parser for the root element; an empty handle when the loader cannot make one.
  std::shared_ptr<Parser> createParser() const { return creator_ ? creator_() : nullptr; }

protected:
  /// For a library's loader that sets `test_` and `creator_` once its own members are in
  /// place.
  ParserLoader() = default;
};

/// Its creator makes the parser for a child element from the parent element's parser.
class VORN_EXPORT ChildParserLoader
    : public detail::LoaderBase<std::function<std::shared_ptr<Parser>(const std::shared_ptr<Parser>& parent)>> {
public:
  static std::shared_ptr<ChildParserLoader> create(ElementTest test, ParserCreator creator) {
    return std::make_shared<ChildParserLoader>(std::move(test), std::move(creator));
  }
  using LoaderBase::LoaderBase;

  /// A new parser for the child element; an empty handle when `parent` is not one under
  /// which this loader's element can be read.
  std::shared_ptr<Parser> createParser(const std::shared_ptr<Parser>& parent) const {
    return creator_ ? creator_(parent) : nullptr;
  }
};

}  // namespace vorn
