/*
 * Sorts libcurl's result codes into the failure codes that an answer carries, with two switches
 * that keep no state. The outer one groups codes by cause; only a failed connect goes on to the
 * system's error number, because libcurl's code alone does not tell an unreachable network from a
 * host that refused.
 */
#include "vorn/net/TransferFailures.h"

#include <curl/curl.h>

#include <cerrno>

#include "vorn/net/HttpFailureCodes.h"

namespace vorn {

namespace {

/// A refused or unreachable connection: the host said no, or the network gave no way there.
int connectFailure(int osError) {
  switch (osError) {
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
      return HttpFailureCode::NOT_CONNECTED_TO_INTERNET;
    case ETIMEDOUT:
      return HttpFailureCode::TIMED_OUT;
    // Also taken for an error number of 0: CURLE_COULDNT_CONNECT with 0 or ECONNREFUSED gives
    // CANNOT_CONNECT_TO_HOST, with EHOSTUNREACH NOT_CONNECTED_TO_INTERNET.
    default:
      return HttpFailureCode::CANNOT_CONNECT_TO_HOST;
  }
}

}  // namespace

int mapTransferFailure(int curlCode, int osError) {
  switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_URL_MALFORMAT:
      return HttpFailureCode::BAD_URL;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return HttpFailureCode::UNSUPPORTED_URL;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
      return HttpFailureCode::CANNOT_FIND_HOST;
    case CURLE_COULDNT_CONNECT:
      return connectFailure(osError);
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailureCode::TIMED_OUT;
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpFailureCode::TOO_MANY_REDIRECTS;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return HttpFailureCode::SECURE_CONNECTION_FAILED;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return HttpFailureCode::SERVER_CERTIFICATE_UNTRUSTED;
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CLIENTCERT:
      return HttpFailureCode::CLIENT_CERTIFICATE_REJECTED;
    case CURLE_READ_ERROR:
      return HttpFailureCode::CANNOT_READ_BODY_FILE;
    // CURLE_OK would land here too and read as a lost connection, so callers must sort out success
    // first.
    default:
      return HttpFailureCode::NETWORK_CONNECTION_LOST;
  }
}

}  // namespace vorn
