#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/Export.h"

/// The named values that the parsers of one parse share.
///
/// A parse has one context manager; its parsers keep in it what outlives their own
/// element (the model that the document makes, results that later parsers or the
/// resolution pass need) under names that their library fixes, and the caller reads them
/// out when the parse is over. The model reader keeps its root model in a
/// `OneParserContext` called "transport", for example.
///
/// A context manager and its contexts belong to one parse and so to one thread at a time;
/// nothing in them is shared with another parse.

namespace vorn {

class BaseModel;

/// One named value of a parse. Libraries derive the contexts they need.
class VORN_EXPORT ParserContext {
public:
  explicit ParserContext(std::string name) : name_(std::move(name)) {}
  virtual ~ParserContext() = default;
  ParserContext(const ParserContext&) = delete;
  ParserContext& operator=(const ParserContext&) = delete;

  const std::string& getName() const { return name_; }

private:
  std::string name_;
};

/// The context that holds the model a parse has made: empty until a parser sets one.
class VORN_EXPORT OneParserContext : public ParserContext {
public:
  static std::shared_ptr<OneParserContext> create(std::string name) {
    return std::make_shared<OneParserContext>(std::move(name));
  }
  explicit OneParserContext(std::string name) : ParserContext(std::move(name)) {}

  const std::shared_ptr<BaseModel>& getModel() const { return model_; }
  void setModel(std::shared_ptr<BaseModel> model) { model_ = std::move(model); }

private:
  std::shared_ptr<BaseModel> model_;
};

/// The memory that what one parse makes may take: a document from outside must not be
/// able to make the reader hold more than a fixed multiple of its own size. The parse
/// driver adds one to a parse whose options ask for it; the parsers that make models
/// charge each model and value as they store it, and stop making anything once the
/// budget is spent, and the parse as a whole is then refused.
class VORN_EXPORT ParseBudget : public ParserContext {
public:
  inline static const std::string contextName = "parseBudget";

  static std::shared_ptr<ParseBudget> create(std::size_t limitBytes) {
    return std::make_shared<ParseBudget>(limitBytes);
  }
  explicit ParseBudget(std::size_t limitBytes) : ParserContext(contextName), limit_(limitBytes) {}

  /// Adds `bytes` to what the parse holds; false, for this and every later charge, once
  /// the total has passed the limit.
  bool charge(std::size_t bytes) {
    charged_ = bytes > limit_ - std::min(charged_, limit_) ? limit_ + 1 : charged_ + bytes;
    return !isSpent();
  }
  bool isSpent() const { return charged_ > limit_; }
  std::size_t getLimit() const { return limit_; }

private:
  std::size_t limit_;
  std::size_t charged_ = 0;
};

/// The contexts of one parse, by name.
class VORN_EXPORT ParserContextManager {
public:
  static std::shared_ptr<ParserContextManager> create() { return std::make_shared<ParserContextManager>(); }

  /// Keeps `context` under its name, in place of any context held under that name. An
  /// empty handle is ignored.
  void addContext(std::shared_ptr<ParserContext> context);
  /// The context called `name` (compared case-sensitively), or an empty handle.
  std::shared_ptr<ParserContext> getContextForName(std::string_view name) const;
  /// The context called `name` when it is a `T`, else an empty handle.
  template <class T>
  std::shared_ptr<T> getContext(std::string_view name) const {
    return std::dynamic_pointer_cast<T>(getContextForName(name));
  }

private:
  // A parse keeps a handful of contexts at most, so a list beats a map.
  std::vector<std::shared_ptr<ParserContext>> contexts_;
};

}  // namespace vorn
