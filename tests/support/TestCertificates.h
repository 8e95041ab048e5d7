#pragma once

#include <filesystem>

namespace testsupport {

/// A certificate authority made at test time and a server certificate that it signed for
/// 127.0.0.1, 127.0.0.2 and "localhost", written as PEM files into a folder: what a test
/// needs to serve https on loopback and to make a client trust it, or not.
struct TestCertificates {
  std::filesystem::path authority;    ///< the authority's certificate, for a client's CA file
  std::filesystem::path certificate;  ///< the server's certificate
  std::filesystem::path privateKey;   ///< the server's private key

  /// Makes fresh keys and certificates in `folder`, which must exist. Throws
  /// std::runtime_error when OpenSSL refuses a step.
  static TestCertificates make(const std::filesystem::path& folder);
};

}  // namespace testsupport
