// Feeds outside text to the library's XML reader, as a server answer or a cache file
// would arrive, in the cache form and in a wire version; what reads into a model is
// written and validated again, so that every model the reader can make is exercised.

#include <cstddef>
#include <cstdint>

#include "transport/transport.h"

namespace {

constexpr int VERSIONS[] = {0, 3, 7};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto serializer = transport::TransportSerializer::create();
  for (int version : VERSIONS) {
    auto result = transport::TransportDeserializer::create(version)->deserializeDocument(data, size);
    auto model = std::dynamic_pointer_cast<transport::TransportModel>(result.model);
    if (!model) continue;
    (void)serializer->serialize(model, version);
    (void)transport::TransportModelValidator::create(static_cast<unsigned>(version))->validate(model);
    (void)transport::describeModelTree(*model, version);
  }
  return 0;
}
