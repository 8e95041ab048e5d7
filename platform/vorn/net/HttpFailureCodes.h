#pragma once

namespace vorn {

/// The response codes with which the HTTP client reports an exchange that brought no
/// answer of the server (or none that may count). They follow a widely used numbering of
/// URL-loading errors, so that the request engine maps them to its warnings; every
/// failure of the client is exactly one of them. A real answer carries its HTTP status
/// (100 to 599) instead.
namespace HttpFailureCode {
/// Our own abort: the exchange was cancelled, or the client shut down.
inline constexpr int CANCELLED = -999;
/// The address is malformed or unfinished (no scheme or no host).
inline constexpr int BAD_URL = -1000;
/// No connection within the connect time-out, or no byte for the stall time-out.
inline constexpr int TIMED_OUT = -1001;
/// A scheme other than http or https, also as the target of a redirect, and a redirect
/// to http after a hop over https, and a 307 or 308 that would take the request's body to
/// another origin.
inline constexpr int UNSUPPORTED_URL = -1002;
/// The host name did not resolve.
inline constexpr int CANNOT_FIND_HOST = -1003;
/// The host refused the connection.
inline constexpr int CANNOT_CONNECT_TO_HOST = -1004;
/// Sending or receiving failed, the reply was empty or cut short, the answer (header
/// lines and body) was larger than the client's cap for answers held in memory, or the
/// system had no thread to spare for the client's I/O thread.
inline constexpr int NETWORK_CONNECTION_LOST = -1005;
/// More redirects than the client follows.
inline constexpr int TOO_MANY_REDIRECTS = -1007;
/// No route to the host, or the network is down.
inline constexpr int NOT_CONNECTED_TO_INTERNET = -1009;
/// The secure connection could not be made.
inline constexpr int SECURE_CONNECTION_FAILED = -1200;
/// The server's certificate is not trusted (unknown issuer, wrong host name, expired).
inline constexpr int SERVER_CERTIFICATE_UNTRUSTED = -1202;
/// The server asked for a client certificate, or refused the one it was given.
inline constexpr int CLIENT_CERTIFICATE_REJECTED = -1206;
/// The body file of the request could not be read.
inline constexpr int CANNOT_READ_BODY_FILE = -3000;
/// A direct download could not be written whole to its target.
inline constexpr int CANNOT_WRITE_DOWNLOAD = -3003;
}  // namespace HttpFailureCode

}  // namespace vorn
