/*
 * Keeps attribute values in a flat list with at most one entry per name. Getters search the list,
 * then accept the value only if its stored type matches the one asked for. Setters share one
 * replace-or-append path, and both that path and removal bump the style revision before touching
 * the list.
 */
#include "vorn/style/AttributeBundle.h"

#include <algorithm>

#include "vorn/style/Style.h"

namespace vorn {

namespace {

// Matches the exact alternative without converting: a float 2.0 read as unsigned yields the
// fallback.
template <class V, class Table>
V read(const Table* value, const V& fallback) {
  if (value == nullptr) return fallback;
  if (const V* typed = std::get_if<V>(value)) return *typed;
  return fallback;
}

}  // namespace

// The pointer leads into `entries_`, so a later append or removal can leave it dangling; use it at
// once.
const AttributeBundle::Value* AttributeBundle::find(AttributeNames::type name) const {
  for (const Entry& entry : entries_)
    if (entry.name == name) return &entry.value;
  return nullptr;
}

// The revision moves even when the new value equals the old.
void AttributeBundle::put(AttributeNames::type name, Value value) {
  Style::bumpRevision();
  for (Entry& entry : entries_) {
    if (entry.name == name) {
      entry.value = std::move(value);
      return;
    }
  }
  entries_.push_back({name, std::move(value)});
}

unsigned AttributeBundle::getUnsignedAttribute(AttributeNames::type name, unsigned fallback) const {
  return read<unsigned>(find(name), fallback);
}

float AttributeBundle::getFloatAttribute(AttributeNames::type name, float fallback) const {
  return read<float>(find(name), fallback);
}

Text AttributeBundle::getStringAttribute(AttributeNames::type name, const Text& fallback) const {
  return read<Text>(find(name), fallback);
}

std::shared_ptr<const Dimension> AttributeBundle::getDimensionAttribute(
    AttributeNames::type name, const std::shared_ptr<const Dimension>& fallback) const {
  return read<std::shared_ptr<const Dimension>>(find(name), fallback);
}

void AttributeBundle::setUnsignedAttribute(AttributeNames::type name, unsigned value) { put(name, value); }
void AttributeBundle::setFloatAttribute(AttributeNames::type name, float value) { put(name, value); }
void AttributeBundle::setStringAttribute(AttributeNames::type name, Text value) { put(name, std::move(value)); }
// A null handle is stored too: the name then counts as overridden, and the getter returns null
// instead of its fallback.
void AttributeBundle::setDimensionAttribute(AttributeNames::type name, std::shared_ptr<const Dimension> value) {
  put(name, std::move(value));
}

void AttributeBundle::removeAttribute(AttributeNames::type name) {
  Style::bumpRevision();
  std::erase_if(entries_, [name](const Entry& entry) { return entry.name == name; });
}

}  // namespace vorn
