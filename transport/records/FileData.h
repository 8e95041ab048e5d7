#pragma once

#include "transport/model/TransportModel.h"

namespace transport {

/// A local file whose bytes travel inline, base64-encoded, where a record holds one (an
/// attachment's `data`). Only local code names the file: no document read from a server
/// or a cache ever makes one, so no answer can choose a file that a later send uploads.
class FileData : public Model<FileData> {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "FileData"};

  FIELD(TextProperty, path);

protected:
  FileData();
  ~FileData() override;
};

}  // namespace transport
