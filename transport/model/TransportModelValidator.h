#pragma once

#include <limits>
#include <memory>
#include <vector>

#include "transport/Export.h"
#include "vorn/text/Text.h"

namespace vorn {
struct ModelDefinition;
struct PropertyDefinition;
}  // namespace vorn

namespace transport {

class TransportModel;

/// Checks that every property that the schema marks as required for one schema version
/// holds a value, in a model and in every model it owns through required properties,
/// however deep. Requests are validated before they are sent.
///
/// The walk visits required properties in definition order and owned models depth first,
/// with a stack of its own (no recursion), and skips a model that is already on the path
/// from the validated model, so a model that holds itself ends the walk instead of running
/// forever. An empty element of a required vector of models counts as one error. A
/// model's loop ends at the error that brings the count to `maxErrors`; the walk into a
/// further owned model starts only while the count does not exceed it.
///
/// Each recorded path is the validated model's class name, then the name of every owning
/// property on the way down, then the missing property's name.
///
/// One thread at a time; the models it walked stay alive until the next `validate`.
class TRANSPORT_EXPORT TransportModelValidator {
public:
  static constexpr unsigned UNLIMITED = std::numeric_limits<unsigned>::max();

  using Path = std::vector<vorn::Text>;

  static std::shared_ptr<TransportModelValidator> create(unsigned schemaVersion);

  virtual ~TransportModelValidator() = default;

  /// The number of missing values; 0 for an empty handle.
  unsigned validate(const std::shared_ptr<TransportModel>& model, unsigned maxErrors = UNLIMITED,
                    bool recordPaths = true);

  /// The paths recorded by the last `validate`, one per error, in the order found; empty
  /// when it recorded none.
  const std::vector<Path>& getErrorPaths() const { return errorPaths_; }

  explicit TransportModelValidator(unsigned schemaVersion) : schemaVersion_(schemaVersion) {}

private:
  struct Link {
    const vorn::ModelDefinition* model;
    const vorn::PropertyDefinition* property;
  };

  /// Counts one error at `property` of the model defined by `model`; true when the count
  /// reached the limit.
  bool recordError(const vorn::ModelDefinition& model, const vorn::PropertyDefinition& property);

  unsigned schemaVersion_;
  bool recordPaths_ = true;
  unsigned maxErrors_ = 0;
  unsigned errorCount_ = 0;
  std::vector<Link> pathStack_;
  std::vector<std::shared_ptr<TransportModel>> visited_;
  std::vector<Path> errorPaths_;
};

}  // namespace transport
