/*
 * Fills a model with generated values by walking the property definitions of one schema version.
 * `fillAt` hands plain properties to `fillValue`, which has the registry turn a generated text
 * into a value, and gives model properties children from `makeModel`, which calls `fillAt` again
 * one level deeper. One counter runs through the whole tree, so the values depend on the order of
 * the visit.
 */
#include "support/ModelSamples.h"

#include "transport/records/Enumerations.h"
#include "vorn/properties/AbstractProperty.h"

namespace testing_support {

namespace id = transport::PrimitiveTypeId;

// The macro puts one comparison per listed enumeration into the body, so that a type id known only
// at run time picks a table of rows chosen by type; an id that matches none gives an empty text.
std::string sampleEnumerationText(int typeId) {
#define SAMPLE_ENUMERATION(Name)                                     \
  if (typeId == transport::enumerationTypeId<transport::Name::type>) \
    return std::string(transport::enumeration::rows<transport::Name::type>()[1].xml);
  TRANSPORT_ENUMERATIONS(SAMPLE_ENUMERATION)
#undef SAMPLE_ENUMERATION
  return {};
}

namespace {

/// Values at the edges of what each kind holds, alternating between two of them: texts that
/// a reader would trim or normalise, beyond ASCII; the extremes of the numbers.
std::string edgeText(int typeId, int serial) {
  // The two items of a vector get consecutive serials, so such a vector holds both edges of its
  // kind.
  const bool odd = serial % 2 != 0;
  switch (typeId) {
    case id::TEXT:
      // The literal is split before "bersicht" because a hex escape takes in every hex digit that
      // follows it, and b is one.
      return odd ? "  v" + std::to_string(serial) +
                       " \r\n]]> \xC3\x9C"
                       "bersicht \xF0\x9D\x84\x9E\t "
                 : std::string("\n");
    case id::INT:
      return odd ? "-2147483648" : "2147483647";
    case id::UNSIGNED_INT:
      return odd ? "4294967295" : "0";
    case id::BOOL:
      return odd ? "false" : "true";
    case id::FLOAT:
      return odd ? "3.4028235e38" : "1e-45";
    case id::DOUBLE:
      return odd ? "0.1" : "-5e-324";
    case id::DATE_TIME:
      return odd ? "-1.25" : "1772352000.123456";
    default:
      return sampleEnumerationText(typeId);
  }
}

std::string sampleText(int typeId, int serial) {
  switch (typeId) {
    case id::TEXT:
      return "v" + std::to_string(serial) + " <&> \"quoted\" 'single'\ttab";
    case id::INT:
      return std::to_string(serial * 7 - 3);
    case id::UNSIGNED_INT:
      return std::to_string(serial * 11);
    case id::BOOL:
      return "true";
    case id::FLOAT:
      return "2.5";
    case id::DOUBLE:
      return "0.125";
    case id::DATE_TIME:
      return "1772352000.5";
    default:
      return sampleEnumerationText(typeId);
  }
}

}  // namespace

bool ModelFiller::fillValue(vorn::AbstractProperty& property, const vorn::PropertyDefinition& definition, int count) {
  auto registry = transport::TransportModelDatabase::getSharedInstance();
  bool set = false;
  for (int i = 0; i < count; ++i) {
    const std::string text = (edges_ ? edgeText : sampleText)(definition.typeId, ++counter_);
    // The registry call stands to the left of `||`, so it runs for the second item even when the
    // first was set.
    set = (definition.isVector() ? registry->appendElementFromText(property, definition.typeId, text)
                                 : registry->setValueFromText(property, definition.typeId, text)) ||
          set;
  }
  return set;
}

std::shared_ptr<vorn::BaseModel> ModelFiller::makeModel(int typeId, int level) {
  // With a depth of 2, the root at level 0 gets children and these get children of their own; at
  // level 2 this check ends the recursion, also for classes that hold each other.
  if (level >= depth_ || typeId == transport::typeIdOf<transport::FileData>) return nullptr;
  auto model = transport::TransportModelDatabase::getSharedInstance()->createModel(typeId);
  if (model) fillAt(*model, level + 1);
  return model;
}

int ModelFiller::fillAt(vorn::BaseModel& model, int level) {
  auto registry = transport::TransportModelDatabase::getSharedInstance();
  const auto& definition = registry->getModelDefinition(static_cast<int>(model.getWrapperTypeId()), version_);
  int filled = 0;
  bool embeddedFilled = false;
  // A log request is written in a fixed form that carries its messages alone.
  const bool messagesOnly =
      model.getWrapperTypeId() == static_cast<unsigned>(transport::typeIdOf<transport::LogMessagesRequest>);
  for (const vorn::PropertyDefinition* property : definition.properties) {
    if (!property->isWritten() || property->isWeakReference()) continue;
    if (messagesOnly && property->name != "messages") continue;
    switch (property->placement) {
      case vorn::Placement::ATTRIBUTE:
      case vorn::Placement::TEXT:
      case vorn::Placement::MODEL_ELEMENTS:
      case vorn::Placement::ELEMENT:
      case vorn::Placement::SINGLE_MODEL_ELEMENT:
        break;
      default:
        continue;
    }
    vorn::AbstractProperty& member = *model.getProperties()[static_cast<std::size_t>(property->index)];
    if (!(property->traits & vorn::PropertyTrait::MODEL)) {
      // A vector of plain values counts once however many items it took, while further down each
      // child model that is set counts by itself.
      filled += fillValue(member, *property, property->isVector() ? 2 : 1) ? 1 : 0;
      continue;
    }
    if (property->placement == vorn::Placement::SINGLE_MODEL_ELEMENT && property->name != "responseStatus") {
      if (embeddedFilled) continue;  // embedded models share the element's names
      // Set before a child is made, so a first embedded model that cannot be made still keeps the
      // later ones out.
      embeddedFilled = true;
    }
    const int items = property->isVector() ? 2 : 1;
    for (int i = 0; i < items; ++i) {
      auto child = makeModel(property->typeId, level);
      if (child && registry->setModelValue(member, child, property->typeId, property->isVector())) ++filled;
    }
  }
  return filled;
}

}  // namespace testing_support
