#include "transport/protocol/StatusMapping.h"

#include "transport/protocol/TransportWarning.h"
#include "transport/protocol/messages/Response.h"
#include "transport/records/Enumerations.h"
#include "vorn/net/HttpFailureCodes.h"

namespace transport::StatusMapping {

namespace {

namespace Failure = vorn::HttpFailureCode;

int warningTypeForReason(std::string_view reason) {
  if (reason.empty()) return TransportWarning::SERVICE_FAILURE;
  switch (FailureReasonCode::getValueFromString(reason, FailureReasonCode::UNKNOWN)) {
    case FailureReasonCode::INVALID_REQUEST:
      return TransportWarning::INVALID_ARGUMENTS;
    case FailureReasonCode::AUTHENTICATION_ERROR:
    case FailureReasonCode::UNAUTHORIZED:
      return TransportWarning::UNAUTHORIZED;
    case FailureReasonCode::UNSUPPORTED:
    case FailureReasonCode::UNSUPPORTED_TYPE:
      return TransportWarning::UNSUPPORTED_REQUEST;
    case FailureReasonCode::REPORT_ALREADY_EXISTS:
      return TransportWarning::DUPLICATE_REPORT;
    case FailureReasonCode::FOLDER_ALREADY_EXISTS:
      return TransportWarning::DUPLICATE_FOLDER;
    case FailureReasonCode::FOLDER_NOT_FOUND:
      return TransportWarning::RESOURCE_NOT_FOUND;
    default:
      return TransportWarning::SERVICE_FAILURE;
  }
}

}  // namespace

int barredAnswerCode(LogonStatus::type status) {
  switch (status) {
    case LogonStatus::BLACKLISTED:
      return Code::BLACKLISTED;
    case LogonStatus::NOT_IN_WHITELIST:
      return Code::NOT_IN_WHITELIST;
    default:
      return 0;
  }
}

int warningTypeForResponseCode(int code) {
  switch (code) {
    case 400:
      return TransportWarning::INVALID_ARGUMENTS;
    case 401:
      return TransportWarning::UNAUTHORIZED;
    case 404:
      return TransportWarning::RESOURCE_NOT_FOUND;
    case 408:
      return TransportWarning::TIMEOUT;
    case 415:
    case 501:
    case 505:
      return TransportWarning::UNSUPPORTED_REQUEST;
    case 502:
    case 503:
    case 504:
      return TransportWarning::SERVER_UNAVAILABLE;
    case Code::AUTHENTICATION_REQUIRED:
    case Code::AUTHENTICATION_CANCELLED:
      return TransportWarning::UNAUTHORIZED;
    case Failure::NOT_CONNECTED_TO_INTERNET:
    case Failure::NETWORK_CONNECTION_LOST:
      return TransportWarning::NETWORK_UNAVAILABLE;
    case Code::RESOURCE_UNAVAILABLE:
      return TransportWarning::RESOURCE_NOT_FOUND;
    case Code::NAME_LOOKUP_FAILED:
    case Failure::CANNOT_CONNECT_TO_HOST:
    case Failure::CANNOT_FIND_HOST:
      return TransportWarning::SERVER_UNAVAILABLE;
    case Failure::UNSUPPORTED_URL:
      return TransportWarning::UNSUPPORTED_REQUEST;
    case Failure::TIMED_OUT:
      return TransportWarning::TIMEOUT;
    case Failure::BAD_URL:
      return TransportWarning::INVALID_ARGUMENTS;
    case Failure::CANCELLED:
      return TransportWarning::REQUEST_CANCELLED;
    case Code::BLACKLISTED:
      return TransportWarning::BLACKLISTED;
    case Code::NOT_IN_WHITELIST:
      return TransportWarning::NOT_IN_WHITELIST;
    default:
      break;
  }
  if (code >= Code::SECURE_CONNECTION_FIRST && code <= Failure::SECURE_CONNECTION_FAILED)
    return TransportWarning::CERTIFICATE_ERROR;
  // Every other code, from 401 up as below 400 (201, 204 and 3xx included), is a failure
  // of the service.
  return TransportWarning::SERVICE_FAILURE;
}

std::shared_ptr<TransportWarning> warningForReturnCode(int returnCode, std::string_view reason) {
  switch (returnCode) {
    case Response::RC_NOTINWHITELIST:
      return TransportWarning::create(TransportWarning::NOT_IN_WHITELIST, vorn::WarningLevel::SEVERE_FAILURE);
    case Response::RC_BLACKLIST:
      return TransportWarning::create(TransportWarning::BLACKLISTED, vorn::WarningLevel::SEVERE_FAILURE);
    case Response::RC_FAILED:
      return TransportWarning::create(warningTypeForReason(reason), vorn::WarningLevel::SEVERE_FAILURE);
    case Response::RC_WARNING:
    case Response::RC_INCOMPLETE:
      return TransportWarning::create(TransportWarning::COMPLETE_WITH_WARNINGS, vorn::WarningLevel::REMARK);
    case Response::RC_NOTFOUND:
      return TransportWarning::create(TransportWarning::RESOURCE_NOT_FOUND, vorn::WarningLevel::SEVERE_FAILURE);
    default:
      return nullptr;
  }
}

}  // namespace transport::StatusMapping
