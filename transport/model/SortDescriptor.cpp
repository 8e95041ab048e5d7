#include "transport/model/SortDescriptor.h"

#include <cmath>

#include "transport/model/TransportModel.h"
#include "vorn/properties/Property.h"

namespace transport {

namespace {

constexpr std::string_view TYPE_ID_KEY = "$typeId";
constexpr int UNSIGNED_KEY = -12, TEXT_KEY = -11, DATE_TIME_KEY = -9, EXTENDED_DOUBLE_KEY = -8, DOUBLE_KEY = -2,
              INT_KEY = -4, FLOAT_KEY = -3;

bool isDoubleKey(int type) { return type == DATE_TIME_KEY || type == EXTENDED_DOUBLE_KEY || type == DOUBLE_KEY; }

}  // namespace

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

void SortDescriptor::addProperty(int typeId, vorn::Text name) { propertiesByTypeId_.emplace(typeId, std::move(name)); }

vorn::Text SortDescriptor::getProperty(int typeId) const {
  if (usesSingleProperty_) return propertyName_;
  auto found = propertiesByTypeId_.find(typeId);
  return found == propertiesByTypeId_.end() ? nullptr : found->second;
}

PropertySortComparator::PropertySortComparator(const ModelVector& objects, std::shared_ptr<SortDescriptor> descriptor)
    : objects_(objects), descriptor_(std::move(descriptor)), ascending_(descriptor_->getAscending()) {
  bool byTypeId = false;
  for (const auto& member : objects_) {
    if (!member) continue;
    const vorn::Text name = descriptor_->getProperty(member->getTypeId());
    if (!name) continue;
    if (*name == TYPE_ID_KEY) {
      byTypeId = true;
      continue;
    }
    if (const auto* definition = vorn::Introspection::getPropertyDefinition(member->getTypeId(), *name)) {
      keyType_ = definition->typeId;
      break;
    }
  }
  const std::size_t n = objects_.size();
  if (keyType_ == INT_KEY && byTypeId) {
    intKeys_.reserve(n);
    for (const auto& member : objects_) intKeys_.push_back(member ? member->getTypeId() : INT32_MIN);
    return;
  }
  auto fill = [&](auto& keys, auto missing, auto read) {
    keys.reserve(n);
    for (const auto& member : objects_) {
      const vorn::AbstractProperty* property = nullptr;
      if (member)
        if (const vorn::Text name = descriptor_->getProperty(member->getTypeId()))
          property = vorn::Introspection::getProperty(*member, *name);
      keys.push_back(property != nullptr ? read(*property, missing) : missing);
    }
  };
  auto reader = [](auto tag) {
    using T = decltype(tag);
    return [](const vorn::AbstractProperty& property, T missing) {
      const auto* typed = dynamic_cast<const vorn::Property<T>*>(&property);
      return typed != nullptr ? typed->get() : missing;
    };
  };
  if (keyType_ == INT_KEY)
    fill(intKeys_, INT32_MIN, reader(int{}));
  else if (keyType_ == UNSIGNED_KEY)
    fill(unsignedKeys_, 0u, reader(unsigned{}));
  else if (keyType_ == FLOAT_KEY)
    fill(floatKeys_, MISSING_FLOAT, reader(float{}));
  else if (isDoubleKey(keyType_))
    fill(doubleKeys_, MISSING_DOUBLE, reader(double{}));
  else if (keyType_ == TEXT_KEY)
    fill(stringKeys_, vorn::Text(), reader(vorn::Text{}));
}

float PropertySortComparator::difference(unsigned a, unsigned b) const {
  if (keyType_ == INT_KEY) return static_cast<float>(std::int64_t{intKeys_[a]} - intKeys_[b]);
  if (keyType_ == UNSIGNED_KEY) return static_cast<float>(std::int64_t{unsignedKeys_[a]} - unsignedKeys_[b]);
  if (keyType_ == FLOAT_KEY) return floatKeys_[a] - floatKeys_[b];
  if (isDoubleKey(keyType_)) return static_cast<float>(doubleKeys_[a] - doubleKeys_[b]);
  if (keyType_ == TEXT_KEY) {
    const std::string_view x = stringKeys_[a] ? std::string_view(*stringKeys_[a]) : std::string_view();
    const std::string_view y = stringKeys_[b] ? std::string_view(*stringKeys_[b]) : std::string_view();
    const int order = x.compare(y);
    return order < 0 ? -1.0f : (order > 0 ? 1.0f : 0.0f);
  }
  return 0;
}

bool PropertySortComparator::compare(unsigned a, unsigned b) const {
  const float d = difference(a, b);
  if (d == 0) return false;
  return ascending_ ? d < 0 : !(d < 0);
}

}  // namespace transport
