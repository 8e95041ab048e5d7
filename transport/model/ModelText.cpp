#include "transport/model/ModelText.h"

#include "transport/model/PropertyValues.h"
#include "transport/model/TransportModel.h"
#include "transport/model/TransportModelDatabase.h"
#include "vorn/properties/AbstractProperty.h"

namespace transport {

namespace {

constexpr int CACHE_VERSION = 0;

void appendModelValue(const TransportModelDatabase& registry, int typeId, std::string& out) {
  out.append("<").append(registry.getModelDefinition(typeId, CACHE_VERSION).className).append(">");
}

}  // namespace

std::string describeModel(const TransportModel& model) {
  const auto registry = TransportModelDatabase::getSharedInstance();
  const vorn::ModelDefinition& definition = registry->getModelDefinition(model.getTypeId(), CACHE_VERSION);
  const auto& properties = model.getProperties();
  std::string out = "<";
  out.append(definition.className.empty() ? std::string_view("TransportModel") : definition.className);
  for (const vorn::PropertyDefinition* field : definition.properties) {
    if (field->index < 0 || static_cast<std::size_t>(field->index) >= properties.size()) continue;
    const vorn::AbstractProperty& property = *properties[static_cast<std::size_t>(field->index)];
    if (!property.hasNonNullOverride()) continue;
    out.append(" ").append(field->name).append("=");
    if (!field->isWritten()) {
      out.append("(set)");
    } else if (field->isVector()) {
      out.append("[...]");
    } else if (field->traits & vorn::PropertyTrait::MODEL) {
      appendModelValue(*registry, field->typeId, out);
    } else {
      const bool quoted = field->typeId == PrimitiveTypeId::TEXT;
      if (quoted) out.append("\"");
      appendValueText(property, field->typeId, out);
      if (quoted) out.append("\"");
    }
  }
  out.append(">");
  return out;
}

}  // namespace transport
