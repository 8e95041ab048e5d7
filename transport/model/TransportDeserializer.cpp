#include "transport/model/TransportDeserializer.h"

#include "transport/model/OneTransportParser.h"

namespace transport {

TransportDeserializer::TransportDeserializer(int schemaVersion)
    : vorn::AbstractDeserializer(TransportParserLoader::create(schemaVersion), OneTransportParser::contextName) {}

std::shared_ptr<TransportDeserializer> TransportDeserializer::create(int schemaVersion) {
  struct Made final : TransportDeserializer {
    explicit Made(int version) : TransportDeserializer(version) {}
  };
  return std::make_shared<Made>(schemaVersion);
}

}  // namespace transport
