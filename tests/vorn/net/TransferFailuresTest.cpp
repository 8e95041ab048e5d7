/*
 * Checks which failure code a libcurl result and an errno value together turn into. A single test
 * walks a table of such pairs and hands each to mapTransferFailure(), then compares the answer
 * with the code in the same row. No transfer is made, so the table can hold failures that are hard
 * to bring about.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "vorn/net/HttpFailureCodes.h"
#include "vorn/net/TransferFailures.h"

namespace {

using namespace vorn::HttpFailureCode;

// The rows that no loopback server can cause: a network without a route, a server that
// wants a client certificate; with the others, so that the table reads whole.
TEST(TransferFailures, EachLibcurlFailureMapsToOneCode) {
  struct Case {
    CURLcode result;
    // Decides the code where libcurl's result alone says too little: for CURLE_COULDNT_CONNECT,
    // ENETUNREACH, ETIMEDOUT and ECONNREFUSED give three different codes, and 0 gives the same one
    // as ECONNREFUSED.
    int osError;
    int code;
  };
  // The rows must spell out Case, because the type of a braced list in a range-for is deduced from
  // its elements, which bare braces do not allow.
  for (const auto& [result, osError, code] : {
           Case{CURLE_COULDNT_CONNECT, ENETUNREACH, NOT_CONNECTED_TO_INTERNET},
           Case{CURLE_COULDNT_CONNECT, EHOSTUNREACH, NOT_CONNECTED_TO_INTERNET},
           Case{CURLE_COULDNT_CONNECT, ENETDOWN, NOT_CONNECTED_TO_INTERNET},
           Case{CURLE_COULDNT_CONNECT, ECONNREFUSED, CANNOT_CONNECT_TO_HOST},
           Case{CURLE_COULDNT_CONNECT, 0, CANNOT_CONNECT_TO_HOST},
           Case{CURLE_COULDNT_CONNECT, ETIMEDOUT, TIMED_OUT},
           Case{CURLE_SSL_CLIENTCERT, 0, CLIENT_CERTIFICATE_REJECTED},
           Case{CURLE_SSL_CERTPROBLEM, 0, CLIENT_CERTIFICATE_REJECTED},
           Case{CURLE_PEER_FAILED_VERIFICATION, 0, SERVER_CERTIFICATE_UNTRUSTED},
           Case{CURLE_SSL_ISSUER_ERROR, 0, SERVER_CERTIFICATE_UNTRUSTED},
           Case{CURLE_SSL_PINNEDPUBKEYNOTMATCH, 0, SERVER_CERTIFICATE_UNTRUSTED},
           Case{CURLE_SSL_INVALIDCERTSTATUS, 0, SERVER_CERTIFICATE_UNTRUSTED},
           Case{CURLE_SSL_CONNECT_ERROR, 0, SECURE_CONNECTION_FAILED},
           Case{CURLE_SSL_CIPHER, 0, SECURE_CONNECTION_FAILED},
           Case{CURLE_SSL_CACERT_BADFILE, 0, SECURE_CONNECTION_FAILED},
           Case{CURLE_SSL_ENGINE_NOTFOUND, 0, SECURE_CONNECTION_FAILED},
           Case{CURLE_SSL_ENGINE_SETFAILED, 0, SECURE_CONNECTION_FAILED},
           Case{CURLE_SSL_ENGINE_INITFAILED, 0, SECURE_CONNECTION_FAILED},
           Case{CURLE_SSL_CRL_BADFILE, 0, SECURE_CONNECTION_FAILED},
           Case{CURLE_SSL_SHUTDOWN_FAILED, 0, SECURE_CONNECTION_FAILED},
           Case{CURLE_USE_SSL_FAILED, 0, SECURE_CONNECTION_FAILED},
           Case{CURLE_COULDNT_RESOLVE_HOST, 0, CANNOT_FIND_HOST},
           Case{CURLE_COULDNT_RESOLVE_PROXY, 0, CANNOT_FIND_HOST},
           Case{CURLE_OPERATION_TIMEDOUT, 0, TIMED_OUT},
           Case{CURLE_UNSUPPORTED_PROTOCOL, 0, UNSUPPORTED_URL},
           Case{CURLE_URL_MALFORMAT, 0, BAD_URL},
           Case{CURLE_TOO_MANY_REDIRECTS, 0, TOO_MANY_REDIRECTS},
           Case{CURLE_GOT_NOTHING, 0, NETWORK_CONNECTION_LOST},
           Case{CURLE_PARTIAL_FILE, 0, NETWORK_CONNECTION_LOST},
           Case{CURLE_RECV_ERROR, ECONNRESET, NETWORK_CONNECTION_LOST},
           Case{CURLE_READ_ERROR, 0, CANNOT_READ_BODY_FILE},
           Case{CURLE_OUT_OF_MEMORY, 0, NETWORK_CONNECTION_LOST},
       }) {
    // EXPECT lets the remaining rows run after a mismatch. The message has to name the result and
    // the errno, since every row fails on this same line.
    EXPECT_EQ(vorn::mapTransferFailure(result, osError), code) << curl_easy_strerror(result) << " errno " << osError;
  }
}

}  // namespace
