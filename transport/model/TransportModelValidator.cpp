/*
 * Walks a model and the models it owns through required properties, counting the values that are
 * missing. A frame on a local stack stands either for a model, with the position of its next
 * property definition, or for an owning property, with the models still to enter. `pathStack_`
 * grows and shrinks with the property frames, so it spells the way down whenever `recordError`
 * needs it. The results stay in members until the next `validate` clears them.
 */
#include "transport/model/TransportModelValidator.h"

#include <algorithm>
#include <limits>

#include "transport/model/TransportModel.h"
#include "transport/model/TransportModelDatabase.h"
#include "vorn/properties/AbstractProperty.h"

namespace transport {

std::shared_ptr<TransportModelValidator> TransportModelValidator::create(unsigned schemaVersion) {
  return std::make_shared<TransportModelValidator>(schemaVersion);
}

// The missing property goes on as a last link for the moment, so one loop names the whole way
// down. The bottom link supplies the validated model's class: `q` missing from the model under `p`
// of an `R` gives R, p, q.
bool TransportModelValidator::recordError(const vorn::ModelDefinition& model,
                                          const vorn::PropertyDefinition& property) {
  if (recordPaths_) {
    pathStack_.push_back({&model, &property});
    Path path;
    path.push_back(vorn::makeText(pathStack_.front().model->className));
    for (const Link& link : pathStack_) path.push_back(vorn::makeText(link.property->name));
    errorPaths_.push_back(std::move(path));
    pathStack_.pop_back();
  }
  ++errorCount_;
  return errorCount_ >= maxErrors_;
}

unsigned TransportModelValidator::validate(const std::shared_ptr<TransportModel>& root, unsigned maxErrors,
                                           bool recordPaths) {
  recordPaths_ = recordPaths;
  maxErrors_ = maxErrors;
  errorCount_ = 0;
  pathStack_.clear();
  visited_.clear();
  errorPaths_.clear();
  if (!root) return 0;

  const auto registry = TransportModelDatabase::getSharedInstance();
  // Clamped because a plain cast could make a large version negative, which the registry reads as
  // 0: 4294967295 would become -1 and select the cache form.
  const int version =
      static_cast<int>(std::min<unsigned>(schemaVersion_, static_cast<unsigned>(std::numeric_limits<int>::max())));

  // One frame per model being walked, and one per owning property whose models are being
  // walked; together they stand for the calls of a recursive walk.
  struct Frame {
    std::shared_ptr<TransportModel> model;  // a model's frame
    const vorn::ModelDefinition* definition = nullptr;
    std::size_t next = 0;                                 // its next property definition
    std::vector<std::shared_ptr<vorn::BaseModel>> owned;  // an owning property's frame
  };
  std::vector<Frame> stack;

  // Property frames hold no model, so they never match. Only the current path counts: a model
  // reached through two separate properties is walked both times.
  auto onPath = [&](const TransportModel* model) {
    return std::any_of(stack.begin(), stack.end(), [&](const Frame& frame) { return frame.model.get() == model; });
  };
  auto enter = [&](const std::shared_ptr<vorn::BaseModel>& held) {
    auto model = std::dynamic_pointer_cast<TransportModel>(held);
    if (!model) {
      ++errorCount_;  // an empty element of a vector of models
      return;
    }
    if (errorCount_ > maxErrors_ || onPath(model.get())) return;
    visited_.push_back(model);
    const vorn::ModelDefinition& definition = registry->getModelDefinition(model->getTypeId(), version);
    stack.push_back({std::move(model), &definition, 0, {}});
  };

  enter(root);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (!frame.model) {  // an owning property: walk its next model, or leave it
      if (frame.next < frame.owned.size()) {
        // Copied out of the frame, since `enter` may grow `stack` and so move its frames.
        auto held = frame.owned[frame.next++];
        enter(held);
      } else {
        stack.pop_back();
        pathStack_.pop_back();
      }
      continue;
    }

    const auto& definitions = frame.definition->properties;
    bool descended = false;
    while (!descended && frame.next < definitions.size()) {
      const vorn::PropertyDefinition& definition = *definitions[frame.next++];
      if (!definition.required) continue;
      const vorn::AbstractProperty* member = vorn::propertyOf(*frame.model, definition);
      if (!member) continue;
      const vorn::AbstractProperty& property = *member;
      if (!property.hasNonNullOverride()) {
        // Ends this model's loop only; its parents go on. With `maxErrors` 1, a value missing in
        // an owned model and then one in its parent return 2.
        if (recordError(*frame.definition, definition)) frame.next = definitions.size();
        continue;
      }
      const bool owned = registry->isModelType(definition.typeId) && property.isPropertyOwnerObjectType() &&
                         !definition.isWeakReference();
      if (!owned) continue;
      pathStack_.push_back({frame.definition, &definition});
      Frame walk;
      if (definition.isVector())
        walk.owned = registry->getModels(property, definition.typeId);
      else
        walk.owned.push_back(registry->getModel(property, definition.typeId));
      stack.push_back(std::move(walk));  // `frame` is not used past this point
      descended = true;
    }
    if (!descended) stack.pop_back();
  }
  return errorCount_;
}

}  // namespace transport
