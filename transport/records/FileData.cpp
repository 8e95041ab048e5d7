#include "transport/records/FileData.h"

#include "vorn/system/FileOperations.h"
#include "vorn/text/TranscodingUtilities.h"

namespace transport {

std::string FileData::contentAsBase64(const vorn::BaseModel& model) {
  const auto* file = dynamic_cast<const FileData*>(&model);
  if (!file) return {};
  const vorn::Text& path = file->path.get();
  if (!path || path->empty()) return {};
  auto contents = vorn::FileOperations::current().readFile(*path);
  if (!contents) return {};
  return vorn::TranscodingUtilities::base64Encode(*contents);
}

}  // namespace transport
