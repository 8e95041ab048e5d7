#include "vorn/xml/ParserManager.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "vorn/xml/Parser.h"
#include "vorn/xml/ParserContext.h"

namespace vorn {

std::string ParseWarning::describe() const {
  // Appended one string at a time: g++ 12 at -O3 warns falsely on chains of string additions.
  std::string line;
  auto add = [&line](std::initializer_list<std::string_view> texts) {
    for (std::string_view text : texts) line.append(text);
  };
  switch (kind) {
    case Kind::SkippedElement:
      add({"skipped element <", element, "> under <", parent, ">"});
      break;
    case Kind::UnknownAttribute:
      add({"unknown attribute ", attribute, " on <", element, ">"});
      break;
    case Kind::ElementNotRead:
      add({"element <", element, "> was not read"});
      break;
    case Kind::ResolutionFailed:
      add({"element <", element, "> could not be resolved"});
      break;
  }
  return line;
}

void ParserManager::addRootElementParserLoader(std::shared_ptr<const ParserLoader> loader) {
  if (loader) rootLoaders_.push_back(std::move(loader));
}

void ParserManager::addChildElementParserLoader(std::shared_ptr<const ChildParserLoader> loader) {
  if (loader) childLoaders_.push_back(std::move(loader));
}

/// One parse: hands the reader's elements to the parsers, keeping the open elements'
/// parsers on a stack of its own, and collects the parsers that want resolution.
class ParseDriver final : public XmlHandler {
public:
  ParseDriver(const ParserManager& manager, std::shared_ptr<ParserContextManager> contexts,
              const ParseWarningHook& onWarning)
      : manager_(manager), contexts_(std::move(contexts)), onWarning_(onWarning) {}

  const std::shared_ptr<Parser>& root() const { return root_; }
  const std::string& reason() const { return reason_; }

  bool startElement(std::string_view name, const XmlAttributes& attributes) override {
    std::shared_ptr<Parser> held;
    Parser* parser = nullptr;
    if (open_.empty()) {
      held = rootParserFor(name, attributes);
      parser = held.get();
      root_ = held;
    } else {
      parser = childParserFor(name, attributes, held);
    }
    if (parser == nullptr) return false;
    attach(*parser);
    parser->startElement(name, attributes);
    for (const XmlAttribute& attribute : attributes) {
      if (!parser->setAttribute(attribute.name, attribute.value))
        warn({.kind = ParseWarning::Kind::UnknownAttribute, .element = name, .attribute = attribute.name});
    }
    open_.push_back({std::move(held), parser, name, nextOrder_++});
    return true;
  }

  void characters(std::string_view text) override { open_.back().parser->setCharacters(text); }

  void endElement(std::string_view name) override {
    Open element = std::move(open_.back());
    open_.pop_back();
    if (!element.parser->endElement(name)) warn({.kind = ParseWarning::Kind::ElementNotRead, .element = name});
    if (element.parser->needsResolution()) queueForResolution(element);
  }

  /// The resolution pass, once the whole document is read.
  void resolve() {
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const Pending& a, const Pending& b) { return a.order < b.order; });
    for (const Pending& entry : pending_) {
      if (!entry.parser->resolveWithContextManager(*contexts_))
        warn({.kind = ParseWarning::Kind::ResolutionFailed, .element = entry.element});
    }
  }

private:
  // A parser that goes on with its own child is held by the element below, which stays
  // open longer: such an element holds no handle of its own.
  struct Open {
    std::shared_ptr<Parser> held;
    Parser* parser;
    std::string_view name;  // the reader keeps names until the walk is over
    std::size_t order;      // of the start tag in the document
  };
  struct Pending {
    std::shared_ptr<Parser> parser;
    std::string element;
    std::size_t order;
  };

  std::shared_ptr<Parser> rootParserFor(std::string_view name, const XmlAttributes& attributes) {
    for (const auto& loader : manager_.rootLoaders_) {
      if (!loader->acceptsElement(name, attributes)) continue;
      if (std::shared_ptr<Parser> parser = loader->createParser()) return parser;
      break;
    }
    reason_.append("no parser for the root element <").append(name).append(">");
    return nullptr;
  }

  Parser* childParserFor(std::string_view name, const XmlAttributes& attributes, std::shared_ptr<Parser>& held) {
    const Open& parent = open_.back();
    if (Parser* parser = parent.parser->getParserForChild(name, attributes, held)) return parser;
    for (const auto& loader : manager_.childLoaders_) {
      if (!loader->acceptsElement(name, attributes)) continue;
      held = loader->createParser(parent.parser->shared_from_this());
      if (held) return held.get();
    }
    warn({.kind = ParseWarning::Kind::SkippedElement, .element = name, .parent = parent.name});
    return nullptr;
  }

  void attach(Parser& parser) const {
    // Comparing owners costs no reference count, unlike assigning the same one again.
    bool same = !parser.contextManager_.owner_before(contexts_) && !contexts_.owner_before(parser.contextManager_);
    if (!same) parser.contextManager_ = contexts_;
  }

  /// A parser that reads several elements is resolved once, in the place of the first.
  void queueForResolution(const Open& element) {
    auto [held, added] = pendingIndex_.try_emplace(element.parser, pending_.size());
    if (added) {
      pending_.push_back({element.parser->shared_from_this(), std::string(element.name), element.order});
      return;
    }
    Pending& entry = pending_[held->second];
    if (element.order < entry.order) {
      entry.order = element.order;
      entry.element = element.name;
    }
  }

  void warn(const ParseWarning& warning) const {
    if (onWarning_) onWarning_(warning);
  }

  const ParserManager& manager_;
  std::shared_ptr<ParserContextManager> contexts_;
  const ParseWarningHook& onWarning_;
  std::shared_ptr<Parser> root_;
  std::string reason_;
  std::vector<Open> open_;
  std::vector<Pending> pending_;
  std::unordered_map<const Parser*, std::size_t> pendingIndex_;
  std::size_t nextOrder_ = 0;
};

namespace {

/// The budget of a document of `size` bytes, or none when the options set none.
std::shared_ptr<ParseBudget> budgetFor(std::size_t size, const ParseBudgetOptions& options) {
  if (options.timesDocument == 0) return nullptr;
  const std::size_t most = std::numeric_limits<std::size_t>::max();
  const std::size_t scaled = size > most / options.timesDocument ? most : size * options.timesDocument;
  return ParseBudget::create(std::max(scaled, options.floorBytes));
}

}  // namespace

ParseResult ParserManager::parse(std::string_view document, std::shared_ptr<ParserContextManager> contexts,
                                 const ParseOptions& options) const {
  ParseResult result;
  result.contexts = contexts ? std::move(contexts) : ParserContextManager::create();
  std::shared_ptr<ParseBudget> budget = budgetFor(document.size(), options.budget);
  if (budget) result.contexts->addContext(budget);
  ParseDriver driver(*this, result.contexts, options.onWarning);
  if (!parseXml(document, driver, &result.reason, options.limits)) return result;
  if (!driver.root()) {
    result.reason = driver.reason();
    return result;
  }
  if (budget && budget->isSpent()) {
    result.reason = "its models would take more than " + std::to_string(budget->getLimit()) + " bytes, " +
                    std::to_string(options.budget.timesDocument) + " times its size";
    return result;
  }
  driver.resolve();
  result.rootParser = driver.root();
  return result;
}

ParseResult ParserManager::parse(const std::uint8_t* data, std::size_t size,
                                 std::shared_ptr<ParserContextManager> contexts, const ParseOptions& options) const {
  return parse(xmlDocumentView(data, size), std::move(contexts), options);
}

}  // namespace vorn
