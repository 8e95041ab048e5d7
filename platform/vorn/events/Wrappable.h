#pragma once

#include "vorn/Export.h"

/// The root of every object that a host may hold through the platform layer.
///
/// Each class answers a wrapper type id, a number that names its class across the
/// library boundary. The platform's own classes answer the ids below; the libraries
/// above give their classes ids of their own (see their registries).

namespace vorn {

/// Wrapper type ids of the platform's own classes.
namespace WrapperTypeId {
inline constexpr unsigned EVENT_DISPATCHER = 1;
inline constexpr unsigned PORTABLE_EVENT = 2;
inline constexpr unsigned BASE_MODEL = 3;
inline constexpr unsigned NETWORK_DATA_EVENT = 4;
inline constexpr unsigned WARNING = 5;
}  // namespace WrapperTypeId

class VORN_EXPORT Wrappable {
public:
  virtual ~Wrappable() = default;
  virtual unsigned getWrapperTypeId() const = 0;

protected:
  Wrappable() = default;
  Wrappable(const Wrappable&) = default;
  Wrappable& operator=(const Wrappable&) = default;
};

}  // namespace vorn
