#pragma once

#include "transport/Export.h"
#include "transport/model/TransportModel.h"

namespace transport {

/// A local file whose bytes travel inline, base64-encoded, where a record holds one (an
/// attachment's `data`). Only local code names the file: no document read from a server
/// or a cache ever makes one, so no answer can choose a file that a later send uploads.
class TRANSPORT_EXPORT FileData : public Model<FileData> {
public:
  /// The base64 of the file's bytes, which a holding property writes as its element's
  /// text; nothing for a path that names no readable file.
  static std::string contentAsBase64(const vorn::BaseModel& file);

  static constexpr ClassSchema schema{
      .versions{0}, .element = "FileData", .contentText = &contentAsBase64, .readable = false};

  TRANSPORT_FIELD(TextProperty, path);

protected:
  FileData();
  ~FileData() override;
};

}  // namespace transport
