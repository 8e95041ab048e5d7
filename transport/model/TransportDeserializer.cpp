#include "transport/model/TransportDeserializer.h"

#include <limits>

#include "transport/model/OneTransportParser.h"

namespace transport {

namespace {

constexpr int CACHE_VERSION = 0;

vorn::ParseOptions optionsFor(int schemaVersion, const AnswerLimits& limits) {
  // The library must read back whatever it wrote: its own files know no cap.
  if (schemaVersion == CACHE_VERSION) return {.limits = {.maxDocumentBytes = std::numeric_limits<std::size_t>::max()}};
  // An answer's texts are kept in the cache files, which cannot hold bytes that are not
  // UTF-8: read from them, a text would read back as another after a restart (a location
  // naming another report), so such an answer is refused whole.
  return {.limits = {.maxDocumentBytes = limits.maxAnswerBytes, .requireUtf8 = true},
          .budget = {.timesDocument = limits.budgetTimesAnswer, .floorBytes = limits.budgetFloorBytes}};
}

}  // namespace

TransportDeserializer::TransportDeserializer(int schemaVersion, const AnswerLimits& limits)
    : vorn::AbstractDeserializer(TransportParserLoader::create(schemaVersion), OneTransportParser::contextName,
                                 optionsFor(schemaVersion, limits)) {}

std::shared_ptr<TransportDeserializer> TransportDeserializer::create(int schemaVersion) {
  return create(schemaVersion, AnswerLimits{});
}

std::shared_ptr<TransportDeserializer> TransportDeserializer::create(int schemaVersion, const AnswerLimits& limits) {
  struct Made final : TransportDeserializer {
    Made(int version, const AnswerLimits& limits) : TransportDeserializer(version, limits) {}
  };
  return std::make_shared<Made>(schemaVersion, limits);
}

}  // namespace transport
