#pragma once

#include "transport/Export.h"
#include "transport/model/TransportModel.h"

namespace transport {

/// The local path of a file that a request downloaded straight to disk; the managers
/// fulfil their vouchers with one.
class TRANSPORT_EXPORT FileLocation : public Model<FileLocation> {
public:
  static constexpr ClassSchema schema{.versions{0, 1}, .element = "FileLocation", .root = true};

  TRANSPORT_FIELD(TextProperty, path, .wire(1, ATTRIBUTE).required());

protected:
  FileLocation();
  ~FileLocation() override;
};

}  // namespace transport
