#pragma once

#include <memory>

#include "transport/model/Schema.h"
#include "vorn/text/Text.h"

namespace transport {

/// The first model of `vector` whose `uuid` equals `key` byte for byte. Empty items and
/// items without a key are skipped; an empty key or an unset vector finds nothing.
template <class M>
std::shared_ptr<M> findByKey(const ModelVectorProperty<M>& vector, const vorn::Text& key) {
  if (!key || !vector.get()) return nullptr;
  for (const std::shared_ptr<M>& item : *vector.get())
    if (item && item->uuid.get() && *item->uuid.get() == *key) return item;
  return nullptr;
}

}  // namespace transport
