#include "transport/protocol/ResponseReader.h"

#include "transport/model/TransportModelValidator.h"
#include "transport/protocol/StatusMapping.h"
#include "transport/protocol/TransportWarning.h"
#include "transport/protocol/messages/Response.h"

namespace transport {

ResponseReader::Result ResponseReader::read(std::string_view body, int schemaVersion, const AnswerLimits& limits) {
  Result result;
  vorn::DeserializeResult read = TransportDeserializer::create(schemaVersion, limits)->deserializeDocument(body);
  result.response = std::dynamic_pointer_cast<Response>(read.model);
  if (!result.response) return result;
  if (TransportModelValidator::create(schemaVersion)->validate(result.response) > 0)
    result.warning = TransportWarning::create(TransportWarning::INVALID_MEDIA, vorn::WarningLevel::SEVERE_FAILURE);
  const std::shared_ptr<ResponseStatus>& status = result.response->responseStatus.get();
  // Every answer states its outcome in its return code. One that states none, or none
  // that reads as a number, has said nothing of success: read as 0, it would pass for a
  // favorite added or a comment removed that the server may never have done.
  if (!status || !status->returnCode.hasNonNullOverride()) {
    result.warning = TransportWarning::create(TransportWarning::INVALID_MEDIA, vorn::WarningLevel::SEVERE_FAILURE);
    return result;
  }
  if (status->returnCode.get() == Response::RC_SUCCESS) return result;
  const vorn::Text& reason = status->reason.get();
  // A return code outside the table leaves the outcome as reading left it.
  if (auto mapped =
          StatusMapping::warningForReturnCode(status->returnCode.get(), reason ? *reason : std::string_view{}))
    result.warning = std::move(mapped);
  return result;
}

}  // namespace transport
