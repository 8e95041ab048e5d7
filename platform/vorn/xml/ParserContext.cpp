/*
 * Stores and finds a parse's contexts by linear search over their names.
 */
#include "vorn/xml/ParserContext.h"

#include <algorithm>

namespace vorn {

void ParserContextManager::addContext(std::shared_ptr<ParserContext> context) {
  if (!context) return;
  auto held = std::find_if(contexts_.begin(), contexts_.end(),
                           [&](const auto& c) { return c->getName() == context->getName(); });
  // Replacing in place keeps each name unique, so the first match in getContextForName is the only
  // one and the newest.
  if (held != contexts_.end()) {
    *held = std::move(context);
  } else {
    contexts_.push_back(std::move(context));
  }
}

std::shared_ptr<ParserContext> ParserContextManager::getContextForName(std::string_view name) const {
  for (const auto& context : contexts_)
    if (context->getName() == name) return context;
  return nullptr;
}

}  // namespace vorn
