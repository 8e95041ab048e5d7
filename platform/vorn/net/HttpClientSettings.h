#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "vorn/Export.h"

namespace vorn {

/// The limits and the trust of the HTTP client, which a host may set
/// (`ResourceManager::setHttpClientSettings`). They apply to exchanges started after
/// they were set. The defaults suit a device on a mobile network.
struct VORN_EXPORT HttpClientSettings {
  /// Redirects followed for one exchange; the next one fails the exchange. Fixed.
  static constexpr int MAX_REDIRECTS = 10;
  static constexpr std::size_t DEFAULT_MAX_IN_MEMORY_ANSWER_BYTES = std::size_t{64} << 20;

  /// A file of PEM certificates to trust in place of the system's trust store, for a
  /// server with a private certificate authority. Empty: the system's store. Certificate
  /// and host-name checks are always on, whatever is trusted.
  std::string caFile;

  /// How long making the connection (TCP and TLS) may take. At least 1 ms.
  std::chrono::milliseconds connectTimeout{std::chrono::seconds(30)};

  /// How long a connected exchange may go without a byte moving either way before it is
  /// given up. At least 1 ms.
  std::chrono::milliseconds stallTimeout{std::chrono::seconds(60)};

  /// The largest answer held in memory, header lines and body together; a larger one
  /// fails the exchange instead of filling memory. The body of a direct download goes to
  /// disk and is not counted.
  std::size_t maxInMemoryAnswerBytes = DEFAULT_MAX_IN_MEMORY_ANSWER_BYTES;
};

}  // namespace vorn
