/*
 * Turns a sort key, named once for all members or per member type id, into an order over the
 * positions of a member vector. The resolver finds where each member's key lives, and the
 * comparator settles on one key type for the whole vector from those sources. It then reads keys
 * as that type, up front or per comparison, and orders two positions by the sign of their key
 * difference. Sources and members are matched by position, so both must keep the same order and
 * length.
 */
#include "transport/model/SortDescriptor.h"

#include <cstdint>
#include <type_traits>

#include "transport/model/TransportModel.h"
#include "vorn/properties/Property.h"

namespace transport {

namespace {

constexpr std::string_view TYPE_ID_KEY = "$typeId";

}  // namespace

// The single-name test reads the member, not the parameter, which has been moved from by then;
// this relies on propertyName_ being declared before usesSingleProperty_.
SortDescriptor::SortDescriptor(Key, vorn::Text name, bool ascending)
    : propertyName_(std::move(name)), usesSingleProperty_(propertyName_ != nullptr), ascending_(ascending) {}

std::shared_ptr<SortDescriptor> SortDescriptor::create(const std::string& name, bool ascending) {
  return create(vorn::makeText(name), ascending);
}

std::shared_ptr<SortDescriptor> SortDescriptor::create(vorn::Text name, bool ascending) {
  return std::make_shared<SortDescriptor>(Key{}, std::move(name), ascending);
}

std::shared_ptr<SortDescriptor> SortDescriptor::create(bool ascending) { return create(vorn::Text(), ascending); }

void SortDescriptor::addProperty(int typeId, const std::string& name) { addProperty(typeId, vorn::makeText(name)); }

void SortDescriptor::addProperty(int typeId, vorn::Text name) {
  // A repeated type id inserts nothing and leaves the generation alone, so holders of key sources
  // do not rebuild them for no change.
  if (propertiesByTypeId_.emplace(typeId, std::move(name)).second) ++generation_;
}

vorn::Text SortDescriptor::getProperty(int typeId) const {
  if (usesSingleProperty_) return propertyName_;
  auto found = propertiesByTypeId_.find(typeId);
  return found == propertiesByTypeId_.end() ? nullptr : found->second;
}

const SortKeyResolver::ClassKey& SortKeyResolver::classKey(int typeId) {
  if (last_ < classes_.size() && classes_[last_].typeId == typeId) return classes_[last_];
  // On a miss the loop leaves last_ at the old size, which is the index the new entry gets below,
  // so a run of members of one class searches only once.
  for (last_ = 0; last_ < classes_.size(); ++last_)
    if (classes_[last_].typeId == typeId) return classes_[last_];
  ClassKey made{typeId};
  if (const vorn::Text name = descriptor_.getProperty(typeId)) {
    if (*name == TYPE_ID_KEY) {
      made.kind = SortKeySource::TYPE_ID;
    } else {
      made.definition = vorn::Introspection::getPropertyDefinition(typeId, *name);
      if (made.definition != nullptr) made.definitionType = made.definition->typeId;
      made.kind = name->find('.') != std::string::npos ? SortKeySource::PATH : SortKeySource::PROPERTY;
    }
  }
  classes_.push_back(made);
  return classes_.back();
}

SortKeySource SortKeyResolver::resolve(const std::shared_ptr<TransportModel>& member) {
  // A null member still yields a source of kind NONE, keeping one source per position.
  if (!member) return {};
  const ClassKey& key = classKey(member->getTypeId());
  SortKeySource source{key.kind, key.definitionType, nullptr};
  if (key.kind == SortKeySource::PROPERTY && key.definition != nullptr)
    source.property = vorn::propertyOf(*member, *key.definition);
  return source;
}

PropertySortComparator::PropertySortComparator(const ModelVector& objects, std::shared_ptr<SortDescriptor> descriptor)
    : objects_(objects),
      descriptor_(std::move(descriptor)),
      keys_(Keys::PULLED),
      ascending_(descriptor_->getAscending()) {
  ownSources_.reserve(objects_.size());
  SortKeyResolver resolver(*descriptor_);
  for (const auto& member : objects_) ownSources_.push_back(resolver.resolve(member));
  // The span is taken only once the vector is full, since growth could move the elements it points
  // to.
  sources_ = ownSources_;
  chooseKeyType();
  pullKeys();
}

PropertySortComparator::PropertySortComparator(const ModelVector& objects, std::shared_ptr<SortDescriptor> descriptor,
                                               std::span<const SortKeySource> sources, Keys keys)
    : objects_(objects),
      descriptor_(std::move(descriptor)),
      sources_(sources),
      keys_(keys),
      ascending_(descriptor_->getAscending()) {
  // Needed on demand too: each comparison picks its branch by the key type.
  chooseKeyType();
  if (keys_ == Keys::PULLED) pullKeys();
}

void PropertySortComparator::chooseKeyType() {
  // The first member whose class defines its key name decides; "$typeId" names before it
  // mark the type-id form.
  for (const SortKeySource& source : sources_) {
    if (source.kind == SortKeySource::TYPE_ID) byTypeId_ = true;
    if (source.definitionType != SortKeySource::NO_DEFINITION) {
      keyType_ = source.definitionType;
      break;
    }
  }
  // Type ids are compared as ints, so that form holds only while the key type is INT_KEY, which is
  // also its value when no member has a definition. A text definition (-11) after a "$typeId"
  // member ends it.
  if (keyType_ != sort_keys::INT_KEY) byTypeId_ = false;
}

const vorn::AbstractProperty* PropertySortComparator::propertyAt(unsigned k) const {
  const SortKeySource& source = sources_[k];
  if (source.kind == SortKeySource::PROPERTY) return source.property;
  if (source.kind != SortKeySource::PATH) return nullptr;
  const auto& member = objects_[k];
  return vorn::Introspection::getProperty(*member, *descriptor_->getProperty(member->getTypeId()));
}

template <class T>
T PropertySortComparator::read(unsigned k, T missing) const {
  if constexpr (std::is_same_v<T, int>)
    if (byTypeId_) return objects_[k] ? objects_[k]->getTypeId() : INT32_MIN;
  // The cast gives null both for an absent property and for one of another value type, so a member
  // whose int key meets a text sort counts as missing.
  const auto* typed = dynamic_cast<const vorn::Property<T>*>(propertyAt(k));
  return typed != nullptr ? typed->get() : missing;
}

void PropertySortComparator::pullKeys() {
  using namespace sort_keys;
  // The type of `missing` selects which `read` runs, hence 0u for unsigned keys.
  auto pull = [this](auto& keys, auto missing) {
    keys.reserve(objects_.size());
    for (unsigned k = 0; k < objects_.size(); ++k) keys.push_back(read(k, missing));
  };
  if (keyType_ == INT_KEY)
    pull(intKeys_, INT32_MIN);
  else if (keyType_ == UNSIGNED_KEY)
    pull(unsignedKeys_, 0u);
  else if (keyType_ == FLOAT_KEY)
    pull(floatKeys_, MISSING_FLOAT);
  else if (isDouble(keyType_))
    pull(doubleKeys_, MISSING_DOUBLE);
  else if (keyType_ == TEXT_KEY)
    pull(stringKeys_, vorn::Text());
}

float PropertySortComparator::difference(unsigned a, unsigned b) const {
  using namespace sort_keys;
  // Widening to 64 bits keeps the sign right: -2147483648 minus 1 would overflow an int, and 0u
  // minus 1u would wrap to 4294967295.
  if (keyType_ == INT_KEY)
    return static_cast<float>(std::int64_t{key(intKeys_, a, INT32_MIN)} - key(intKeys_, b, INT32_MIN));
  if (keyType_ == UNSIGNED_KEY)
    return static_cast<float>(std::int64_t{key(unsignedKeys_, a, 0u)} - key(unsignedKeys_, b, 0u));
  if (keyType_ == FLOAT_KEY) return key(floatKeys_, a, MISSING_FLOAT) - key(floatKeys_, b, MISSING_FLOAT);
  // Rounding to float turns tiny differences into ties: a missing double (about 2.2e-308) ties
  // with 0.0, whereas a missing float sorts after 0.0f when ascending.
  if (isDouble(keyType_))
    return static_cast<float>(key(doubleKeys_, a, MISSING_DOUBLE) - key(doubleKeys_, b, MISSING_DOUBLE));
  if (keyType_ == TEXT_KEY) return textDifference(key(stringKeys_, a, vorn::Text()), key(stringKeys_, b, vorn::Text()));
  return 0;
}

bool PropertySortComparator::compare(unsigned a, unsigned b) const {
  return sort_keys::before(difference(a, b), ascending_);
}

}  // namespace transport
