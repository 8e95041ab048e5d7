#pragma once

#include "transport/Export.h"
#include "vorn/properties/WeakProperty.h"

namespace transport {

/// The weak reference field of the library's records: a folder's parent, a report's
/// connection, an asset's report. See `vorn::WeakProperty`.
template <class T>
class TRANSPORT_EXPORT TransportWeakProperty final : public vorn::WeakProperty<T> {
public:
  explicit TransportWeakProperty(vorn::BaseModel* owner) : vorn::WeakProperty<T>(owner) {}
  using vorn::WeakProperty<T>::operator=;
};

}  // namespace transport
