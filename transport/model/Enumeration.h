#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "transport/Export.h"
#include "vorn/text/Text.h"

/// The one implementation behind every enumeration of the library.
///
/// An enumeration is a namespace holding `enum type : std::int32_t`, numbered from 0, and
/// a specialisation of `EnumerationTable<X::type>` with one row per value in value order.
/// The namespace takes the conversions below by using-declarations, so that
/// `Activity::getStringFromValue(v)` and its siblings read as the enumeration's own.
///
/// Text forms of a value: the name (upper case), the XML form, and in some enumerations an
/// alias (the name or the XML form, as the table says, a row may give its own). Reading
/// accepts the name, the XML form, the alias and a row's further forms, folding ASCII case
/// only and trimming nothing. A number outside the table (only a cast makes one) renders as
/// value 0's name, and its XML form as that name in lower case.
///
/// Pure functions of their arguments over constant tables: any thread.

namespace transport {

/// One value of an enumeration.
struct TRANSPORT_EXPORT EnumerationRow {
  std::string_view name;
  std::string_view xml;
  /// The alias when the enumeration's rule does not give it.
  std::string_view alias = {};
  /// Further accepted inputs.
  std::string_view also[2] = {};
};

/// Which text form a value's alias is.
enum class AliasForm { None, Name, Xml };

/// Specialised per enumeration: `rows`, `typeId`, `aliasForm` and `typesProperty` (whether
/// a property of the schema has this type, which the value hooks accept).
template <class E>
struct EnumerationTable;

template <class E>
concept Enumeration = std::is_enum_v<E> && requires {
  EnumerationTable<E>::rows;
  EnumerationTable<E>::typeId;
};

/// The schema type id of an enumeration: from -6001 downward in ASCII order of the names.
template <class E>
inline constexpr int enumerationTypeId = 0;
template <Enumeration E>
inline constexpr int enumerationTypeId<E> = EnumerationTable<E>::typeId;

namespace enumeration {

TRANSPORT_EXPORT bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
TRANSPORT_EXPORT std::string asciiLowercase(std::string_view text);

template <Enumeration E>
constexpr std::span<const EnumerationRow> rows() {
  return EnumerationTable<E>::rows;
}

template <Enumeration E>
constexpr const EnumerationRow* rowOf(E value) {
  const auto index = static_cast<std::int64_t>(value);
  if (index < 0 || index >= static_cast<std::int64_t>(rows<E>().size())) return nullptr;
  return &rows<E>()[static_cast<std::size_t>(index)];
}

template <Enumeration E>
constexpr std::string_view aliasOf(const EnumerationRow& row) {
  if (!row.alias.empty()) return row.alias;
  return EnumerationTable<E>::aliasForm == AliasForm::Name ? row.name : row.xml;
}

/// The name; value 0's for a number outside the table.
template <Enumeration E>
constexpr std::string_view nameView(E value) {
  const EnumerationRow* row = rowOf(value);
  return row ? row->name : rows<E>()[0].name;
}

/// Appends the XML form, without allocating for a value of the table.
template <Enumeration E>
void appendXml(E value, std::string& out) {
  if (const EnumerationRow* row = rowOf(value)) {
    out.append(row->xml);
    return;
  }
  out.append(asciiLowercase(rows<E>()[0].name));
}

template <Enumeration E>
vorn::Text getStringFromValue(E value) {
  return vorn::makeText(nameView(value));
}

template <Enumeration E>
vorn::Text getXmlRepresentation(E value) {
  std::string text;
  appendXml(value, text);
  return vorn::makeText(std::move(text));
}

/// The alias; value 0's name (not its alias) for a number outside the table. The second
/// argument is accepted and ignored, as callers pass one.
template <Enumeration E>
  requires(EnumerationTable<E>::aliasForm != AliasForm::None)
vorn::Text getAliasFromValue(E value, int = 0) {
  const EnumerationRow* row = rowOf(value);
  return vorn::makeText(row ? aliasOf<E>(*row) : rows<E>()[0].name);
}

/// The first value, in table order, that accepts `text`; `fallback` when none does.
template <Enumeration E>
E getValueFromString(std::string_view text, E fallback) {
  const auto all = rows<E>();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const EnumerationRow& row = all[i];
    bool accepted = equalsIgnoringAsciiCase(text, row.name) || equalsIgnoringAsciiCase(text, row.xml) ||
                    equalsIgnoringAsciiCase(text, row.also[0]) || equalsIgnoringAsciiCase(text, row.also[1]);
    if constexpr (EnumerationTable<E>::aliasForm != AliasForm::None)
      accepted = accepted || equalsIgnoringAsciiCase(text, aliasOf<E>(row));
    if (accepted && !text.empty()) return static_cast<E>(i);
  }
  return fallback;
}

}  // namespace enumeration
}  // namespace transport

/// Gives an enumeration namespace its conversion functions.
#define TRANSPORT_ENUMERATION_FUNCTIONS                 \
  using ::transport::enumeration::getStringFromValue;   \
  using ::transport::enumeration::getXmlRepresentation; \
  using ::transport::enumeration::getValueFromString

#define TRANSPORT_ENUMERATION_ALIAS_FUNCTION using ::transport::enumeration::getAliasFromValue
