/*
 * Renders a model as text for people to read, either on one line or as an indented tree. Both
 * forms walk a class definition from the shared database, fetch each field's property from the
 * model and skip those without a non-null override. A field must then pass the cache-form test;
 * one that fails prints only a fixed marker. Plain values go through the value-text functions,
 * with texts and vector items escaped, while models are named by class. The tree keeps its own
 * stack of pending lines and models.
 */
#include "transport/model/ModelText.h"

#include <vector>

#include "transport/model/PropertyValues.h"
#include "transport/model/TransportModel.h"
#include "transport/model/TransportModelDatabase.h"
#include "vorn/properties/AbstractProperty.h"
#include "vorn/text/PrintableText.h"

namespace transport {

namespace {

constexpr int CACHE_VERSION = 0;
constexpr std::string_view SECRET = "(set)";

bool isModel(const vorn::PropertyDefinition& definition) {
  return (definition.traits & vorn::PropertyTrait::MODEL) != 0;
}

/// Whether the cache form keeps the property's value; what it does not keep is never shown.
bool isShowable(const TransportModel& model, const vorn::PropertyDefinition& definition) {
  const auto registry = TransportModelDatabase::getSharedInstance();
  // The match is by index because the caller's field may come from another version's definition. A
  // field with no counterpart here falls through to false, so it is masked rather than shown.
  for (const vorn::PropertyDefinition* cached :
       registry->getModelDefinition(model.getTypeId(), CACHE_VERSION).properties)
    if (cached->index == definition.index) return cached->isWritten() || cached->isWeakReference();
  return false;
}

void appendScalar(const vorn::AbstractProperty& property, const vorn::PropertyDefinition& definition,
                  std::string& out) {
  if (definition.typeId != PrimitiveTypeId::TEXT) {
    appendValueText(property, definition.typeId, out);
    return;
  }
  // A text comes from a server: shown with its controls spelled out, it cannot forge a
  // line of the dump or drive a terminal.
  std::string value;
  appendValueText(property, definition.typeId, value);
  out.append("\"").append(vorn::printableText(value)).append("\"");
}

void appendItem(const vorn::AbstractProperty& property, int typeId, std::size_t index, std::string& out) {
  std::string value;
  appendElementText(property, typeId, index, value);
  out.append(vorn::printableText(value));
}

std::string_view classNameOf(const vorn::BaseModel& model) {
  return TransportModelDatabase::getSharedInstance()
      ->getModelDefinition(static_cast<int>(model.getWrapperTypeId()), 0)
      .className;
}

}  // namespace

std::string describeModel(const TransportModel& model) {
  const auto registry = TransportModelDatabase::getSharedInstance();
  const vorn::ModelDefinition& definition = registry->getModelDefinition(model.getTypeId(), CACHE_VERSION);
  std::string out = "<";
  out.append(definition.className.empty() ? std::string_view("TransportModel") : definition.className);
  for (const vorn::PropertyDefinition* field : definition.properties) {
    const vorn::AbstractProperty* property = vorn::propertyOf(model, *field);
    if (!property || !property->hasNonNullOverride()) continue;
    out.append(" ").append(field->name).append("=");
    if (!isShowable(model, *field))
      out.append(SECRET);
    else if (field->isVector())
      out.append("[...]");
    else if (isModel(*field))
      out.append("<").append(registry->getModelDefinition(field->typeId, CACHE_VERSION).className).append(">");
    else
      appendScalar(*property, *field, out);
  }
  out.append(">");
  return out;
}

std::string describeModelTree(const TransportModel& root, int schemaVersion) {
  const auto registry = TransportModelDatabase::getSharedInstance();
  // A stack instead of recursion, since documents may nest deeply. An entry is a line
  // ready to print, or a model to describe at a depth.
  struct Entry {
    std::string line;
    std::shared_ptr<const TransportModel> model;
    // Null marks a finished line. Otherwise this is the model to describe, kept alive by `model`
    // for a child and by the caller for the root, whose `model` is null.
    const TransportModel* raw = nullptr;
    int depth = 0;
  };
  std::string out;
  std::vector<Entry> pending;
  pending.push_back({classNameOf(root).empty() ? "TransportModel" : std::string(classNameOf(root)), nullptr, &root, 0});
  while (!pending.empty()) {
    // Moved to a local before the pop, so that `next.model` still owns the child while its
    // properties are read and new entries are pushed.
    Entry next = std::move(pending.back());
    pending.pop_back();
    if (!next.raw) {
      out.append(next.line).append("\n");
      continue;
    }
    const TransportModel& model = *next.raw;
    // At depth 1 the header line is indented by 2 spaces and the properties by 4.
    const std::string indent(static_cast<std::size_t>(next.depth + 1) * 2, ' ');
    out.append(std::string(static_cast<std::size_t>(next.depth) * 2, ' ')).append(next.line).append("\n");
    if (next.depth >= vorn::PropertyOwner::MAX_TREE_DEPTH) {
      out.append(indent).append("...\n");
      continue;
    }
    std::vector<Entry> entries;  // this model's lines and owned models, in property order
    auto line = [&](std::string text) { entries.push_back({indent + text, nullptr, nullptr, 0}); };
    for (const vorn::PropertyDefinition* field :
         registry->getModelDefinition(model.getTypeId(), schemaVersion).properties) {
      const vorn::AbstractProperty* property = vorn::propertyOf(model, *field);
      if (!property || !property->hasNonNullOverride()) continue;
      std::string text = std::string(field->name) + ": ";
      if (!isShowable(model, *field)) {
        line(text.append(SECRET));
      } else if (field->isWeakReference()) {
        // Only the target's class is named. Weak targets are not pushed, so a reference back to an
        // owner cannot send the walk round in a loop.
        auto target = registry->getModel(*property, field->typeId);
        line(text.append("-> ").append(target ? classNameOf(*target) : std::string_view("(gone)")));
      } else if (isModel(*field)) {
        auto held = field->isVector()
                        ? registry->getModels(*property, field->typeId)
                        : std::vector<std::shared_ptr<vorn::BaseModel>>{registry->getModel(*property, field->typeId)};
        if (field->isVector()) line(text + "[" + std::to_string(held.size()) + "]");
        for (std::size_t i = 0; i < held.size(); ++i) {
          auto child = std::dynamic_pointer_cast<const TransportModel>(held[i]);
          // A null item, or one that is not a TransportModel, gets no line, yet the count above
          // includes it and later items keep their index: if the second of three is null, the
          // lines read [3], 0 and 2.
          if (!child) continue;
          std::string label = (field->isVector() ? std::to_string(i) + ": " : text) + std::string(classNameOf(*child));
          // Vector items sit two levels down because the count line takes the level between: under
          // the root, `name: [2]` is indented by 2 spaces and its items by 4.
          entries.push_back({std::move(label), child, child.get(), next.depth + (field->isVector() ? 2 : 1)});
        }
      } else if (field->isVector()) {
        const std::size_t count = registry->getElementCount(*property, field->typeId);
        text.append("[");
        for (std::size_t i = 0; i < count; ++i) {
          if (i > 0) text.append(", ");
          appendItem(*property, field->typeId, i, text);
        }
        line(text.append("]"));
      } else {
        appendScalar(*property, *field, text);
        line(std::move(text));
      }
    }
    // Pushed in reverse, since the stack pops the last entry first. Entries a, child, b go on as
    // b, child, a, so the child's whole subtree prints before b.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) pending.push_back(std::move(*it));
  }
  return out;
}

}  // namespace transport
