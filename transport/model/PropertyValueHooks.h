#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "transport/model/Enumeration.h"
#include "vorn/properties/Property.h"
#include "vorn/properties/VectorProperty.h"
#include "vorn/text/NumberConversions.h"

namespace transport::values {

/// The text conversions of one value type, as the property value hooks of
/// `PropertyValues.h` use them. Each is called with a property of that value type (of
/// one element, for a vector) and answers false, touching nothing, when the property's
/// class does not fit. An enumeration's table registers its hooks
/// (`registerEnumerationHooks`), so that the value hooks name no enumeration of their own.
struct ValueHooks {
  bool (*appendScalar)(const vorn::AbstractProperty& property, std::string& out);
  bool (*appendElement)(const vorn::AbstractProperty& property, std::size_t index, std::string& out);
  bool (*setScalar)(vorn::AbstractProperty& property, std::string_view text);
  bool (*appendFromText)(vorn::AbstractProperty& property, std::string_view text);
  std::size_t (*countElements)(const vorn::AbstractProperty& property);
  bool (*makeEmptyVector)(vorn::AbstractProperty& property);
};

inline constexpr int FLOAT_DIGITS = 7;
inline constexpr int DOUBLE_DIGITS = 16;
inline constexpr std::string_view NOT_A_NUMBER = "NaN";

template <class T>
void appendNumber(T value, std::string& out) {
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(value)) {
      out.append(NOT_A_NUMBER);
      return;
    }
  }
  char buffer[64];
  std::to_chars_result result;
  if constexpr (std::is_floating_point_v<T>) {
    const int digits = std::is_same_v<T, float> ? FLOAT_DIGITS : DOUBLE_DIGITS;
    result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    // Rounded to that many digits, the largest values pass the type's range and would
    // read back as an infinity: those take the digits that bring them back.
    T back{};
    if (std::isfinite(value) && std::abs(value) > std::numeric_limits<T>::max() / 2 &&
        std::from_chars(buffer, result.ptr, back).ec == std::errc::result_out_of_range)
      result = std::to_chars(buffer, buffer + sizeof buffer, value);
  } else {
    result = std::to_chars(buffer, buffer + sizeof buffer, value);
  }
  out.append(buffer, result.ptr);
}

template <class T>
bool appendOne(const T& value, std::string& out) {
  if constexpr (std::is_same_v<T, bool>) {
    out.append(value ? "true" : "false");
  } else if constexpr (std::is_same_v<T, vorn::Text>) {
    if (!value) return false;
    out.append(*value);
  } else if constexpr (std::is_enum_v<T>) {
    enumeration::appendXml(value, out);
  } else {
    appendNumber(value, out);
  }
  return true;
}

template <class T>
bool appendScalar(const vorn::AbstractProperty& property, std::string& out) {
  auto* typed = vorn::propertyAs<const vorn::Property<T>>(&property);
  return typed && appendOne(typed->get(), out);
}

/// The value `text` holds, read as a T; for an enumeration, `fallback` when no value
/// accepts it.
template <class T>
std::optional<T> valueFromText(std::string_view text, const T& fallback) {
  if constexpr (std::is_same_v<T, vorn::Text>) {
    (void)fallback;
    return vorn::makeText(text);
  } else if constexpr (std::is_enum_v<T>) {
    return enumeration::getValueFromString(text, fallback);
  } else {
    (void)fallback;
    return vorn::NumberConversions::parse<T>(text);
  }
}

template <class T>
bool setScalar(vorn::AbstractProperty& property, std::string_view text) {
  auto* typed = vorn::propertyAs<vorn::Property<T>>(&property);
  if (!typed) return false;
  std::optional<T> value = valueFromText(text, typed->get());
  if (!value) return false;
  typed->set(*value);
  return true;
}

/// The vector of a vector property, made empty and silent when it holds none.
template <class T>
vorn::MonitoredVector<T>& vectorOf(vorn::VectorProperty<T>& property) {
  property.makeSilentVector();
  return *property.get();
}

// Vectors of texts and enumerations are all the schema has; a packed vector of flags
// hands out no references, so flags are refused.
template <class T>
inline constexpr bool holdsVectors = !std::is_same_v<T, bool>;

template <class T>
bool appendFromText(vorn::AbstractProperty& property, std::string_view text) {
  if constexpr (holdsVectors<T>) {
    auto* typed = vorn::propertyAs<vorn::VectorProperty<T>>(&property);
    if (!typed) return false;
    std::optional<T> value = valueFromText(text, T{});
    if (!value) return false;
    typed->fill(*value);
    return true;
  } else {
    return false;
  }
}

template <class T>
std::size_t countElements(const vorn::AbstractProperty& property) {
  if constexpr (holdsVectors<T>) {
    auto* typed = vorn::propertyAs<const vorn::VectorProperty<T>>(&property);
    return typed && typed->get() ? typed->get()->size() : 0;
  } else {
    return 0;
  }
}

template <class T>
bool makeEmptyVector(vorn::AbstractProperty& property) {
  if constexpr (holdsVectors<T>) {
    auto* typed = vorn::propertyAs<vorn::VectorProperty<T>>(&property);
    if (!typed) return false;
    vectorOf(*typed);
    return true;
  } else {
    return false;
  }
}

template <class T>
bool appendElement(const vorn::AbstractProperty& property, std::size_t index, std::string& out) {
  if constexpr (holdsVectors<T>) {
    auto* typed = vorn::propertyAs<const vorn::VectorProperty<T>>(&property);
    if (!typed || !typed->get() || index >= typed->get()->size()) return false;
    return appendOne((*typed->get())[index], out);
  } else {
    return false;
  }
}

template <class T>
inline constexpr ValueHooks hooksOf{&appendScalar<T>,   &appendElement<T>, &setScalar<T>,
                                    &appendFromText<T>, &countElements<T>, &makeEmptyVector<T>};

/// Makes the enumeration of `typeId` convert through `hooks`; answers true. Called once
/// per enumeration, while the library loads; the hooks must live as long as the process.
bool registerEnumerationHooks(int typeId, const ValueHooks& hooks);

/// The hooks an enumeration registered, or null.
const ValueHooks* enumerationHooks(int typeId);

}  // namespace transport::values
