#include "transport/model/TransportModelDatabase.h"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "transport/model/ClassTables.h"
#include "transport/model/OneTransportParser.h"
#include "transport/model/PropertyValues.h"
#include "transport/model/Schema.h"

namespace transport {

namespace detail {

std::atomic<bool> recordingFields{false};

namespace {
thread_local FieldRecorder* threadRecorder = nullptr;
}

FieldRecorder* currentFieldRecorder() { return threadRecorder; }

void setFieldRecorder(FieldRecorder* recorder) { threadRecorder = recorder; }

}  // namespace detail

namespace {

using detail::CLASS_SLOTS;
using detail::ClassFacts;
using detail::ClassSlice;
using detail::isClassSlot;
using detail::ModelAccess;
using detail::RecordedField;
using detail::slotOf;

constexpr int VERSION_SLOTS = VersionSet::HIGHEST + 1;

/// The ids that every chain holds below the library's own: the platform's base classes.
constexpr std::int32_t PLATFORM_CHAIN[] = {8, 71, 35};

/// Every server path sits below the transport path; most below its services path.
constexpr std::string_view TRANSPORT_PATH = "/QOVTarvenixTransport/velmo/";
constexpr std::string_view SERVICES_PATH = "services/";

constexpr int FIRST_ENUMERATION_TYPE_ID = -6001;
constexpr int LAST_ENUMERATION_TYPE_ID = -6022;

std::uint32_t traitsOf(const FieldType& type, bool key, bool written) {
  using namespace vorn::PropertyTrait;
  std::uint32_t traits = 0;
  if (type.weak)
    traits = WEAK_REFERENCE | MODEL;
  else if (type.model)
    traits = MODEL | OWNED_VALUE;
  else if (type.enumeration)
    traits = ENUMERATION | SCALAR_VALUE;
  else if (type.text && !key)
    traits = PRIMITIVE | SCALAR_VALUE | OWNED_VALUE;
  else
    traits = PRIMITIVE | SCALAR_VALUE;
  if (type.vector) traits |= VECTOR | VECTOR_VALUE;
  if (written) traits |= WRITTEN;
  return traits;
}

/// The step of a field that serves `version`, or -1 when the version does not know it.
int stepFor(const FieldSchema& schema, int version) {
  if (version == 0) return 0;
  int found = -1;
  for (int i = 1; i < schema.stepCount; ++i)
    if (schema.steps[i].from <= version) found = i;
  return found;
}

/// Calls `visit.template operator()<S>()` for every slice of the classes.
template <class Visit>
void forEachSlice(Visit&& visit) {
  [&]<int... S>(std::integer_sequence<int, S...>) { (visit.template operator()<S>(), ...); }
  (std::make_integer_sequence<int, detail::CLASS_SLICES>());
}

const ModelAccess* modelAccess(int typeId) {
  static const auto table = [] {
    detail::ModelAccessTable access{};
    forEachSlice([&]<int S>() { ClassSlice<S>::addAccess(access); });
    return access;
  }();
  if (!isClassSlot(typeId) || !table[slotOf(typeId)].get) return nullptr;
  return &table[slotOf(typeId)];
}

/// Every record of the schema, built once and constant afterwards. Deques keep the
/// addresses that the records hand out to each other.
class Schema {
public:
  Schema() {
    std::vector<ClassFacts> classes;
    detail::recordingFields.store(true);
    forEachSlice([&]<int S>() { ClassSlice<S>::addFacts(classes); });
    detail::recordingFields.store(false);
    // In the order of the class list, whatever the slices.
    std::sort(classes.begin(), classes.end(),
              [](const ClassFacts& a, const ClassFacts& b) { return a.typeId < b.typeId; });
    emptyDefinition_.route = &emptyRoute_;
    for (const ClassFacts& facts : classes) elementNameOf_[slotOf(facts.typeId)] = facts.schema->element;
    for (const ClassFacts& facts : classes) build(facts);
    buildElementNames(classes);
  }

  const vorn::ModelDefinition& definition(int typeId, int version) const {
    if (!isClassSlot(typeId)) return emptyDefinition_;
    const int slot = std::clamp(version, 0, VersionSet::HIGHEST);
    const vorn::ModelDefinition* found = byVersion_[slotOf(typeId)][slot];
    return found ? *found : emptyDefinition_;
  }

  std::size_t footprint(int typeId) const { return isClassSlot(typeId) ? footprints_[slotOf(typeId)] : 0; }

  std::shared_ptr<vorn::BaseModel> create(int typeId) const {
    if (!isClassSlot(typeId)) return nullptr;
    auto factory = factories_[slotOf(typeId)];
    return factory ? factory() : nullptr;
  }

  std::shared_ptr<vorn::BaseModel> create(int typeId, vorn::ModelArena& arena) const {
    if (!isClassSlot(typeId)) return nullptr;
    auto factory = arenaFactories_[slotOf(typeId)];
    return factory ? factory(arena) : nullptr;
  }

  int typeIdForElementName(std::string_view name) const {
    auto it = std::lower_bound(elementNames_.begin(), elementNames_.end(), name,
                               [](const auto& entry, std::string_view key) { return entry.first < key; });
    return it != elementNames_.end() && it->first == name ? it->second : 0;
  }

  const ClassSchema* classSchema(int typeId) const { return isClassSlot(typeId) ? schemas_[slotOf(typeId)] : nullptr; }

  bool isClass(int typeId) const { return isClassSlot(typeId) && byVersion_[slotOf(typeId)][0] != nullptr; }
  std::span<const int> classTypeIds() const { return classTypeIds_; }

private:
  void build(const ClassFacts& facts) {
    classTypeIds_.push_back(facts.typeId);
    factories_[slotOf(facts.typeId)] = facts.factory;
    arenaFactories_[slotOf(facts.typeId)] = facts.arenaFactory;
    footprints_[slotOf(facts.typeId)] = facts.footprint;
    schemas_[slotOf(facts.typeId)] = facts.schema;

    auto& chain = chains_.emplace_back();
    if (facts.parentTypeId != 0 && facts.parentTypeId != typeIdOf<TransportModel>) chain.push_back(facts.parentTypeId);
    if (facts.typeId != typeIdOf<TransportModel>) chain.push_back(typeIdOf<TransportModel>);
    chain.insert(chain.end(), std::begin(PLATFORM_CHAIN), std::end(PLATFORM_CHAIN));
    chain.push_back(facts.typeId);

    auto& rootAliases = aliasLists_.emplace_back();
    for (std::string_view alias : facts.schema->rootAliases)
      if (!alias.empty()) rootAliases.push_back({alias, facts.typeId});

    std::uint32_t flags = facts.root ? (vorn::ModelFlag::DOCUMENT_ROOT | vorn::ModelFlag::ROOT_MARK) : 0;
    for (const RecordedField& field : facts.fields)
      for (int i = 0; i < field.schema->stepCount; ++i)
        if (field.schema->steps[i].placement == ELEMENT_NAME) flags |= vorn::ModelFlag::HAS_ELEMENT_NAME_PROPERTY;

    const vorn::ServiceRoute* route = routeOf(facts.schema->route);

    // One property record per field and step, shared by the versions the step serves.
    std::vector<std::array<const vorn::PropertyDefinition*, FieldSchema::MAX_STEPS>> records(facts.fields.size());
    for (int version = 0; version <= VersionSet::HIGHEST; ++version) {
      if (!facts.schema->versions.contains(version)) continue;
      auto& list = propertyLists_.emplace_back();
      for (std::size_t index = 0; index < facts.fields.size(); ++index) {
        const int step = stepFor(*facts.fields[index].schema, version);
        if (step < 0) continue;
        auto& record = records[index][static_cast<std::size_t>(step)];
        if (!record) record = propertyRecord(facts.fields[index], static_cast<int>(index), step);
        list.push_back(record);
      }
      vorn::ModelDefinition& definition = definitions_.emplace_back();
      definition.className = facts.name;
      definition.typeId = facts.typeId;
      definition.schemaVersion = version;
      definition.modelFlags = flags;
      definition.properties = list;
      definition.rootAliases = rootAliases;
      definition.route = version > 0 && route ? route : &emptyRoute_;
      definition.elementName = facts.schema->element;
      definition.typeIdChain = chain;
      buildNameTables(definition);
      ownVersions_[slotOf(facts.typeId)][version] = &definition;
    }
    // A version without a definition of its own takes the newest older one.
    auto& served = byVersion_[slotOf(facts.typeId)];
    const vorn::ModelDefinition* newest = nullptr;
    for (int version = 0; version <= VersionSet::HIGHEST; ++version) {
      if (auto* own = ownVersions_[slotOf(facts.typeId)][version]) newest = own;
      served[version] = newest;
    }
  }

  const vorn::PropertyDefinition* propertyRecord(const RecordedField& field, int index, int stepIndex) {
    const FieldSchema& schema = *field.schema;
    const FieldStep& step = schema.steps[stepIndex];
    auto& aliases = aliasLists_.emplace_back();
    for (int i = 0; i < step.aliasCount; ++i)
      aliases.push_back(
          {step.aliases[i].name, step.aliases[i].typeId != 0 ? step.aliases[i].typeId : field.type.typeId});

    vorn::PropertyDefinition& record = properties_.emplace_back();
    record.name = schema.name;
    record.index = index;
    record.typeId = field.type.typeId;
    record.traits = traitsOf(field.type, schema.isKey, step.written);
    record.placement = step.placement != DEFAULT_PLACEMENT    ? step.placement
                       : field.type.model && !field.type.weak ? MODEL_ELEMENTS
                                                              : ATTRIBUTE;
    record.referenceKind = field.type.weak || schema.isKey ? vorn::PropertyDefinition::REFERENCE : 0;
    record.required = step.required;
    record.aliases = aliases;
    record.containerName = schema.container;
    if (record.isVector() && !record.containerName.empty()) {
      auto& items = nameTables_.emplace_back();
      addItemNames(record, items);
      record.itemNames = sortNames(items);
    }
    return &record;
  }

  static bool isModelRecord(const vorn::PropertyDefinition& property) {
    return (property.traits & vorn::PropertyTrait::MODEL) != 0 && !property.isWeakReference();
  }

  /// The names a vector's items are read under: its aliases, its own name and, for
  /// models, the element name of its class.
  void addItemNames(const vorn::PropertyDefinition& property, std::vector<vorn::NameEntry>& out) const {
    const auto role = isModelRecord(property) ? vorn::NameEntry::MODEL_ITEM : vorn::NameEntry::VALUE_ITEM;
    for (const vorn::Alias& alias : property.aliases) out.push_back({alias.name, role, &property, alias.typeId});
    out.push_back({property.name, role, &property, property.typeId});
    if (role == vorn::NameEntry::MODEL_ITEM && isClassSlot(property.typeId))
      out.push_back({elementNameOf_[slotOf(property.typeId)], role, &property, property.typeId});
  }

  /// Sorts by name; of two entries of one name the earlier (lower index) stays.
  std::span<const vorn::NameEntry> sortNames(std::vector<vorn::NameEntry>& names) const {
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    names.erase(std::unique(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.name == b.name; }),
                names.end());
    return names;
  }

  void buildNameTables(vorn::ModelDefinition& definition) {
    auto& attributes = nameTables_.emplace_back();
    auto& children = nameTables_.emplace_back();
    for (const vorn::PropertyDefinition* property : definition.properties) {
      if (!property->isWritten()) continue;  // what is never written is never read either
      auto addNames = [&](std::vector<vorn::NameEntry>& table, vorn::NameEntry::Role role) {
        table.push_back({property->name, role, property, property->typeId});
        for (const vorn::Alias& alias : property->aliases) table.push_back({alias.name, role, property, alias.typeId});
      };
      switch (property->placement) {
        case ATTRIBUTE:
          if (property->isWritten()) addNames(attributes, vorn::NameEntry::ATTRIBUTE);
          break;
        case ELEMENT:
        case MODEL_ELEMENTS:
          if (property->isVector() && !property->containerName.empty())
            children.push_back({property->containerName, vorn::NameEntry::CONTAINER, property, property->typeId});
          else if (property->isVector())
            addItemNames(*property, children);
          else
            addNames(children, isModelRecord(*property) ? vorn::NameEntry::MODEL : vorn::NameEntry::VALUE);
          break;
        case SINGLE_MODEL_ELEMENT:
          children.push_back({property->name, vorn::NameEntry::MODEL, property, property->typeId});
          break;
        default:
          break;
      }
    }
    definition.attributeNames = sortNames(attributes);
    definition.childNames = sortNames(children);
  }

  const vorn::ServiceRoute* routeOf(const RouteSchema& route) {
    if (route.base == RouteBase::None) return nullptr;
    std::string& path = strings_.emplace_back();
    if (route.base == RouteBase::Services || route.base == RouteBase::Transport) path.append(TRANSPORT_PATH);
    if (route.base == RouteBase::Services) path.append(SERVICES_PATH);
    path.append(route.path);
    return &routes_.emplace_back(vorn::ServiceRoute{static_cast<std::int32_t>(route.verb), path, route.responseTypeId});
  }

  void buildElementNames(const std::vector<ClassFacts>& classes) {
    // In ascending type id; a later class takes over a name that an earlier one had.
    std::map<std::string_view, int> names;
    for (const ClassFacts& facts : classes) {
      if (!facts.root) continue;
      bool aliased = false;
      for (std::string_view alias : facts.schema->rootAliases) {
        if (alias.empty()) continue;
        names[alias] = facts.typeId;
        aliased = true;
      }
      if (!aliased) names[facts.schema->element] = facts.typeId;
    }
    elementNames_.assign(names.begin(), names.end());
  }

  std::deque<vorn::PropertyDefinition> properties_;
  std::deque<std::vector<vorn::Alias>> aliasLists_;
  std::deque<std::vector<const vorn::PropertyDefinition*>> propertyLists_;
  std::deque<std::vector<std::int32_t>> chains_;
  std::deque<std::string> strings_;
  std::deque<vorn::ServiceRoute> routes_;
  std::deque<vorn::ModelDefinition> definitions_;
  std::deque<std::vector<vorn::NameEntry>> nameTables_;
  std::array<std::string_view, CLASS_SLOTS> elementNameOf_{};
  vorn::ServiceRoute emptyRoute_{};
  vorn::ModelDefinition emptyDefinition_{};
  std::array<std::array<const vorn::ModelDefinition*, VERSION_SLOTS>, CLASS_SLOTS> ownVersions_{};
  std::array<std::array<const vorn::ModelDefinition*, VERSION_SLOTS>, CLASS_SLOTS> byVersion_{};
  std::array<std::shared_ptr<vorn::BaseModel> (*)(), CLASS_SLOTS> factories_{};
  std::array<std::shared_ptr<vorn::BaseModel> (*)(vorn::ModelArena&), CLASS_SLOTS> arenaFactories_{};
  std::array<std::size_t, CLASS_SLOTS> footprints_{};
  std::array<const ClassSchema*, CLASS_SLOTS> schemas_{};
  std::vector<int> classTypeIds_;
  std::vector<std::pair<std::string_view, int>> elementNames_;
};

/// Built on the first lookup, in a static of its own: building constructs one prototype
/// of every class, whose constructors fetch the shared instance. Never destroyed: a
/// servicer may still build or read on its queue's thread while the process ends (a
/// quiesce ends its voucher, not its run), and a depot kept by a host's global lets its
/// queues go only after the statics made on first use.
const Schema& wholeSchema() {
  static const Schema* const instance = new Schema();
  return *instance;
}

/// The fixed answers about the size of the schema's constant data.
struct StaticSize {
  const std::type_info* type;
  std::size_t count[2];  // direct, indirect
  std::size_t itemSize[2];
};

constexpr std::size_t WHOLE_SCHEMA_BYTES = 104088;

const StaticSize* staticSizeOf(const std::type_info& type) {
  static const StaticSize sizes[] = {
      {&typeid(std::string), {448, 1}, {32, 7832}},
      {&typeid(vorn::Alias), {136, 136}, {16, 8}},
      {&typeid(vorn::PropertyDefinition), {926, 1181}, {72, 8}},
      {&typeid(vorn::ServiceRoute), {40, 0}, {24, 8}},
      {&typeid(vorn::ModelDefinition), {221, 0}, {72, 8}},
  };
  for (const StaticSize& size : sizes)
    if (*size.type == type) return &size;
  return nullptr;
}

}  // namespace

TransportModelDatabase::TransportModelDatabase() : vorn::ModelDatabase(PACKAGE_ID) {}

std::shared_ptr<TransportModelDatabase> TransportModelDatabase::getSharedInstance() {
  static const std::shared_ptr<TransportModelDatabase> instance = [] {
    struct Made final : TransportModelDatabase {};
    std::shared_ptr<TransportModelDatabase> made = std::make_shared<Made>();
    vorn::ModelDatabase::registerModelDatabase(made);
    return made;
  }();
  return instance;
}

const vorn::ModelDefinition& TransportModelDatabase::getModelDefinition(int typeId, int schemaVersion) const {
  return wholeSchema().definition(typeId, schemaVersion);
}

std::shared_ptr<vorn::BaseModel> TransportModelDatabase::createModel(int typeId) const {
  return wholeSchema().create(typeId);
}

std::shared_ptr<vorn::BaseModel> TransportModelDatabase::createModelIn(int typeId, vorn::ModelArena& arena) const {
  return wholeSchema().create(typeId, arena);
}

std::size_t TransportModelDatabase::getModelFootprint(int typeId) const { return wholeSchema().footprint(typeId); }

int TransportModelDatabase::getTypeIdForElementName(std::string_view elementName) const {
  return wholeSchema().typeIdForElementName(elementName);
}

bool TransportModelDatabase::isModelType(int typeId) const { return wholeSchema().isClass(typeId); }

bool TransportModelDatabase::isEnumeratedType(int typeId) const {
  return typeId <= FIRST_ENUMERATION_TYPE_ID && typeId >= LAST_ENUMERATION_TYPE_ID;
}

bool TransportModelDatabase::isPrimitiveType(int typeId) const {
  namespace id = PrimitiveTypeId;
  switch (typeId) {
    case id::BOOL:
    case id::DOUBLE:
    case id::FLOAT:
    case id::INT:
    case id::UNSIGNED:
    case id::EXTENDED_DOUBLE:
    case id::DATE_TIME:
    case id::TEXT:
    case id::UNSIGNED_INT:
      return true;
    default:
      return false;
  }
}

bool TransportModelDatabase::appendValueText(const vorn::AbstractProperty& property, int typeId,
                                             std::string& out) const {
  return transport::appendValueText(property, typeId, out);
}

bool TransportModelDatabase::appendElementText(const vorn::AbstractProperty& property, int typeId, std::size_t index,
                                               std::string& out) const {
  return transport::appendElementText(property, typeId, index, out);
}

std::size_t TransportModelDatabase::getElementCount(const vorn::AbstractProperty& property, int typeId) const {
  if (const ModelAccess* access = modelAccess(typeId)) return access->elements(property).size();
  return elementCount(property, typeId);
}

bool TransportModelDatabase::setValueFromText(vorn::AbstractProperty& property, int typeId,
                                              std::string_view text) const {
  return transport::setValueFromText(property, typeId, text);
}

bool TransportModelDatabase::appendElementFromText(vorn::AbstractProperty& property, int typeId,
                                                   std::string_view text) const {
  return transport::appendElementFromText(property, typeId, text);
}

bool TransportModelDatabase::setEmptyVector(vorn::AbstractProperty& property, int typeId) const {
  if (const ModelAccess* access = modelAccess(typeId)) return access->makeEmpty(property);
  return setEmptyValueVector(property, typeId);
}

std::shared_ptr<vorn::BaseModel> TransportModelDatabase::getModel(const vorn::AbstractProperty& property,
                                                                  int typeId) const {
  const ModelAccess* access = modelAccess(typeId);
  return access ? access->get(property) : nullptr;
}

const vorn::BaseModel* TransportModelDatabase::findModel(const vorn::AbstractProperty& property, int typeId) const {
  const ModelAccess* access = modelAccess(typeId);
  return access ? access->find(property) : nullptr;
}

std::vector<std::shared_ptr<vorn::BaseModel>> TransportModelDatabase::getModels(const vorn::AbstractProperty& property,
                                                                                int typeId) const {
  const ModelAccess* access = modelAccess(typeId);
  return access ? access->elements(property) : std::vector<std::shared_ptr<vorn::BaseModel>>{};
}

bool TransportModelDatabase::setModelValue(vorn::AbstractProperty& property,
                                           const std::shared_ptr<vorn::BaseModel>& model, int typeId,
                                           bool vectorElement) const {
  const ModelAccess* access = modelAccess(typeId);
  if (!access) return false;
  if (vectorElement) return access->append(property, model);
  return property.assignModel(model);
}

namespace {
template <int Version>
std::shared_ptr<vorn::Parser> createParserOf() {
  return OneTransportParser::create(Version);
}
}  // namespace

std::function<std::shared_ptr<vorn::Parser>()> TransportModelDatabase::getParserCreator(int schemaVersion) const {
  static constexpr std::shared_ptr<vorn::Parser> (*CREATORS[])() = {
      &createParserOf<0>, &createParserOf<1>, &createParserOf<2>, &createParserOf<3>, &createParserOf<4>,
      &createParserOf<5>, &createParserOf<6>, &createParserOf<7>, &createParserOf<8>};
  const bool own = schemaVersion >= 1 && schemaVersion <= HIGHEST_PARSER_VERSION;
  return CREATORS[own ? schemaVersion : 0];
}

std::span<const int> TransportModelDatabase::getClassTypeIds() const { return wholeSchema().classTypeIds(); }

const ClassSchema* TransportModelDatabase::getClassSchema(int typeId) const {
  return wholeSchema().classSchema(typeId);
}

std::size_t TransportModelDatabase::getStaticDataSize(const std::type_info& type, bool indirect, int mode) const {
  const StaticSize* size = staticSizeOf(type);
  const int which = indirect ? 1 : 0;
  switch (mode) {
    case 0:
      return size ? size->count[which] : 0;
    case 1:
      return size ? size->itemSize[which] : 0;
    case 2: {
      const std::size_t product = size ? size->count[which] * size->itemSize[which] : 0;
      if (product == 0 && type == typeid(void)) return WHOLE_SCHEMA_BYTES;
      return product;
    }
    default:
      return 0;
  }
}

}  // namespace transport
