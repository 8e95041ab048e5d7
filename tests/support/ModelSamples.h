#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "transport/transport.h"

namespace testing_support {

/// Fills every property that a class writes in one schema version with a sample value:
/// texts that need escaping, numbers, flags, value 1 of enumerations, two items per
/// vector and owned models filled the same way, to a few levels. What cannot travel in
/// that version is left alone: weak references (a document resolves them against its own
/// keys), models that no document may make, and all but the first of the embedded models
/// that share one element. Returns how many values it set.
class ModelFiller {
public:
  enum class Values { SAMPLES, EDGES };
  /// `Values::EDGES` fills values at the edges of each kind instead (see `edgeText`).
  explicit ModelFiller(int schemaVersion, int depth = 2, Values values = Values::SAMPLES)
      : version_(schemaVersion), depth_(depth), edges_(values == Values::EDGES) {}

  int fill(transport::TransportModel& model) { return fillAt(model, 0); }

private:
  int fillAt(vorn::BaseModel& model, int level);
  bool fillValue(vorn::AbstractProperty& property, const vorn::PropertyDefinition& definition, int count);
  std::shared_ptr<vorn::BaseModel> makeModel(int typeId, int level);

  int version_;
  int depth_;
  bool edges_;
  int counter_ = 0;
};

/// The text of value 1 (or 0, when there is only one) of the enumeration `typeId`.
std::string sampleEnumerationText(int typeId);

}  // namespace testing_support
