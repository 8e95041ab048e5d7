#pragma once

#include <memory>

#include "kro/attributes/Attributes.h"
#include "kro/attributes/AttributesModelProperty.h"
#include "kro/attributes/StyleAttributeProperty.h"
#include "kro/roles/Role.h"
#include "linvora/model/DecisionTreeLinkType.h"
#include "vorn/events/ChangeEvents.h"
#include "vorn/events/MonitoredVector.h"
#include "vorn/properties/Property.h"
#include "vorn/properties/VectorProperty.h"
#include "vorn/style/AttributeNames.h"
#include "vorn/style/Dimension.h"

/// The property templates that the diagram models hold, compiled once for the library.
///
/// A diagram model's members are properties over the graph framework's roles and
/// attribute objects, and the model headers' inline constructors name them, so every unit
/// of the library that makes or copies a model would compile the whole of
/// `vorn::Property`, `vorn::VectorProperty` with its `MonitoredVector` and events,
/// `kro::AttributesModelProperty` and `kro::StyleAttributeProperty` for each of them. The
/// list below names them; `linvora/model/PropertyInstances.cpp` compiles them, and every
/// other unit of the library sees them declared `extern`.
///
/// Those instances are the library's own: their member functions stay out of its exported
/// interface (`linvora/exports.map`; their type information and virtual tables are
/// exported as before), and a host compiles the copies it uses, as for any template. Hence
/// only the library's units and the programs built from its objects see the declarations:
/// they define `LINVORA_OWN_INSTANCES`. A class newly held so belongs in the list; one
/// missing from it still builds, only slower.

// clang-format off
/// Held by `vorn::VectorProperty` (VECTOR), `vorn::Property` (MODEL, VALUE),
/// `kro::AttributesModelProperty` (ATTRIBUTES) or `kro::StyleAttributeProperty` (STYLE).
#define LINVORA_PROPERTY_INSTANCES(X)                                                                     \
  X(VECTOR, std::shared_ptr<kro::Role>) X(VECTOR, std::shared_ptr<kro::ClassificationRole>)                 \
  X(VECTOR, std::shared_ptr<kro::AnalysisRole>)                                                             \
  X(MODEL, std::shared_ptr<kro::Role>) X(MODEL, std::shared_ptr<kro::ClassificationRole>)                   \
  X(MODEL, std::shared_ptr<kro::AnalysisRole>)                                                              \
  X(ATTRIBUTES, std::shared_ptr<kro::FillAttributes>) X(ATTRIBUTES, std::shared_ptr<kro::LineAttributes>)   \
  X(ATTRIBUTES, std::shared_ptr<kro::TextAttributes>) X(ATTRIBUTES, std::shared_ptr<kro::ColorModel>)       \
  X(STYLE, vorn::LineStyle::type) X(STYLE, vorn::FontStyle::type) X(STYLE, vorn::FontWeight::type)         \
  X(STYLE, std::shared_ptr<const vorn::Dimension>)                                                          \
  X(VALUE, kro::DecisionTreeLinkType::type)
// clang-format on

/// The instances of one kind for one type, as declarations (`prefix` extern) or as
/// definitions (`prefix` empty). At namespace scope outside any namespace.
///
/// Only classes whose type information libLinvora exported already are listed: g++ exports
/// an explicit instance of an exported template whatever its arguments, where an implicit
/// one over a type that the library keeps to itself stays inside it. The classes beneath
/// the listed ones that stayed inside (the plain property under an attribute or a styled
/// property, the handle property under a vector property) stay implicit, as do the vectors
/// themselves and the styled values over numbers and texts, whose plain properties the
/// platform compiles: the listed instances are nearly all that uses their members.
#define LINVORA_INSTANCES_VECTOR(prefix, E)                                                   \
  prefix template class vorn::PropertyChangeEvent<std::shared_ptr<vorn::MonitoredVector<E>>>; \
  prefix template class vorn::VectorProperty<E>;
#define LINVORA_INSTANCES_MODEL(prefix, T) prefix template class vorn::Property<T>;
#define LINVORA_INSTANCES_ATTRIBUTES(prefix, T) prefix template class kro::AttributesModelProperty<T>;
#define LINVORA_INSTANCES_STYLE(prefix, T) prefix template class kro::StyleAttributeProperty<T>;
#define LINVORA_INSTANCES_VALUE(prefix, T) prefix template class vorn::Property<T>;

#define LINVORA_DECLARE_INSTANCES(kind, T) LINVORA_INSTANCES_##kind(extern, T)
#define LINVORA_DEFINE_INSTANCES(kind, T) LINVORA_INSTANCES_##kind(, T)

#ifdef LINVORA_OWN_INSTANCES
LINVORA_PROPERTY_INSTANCES(LINVORA_DECLARE_INSTANCES)
#endif
