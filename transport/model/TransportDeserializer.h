#pragma once

#include <memory>

#include "vorn/xml/AbstractDeserializer.h"

namespace transport {

/// Reads one document of the library into its root model: cache files in version 0 (the
/// default), server answers in their connection's version. The whole document is checked
/// before any model is made; one that is malformed, truncated, nested deeper than 512
/// elements, carries a document type declaration or has a root that names no class of the
/// library gives no model and says why. Constant once made: any thread.
class TransportDeserializer : public vorn::AbstractDeserializer {
public:
  static std::shared_ptr<TransportDeserializer> create(int schemaVersion = 0);

protected:
  explicit TransportDeserializer(int schemaVersion);
};

}  // namespace transport
