/*
 * Checks the model registry by looking up definitions by class id and version and comparing them
 * with literal ids, names and counts. The tests share one registry through schemaRegistry(). A
 * lookup goes through getModelDefinition, which returns a reference and answers an id without a
 * class with an empty definition, so the tests look at its contents and not for null. Some tests
 * walk the ids of getClassTypeIds over DEFINED_VERSIONS, others pin single classes. The totals are
 * tied to the tables, so adding a definition or a property moves the numbers in more than one
 * test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "transport/transport.h"
#include "vorn/properties/AbstractProperty.h"

namespace {

using transport::TransportModelDatabase;

// A marker for the case table only: no definition is compared with it. A case that carries it
// takes the branch that checks an empty definition.
constexpr int EMPTY = -1;  // the expected version of the empty definition
// The versions at which the walking tests ask. 4 and 6 are left out because they bring no
// definitions of their own: 50012 asked at 6 serves 5, and asked at 4 serves 0.
constexpr int DEFINED_VERSIONS[] = {0, 1, 2, 3, 5, 7};

// The function-local static holds the shared handle for the rest of the run, so the references and
// the raw definition pointers that the tests collect stay valid between calls.
TransportModelDatabase& schemaRegistry() {
  static auto shared = TransportModelDatabase::getSharedInstance();
  return *shared;
}

// One lookup and its expected outcome. PrintTo is found through the argument's type, and
// GoogleTest then prints a failing case as, for instance, 50012_asks_6 in place of its raw bytes.
struct VersionCase {
  int typeId;
  int asked;
  int served;  // EMPTY for the empty definition
  // Names the case in the test's name by the class and the version asked.
  friend void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.typeId << "_asks_" << c.asked; }
};

class VersionRule : public testing::TestWithParam<VersionCase> {};

// A class need not have a definition for the version asked; the newest one that is not newer
// stands in. 50003 has definitions for 1 and 2, so asking 1 serves 1, while asking 6 serves 2
// because nothing lies between.
TEST_P(VersionRule, ServesTheNewestDefinitionNotNewerThanAsked) {
  const auto& [typeId, asked, served] = GetParam();
  const vorn::ModelDefinition& definition = schemaRegistry().getModelDefinition(typeId, asked);
  // An id without a class still gets a complete object: type id 0, empty lists and a route that is
  // there but has an empty path. Code that follows the route of any definition relies on that
  // pointer not being null.
  if (served == EMPTY) {
    EXPECT_EQ(definition.typeId, 0);
    EXPECT_TRUE(definition.className.empty());
    EXPECT_TRUE(definition.properties.empty());
    EXPECT_TRUE(definition.typeIdChain.empty());
    // Fatal on failure, because the next line goes through the pointer.
    ASSERT_NE(definition.route, nullptr);
    EXPECT_TRUE(definition.route->path.empty());
    return;
  }
  EXPECT_EQ(definition.typeId, typeId);
  EXPECT_EQ(definition.schemaVersion, served);
}

// The cases cover an exact hit, a gap between two versions and both ends of the range. Version 9
// serves 7 and version -1 serves 0, so a version outside the range is clamped to the nearest
// definition and not refused. The EMPTY cases take ids from inside the range of classes, such as
// 50019 and 50028, as well as from outside it.
INSTANTIATE_TEST_SUITE_P(Cases, VersionRule,
                         testing::Values(VersionCase{50012, 5, 5}, VersionCase{50012, 6, 5}, VersionCase{50012, 4, 0},
                                         VersionCase{50012, 8, 7}, VersionCase{50003, 9, 7}, VersionCase{50003, -1, 0},
                                         VersionCase{50003, 1, 1}, VersionCase{50003, 6, 2}, VersionCase{50096, 4, 3},
                                         VersionCase{50096, 6, 3}, VersionCase{50096, 7, 7}, VersionCase{50096, 1, 1},
                                         VersionCase{50110, 4, 2}, VersionCase{50039, 7, 3}, VersionCase{50039, 2, 0},
                                         VersionCase{50071, 6, 0}, VersionCase{50053, 3, 0}, VersionCase{50066, 4, 1},
                                         VersionCase{50106, 7, 0}, VersionCase{50019, 7, EMPTY},
                                         VersionCase{50028, 0, EMPTY}, VersionCase{0, 0, EMPTY},
                                         VersionCase{-6001, 0, EMPTY}, VersionCase{50112, 1, EMPTY},
                                         VersionCase{50113, 0, EMPTY}));

// Walks the classes over the defined versions and checks three sources against each other: the
// definition, the model that createModel makes and the property list of that model. On the way it
// collects the addresses of definitions and properties, so that the totals at the end count
// distinct records.
TEST(Registry, EveryClassIsDescribedConsistentlyInEveryVersion) {
  // These two ids have definitions, but createModel gives null for them. The comparison below
  // works both ways: a null model for another id fails, and so does a model for one of these.
  const std::set<int> uncreatable = {50089, 50106};
  std::set<const vorn::ModelDefinition*> definitions;
  std::set<const vorn::PropertyDefinition*> properties;
  std::size_t listed = 0;
  for (int typeId : schemaRegistry().getClassTypeIds()) {
    SCOPED_TRACE(typeId);
    auto model = schemaRegistry().createModel(typeId);
    EXPECT_EQ(model == nullptr, uncreatable.count(typeId) == 1);
    if (model) {
      // The model made for 50017 reports 50106 as its wrapper type, so the id passed to
      // createModel cannot in general be read back from the model.
      EXPECT_EQ(model->getWrapperTypeId(), typeId == 50017 ? 50106u : static_cast<unsigned>(typeId));
    }
    EXPECT_TRUE(schemaRegistry().isModelType(typeId));

    for (int version : DEFINED_VERSIONS) {
      const vorn::ModelDefinition& definition = schemaRegistry().getModelDefinition(typeId, version);
      // Both assertions are fatal: an empty definition has an empty id chain, and calling back()
      // on it would be undefined.
      ASSERT_EQ(definition.typeId, typeId);
      ASSERT_FALSE(definition.className.empty());
      EXPECT_EQ(definition.typeIdChain.back(), typeId);
      EXPECT_EQ(definition.elementName, schemaRegistry().getModelDefinition(typeId, 0).elementName);
      // An older definition that stands in for this version was counted at its own version. For
      // 50012, asking 1, 2 or 3 gives the definition of version 0 again; without this line its
      // properties would be added to the total four times.
      if (definition.schemaVersion != version) continue;
      definitions.insert(&definition);
      listed += definition.properties.size();
      // Starts below zero so that a first index of 0 passes the strict comparison. Indexes may
      // leave gaps, but they may neither repeat nor fall.
      int previousIndex = -1;
      for (const vorn::PropertyDefinition* property : definition.properties) {
        SCOPED_TRACE(std::string(property->name));
        properties.insert(property);
        EXPECT_GT(property->index, previousIndex);  // the order of writing
        previousIndex = property->index;
        // Without a model there are no members to compare with; the definition itself has been
        // checked by now.
        if (!model) continue;
        // The index is the position of the member in the model's property list. The fatal bounds
        // check has to come before the subscript on the next line.
        ASSERT_LT(static_cast<std::size_t>(property->index), model->getProperties().size());
        const vorn::AbstractProperty& member = *model->getProperties()[static_cast<std::size_t>(property->index)];
        EXPECT_EQ(member.getKind() == vorn::PropertyType::VECTOR, property->isVector());
        EXPECT_EQ(member.isPropertyOwnerObjectType(), (property->traits & vorn::PropertyTrait::MODEL) != 0);
      }
    }
  }
  // The tables of the protocol hold these many records; records are shared between the
  // versions of a class where a property is unchanged.
  EXPECT_EQ(definitions.size(), 221u);
  // Distinct property records, fewer than the entries listed below: 1181 - 926 = 255 entries reuse
  // a record that another definition lists too.
  EXPECT_EQ(properties.size(), 926u);
  EXPECT_EQ(listed, 1181u);
  EXPECT_EQ(schemaRegistry().getClassTypeIds().size(), 94u);
}

// Gathers the trait values in use and compares them with the expected set as a whole, so the test
// fails on a new combination and also when a known one is no longer used.
TEST(Registry, TraitsFollowOneCompositionRule) {
  const std::set<std::uint32_t> occurring = {0x410, 0x510, 0xC10, 0xD10, 0x520, 0x5A1,
                                             0x940, 0x9C1, 0x8C1, 0x044, 0x144, 0xD91};
  std::set<std::uint32_t> seen;
  for (int typeId : schemaRegistry().getClassTypeIds())
    for (int version : DEFINED_VERSIONS)
      for (const vorn::PropertyDefinition* property : schemaRegistry().getModelDefinition(typeId, version).properties) {
        seen.insert(property->traits);
        // The comparison holds in both directions: reference kind 2 occurs on weak references and
        // on the property named "uuid", and neither may carry another kind.
        EXPECT_EQ(property->referenceKind == 2, property->isWeakReference() || property->name == "uuid")
            << property->name;
        if (property->isKey()) {
          // Masks out the WRITTEN bit first, so two keys may differ in whether they are written
          // but in no other trait.
          EXPECT_EQ(property->traits & ~vorn::PropertyTrait::WRITTEN, 0x410u) << "a key is a plain string";
        }
      }
  EXPECT_EQ(seen, occurring);
}

// The ids are gaps inside the range of classes, the neighbours just outside it (49999 and 50114),
// zero and negative numbers. The three ways of asking have to agree: no model, an empty definition
// and no model type.
TEST(Registry, HolesAndOtherIdsCreateNothing) {
  for (int typeId :
       {50019, 50069, 50086, 50100, 50103, 50105, 50020, 50031, 50107, 50112, 0, -1, -6001, 49999, 50114}) {
    EXPECT_EQ(schemaRegistry().createModel(typeId), nullptr) << typeId;
    EXPECT_EQ(schemaRegistry().getModelDefinition(typeId, 0).typeId, 0) << typeId;
    EXPECT_FALSE(schemaRegistry().isModelType(typeId)) << typeId;
  }
  // The cast proves the class that was made; the wrapper type id could not, since it is 50106 for
  // this model.
  auto collection = std::dynamic_pointer_cast<transport::Collection>(schemaRegistry().createModel(50017));
  ASSERT_NE(collection, nullptr);
  EXPECT_TRUE(collection->getObjects().empty());
}

// A chain ends with the id of its own class, and that is the only fixed place. 50106 stands last
// in its own chain but ahead of 8, 71 and 35 in the chain of 50077, so code that wants the class
// itself must take the last entry.
TEST(Registry, ModelDefinitionsCarryFlagsChainsAndAliases) {
  const auto& report = schemaRegistry().getModelDefinition(50077, 0);
  EXPECT_THAT(std::vector<int>(report.typeIdChain.begin(), report.typeIdChain.end()),
              testing::ElementsAre(50008, 50106, 8, 71, 35, 50077));
  const auto& base = schemaRegistry().getModelDefinition(50106, 0);
  EXPECT_THAT(std::vector<int>(base.typeIdChain.begin(), base.typeIdChain.end()),
              testing::ElementsAre(8, 71, 35, 50106));
  EXPECT_EQ(schemaRegistry().getModelDefinition(50090, 1).modelFlags, 7u);  // Response
  EXPECT_EQ(schemaRegistry().getModelDefinition(50021, 1).modelFlags, 2u);  // Comment
  EXPECT_EQ(schemaRegistry().getModelDefinition(50033, 0).modelFlags, 5u);  // DepotData
  EXPECT_EQ(schemaRegistry().getModelDefinition(50077, 0).modelFlags, 0u);  // Report

  const auto& embedded = schemaRegistry().getModelDefinition(50098, 1);
  // Fatal, since the lines below read the third alias.
  ASSERT_EQ(embedded.rootAliases.size(), 3u);
  EXPECT_EQ(embedded.rootAliases[2].name, "logonResponse");
  EXPECT_EQ(embedded.rootAliases[2].typeId, 50098);

  const auto& cacheRoot = schemaRegistry().getModelDefinition(50011, 0);
  // Taken by its place in the definition's list, which is not the same number as property->index.
  const vorn::PropertyDefinition& pending = *cacheRoot.properties[1];
  EXPECT_EQ(pending.containerName, "pendingRequests");
  ASSERT_EQ(pending.aliases.size(), 1u);
  // The property's declared type is 50089, for which createModel gives null, so a reader needs the
  // type of the alias, here 50065, to make the item.
  EXPECT_EQ(pending.aliases[0].typeId, 50065);  // the alias's type picks the class
  EXPECT_EQ(pending.typeId, 50089);
}

TEST(Registry, PropertyDescriptionsChangeOnlyWhereTheVersionSaysSo) {
  // Returns null when the version does not list the name. Absence is checked by comparing with
  // null; the other checks dereference the result at once, so a property missing there ends the
  // run instead of failing one check.
  auto find = [](int typeId, int version, std::string_view name) -> const vorn::PropertyDefinition* {
    for (const auto* property : schemaRegistry().getModelDefinition(typeId, version).properties)
      if (property->name == name) return property;
    return nullptr;
  };
  // ReportMetadata.modifiedBy: "author" in versions 1 and 2, its own name from 3.
  EXPECT_EQ(find(50085, 1, "modifiedBy")->writtenName(), "author");
  // Compares addresses: versions 1 and 2 share one record, so an edit meant for one of them
  // changes both.
  EXPECT_EQ(find(50085, 2, "modifiedBy"), find(50085, 1, "modifiedBy"));
  EXPECT_EQ(find(50085, 3, "modifiedBy")->writtenName(), "modifiedBy");
  EXPECT_EQ(find(50085, 0, "location")->placement, transport::ATTRIBUTE);
  EXPECT_EQ(find(50085, 1, "location")->writtenName(), "storageLocation");
  EXPECT_EQ(find(50085, 1, "lastModifiedDatetime"), nullptr);
  // LogonRequest: userid and password required in version 1 only; the password is never cached.
  EXPECT_TRUE(find(50067, 1, "userId")->required);
  EXPECT_FALSE(find(50067, 2, "userId")->required);
  EXPECT_FALSE(find(50067, 0, "password")->isWritten());
  EXPECT_TRUE(find(50067, 7, "password")->isWritten());
  EXPECT_EQ(find(50067, 1, "asGuest"), nullptr);
  EXPECT_EQ(find(50067, 7, "locale"), nullptr);
  // Request's own properties: attributes in the cache form, never written on the wire.
  EXPECT_TRUE(find(50061, 0, "directDownloadPath")->isWritten());
  EXPECT_FALSE(find(50061, 1, "directDownloadPath")->isWritten());
  EXPECT_EQ(find(50061, 1, "acceptType"), nullptr);
  EXPECT_EQ(find(50061, 7, "acceptType")->writtenName(), "Accept");
  // A location of FindAndRemoveFromFavoritesRequest is a text in every version.
  EXPECT_EQ(find(50045, 7, "location")->typeId, transport::PrimitiveTypeId::TEXT);
  // Connection's secrets are not written in the cache form.
  EXPECT_FALSE(find(50027, 0, "password")->isWritten());
  EXPECT_FALSE(find(50027, 0, "sessionToken")->isWritten());
  // UserInfo capabilities: items "capability" of text form, in "capabilities".
  const auto* capabilities = find(50110, 1, "capabilities");
  EXPECT_EQ(capabilities->containerName, "capabilities");
  EXPECT_EQ(capabilities->aliases[0].typeId, transport::PrimitiveTypeId::TEXT);
  EXPECT_TRUE(capabilities->required);
  EXPECT_FALSE(find(50110, 0, "capabilities")->required);
}

// An unknown name gives 0. The match is exact in case and spacing: "logonResponse" finds 50098,
// while "logonresponse" and the same name with a trailing blank find nothing. Several names may
// lead to one class, as "commentTree" and "commentTreeProxy" both do to 50026.
TEST(Registry, ElementNamesRoundTripToTheirClasses) {
  struct Name {
    std::string_view name;
    int typeId;
  };
  for (auto [name, typeId] : std::vector<Name>{{"addCommentRequest", 50039},
                                               {"AddCommentRequest", 0},
                                               {"EditCommentRequest", 0},
                                               {"commentTreeProxy", 50026},
                                               {"commentTree", 50026},
                                               {"logonResponse", 50098},
                                               {"", 0},
                                               {"Collection", 0},
                                               {"Report", 0},
                                               {"ServerConfig", 0},
                                               {"Request", 50089},
                                               {"CacheRoot", 50011},
                                               {"DepotData", 50033},
                                               {"report", 50087},
                                               {"reportCheckRequests", 50013},
                                               {"ResponseStatus", 50091},
                                               {"commonResponse", 50090},
                                               {"logonresponse", 0},
                                               {"logonResponse ", 0}})
    EXPECT_EQ(schemaRegistry().getTypeIdForElementName(name), typeId) << name;

  // Every root's names lead back to it, save the one name that a later class took over.
  std::set<std::string_view> names;
  for (int typeId : schemaRegistry().getClassTypeIds()) {
    const auto& definition = schemaRegistry().getModelDefinition(typeId, 0);
    if ((definition.modelFlags & vorn::ModelFlag::DOCUMENT_ROOT) == 0) continue;
    std::vector<std::string_view> own;
    for (const auto& alias : definition.rootAliases) own.push_back(alias.name);
    // A root without aliases is known by its element name alone.
    if (own.empty()) own.push_back(definition.elementName);
    for (std::string_view name : own) {
      names.insert(name);
      const int found = schemaRegistry().getTypeIdForElementName(name);
      // Two classes claim "addCommentRequest" and the lookup answers 50039 for both, so the way
      // back from the other class is allowed to miss for this one name.
      EXPECT_TRUE(found == typeId || (name == "addCommentRequest" && found == 50039)) << name;
    }
  }
  // Distinct names: the shared one is inserted twice and counted once.
  EXPECT_EQ(names.size(), 65u);
}

// The totals 1181 and 221 are the same as those counted by walking the classes in
// EveryClassIsDescribedConsistentlyInEveryVersion, so the two tests have to be changed together. A
// type that the tables do not hold, such as int, gives 0.
TEST(Registry, StaticDataSizesAreTheTablesConstants) {
  EXPECT_EQ(schemaRegistry().getStaticDataSize(typeid(void), false, 2), 104088u);
  EXPECT_EQ(schemaRegistry().getStaticDataSize(typeid(std::string), false, 2), 14336u);
  EXPECT_EQ(schemaRegistry().getStaticDataSize(typeid(vorn::PropertyDefinition), true, 0), 1181u);
  EXPECT_EQ(schemaRegistry().getStaticDataSize(typeid(vorn::ModelDefinition), false, 0), 221u);
  EXPECT_EQ(schemaRegistry().getStaticDataSize(typeid(int), false, 0), 0u);
  EXPECT_EQ(schemaRegistry().getStaticDataSize(typeid(vorn::Alias), false, 3), 0u);
}

// Primitive ids are not one unbroken range: -1 and -12 belong to it, -5 and -10 between them do
// not. The enumerated ids are probed at -6001, at -6022 and at -6023, the first that is no longer
// one.
TEST(Registry, TypeKindsByTypeId) {
  EXPECT_TRUE(schemaRegistry().isPrimitiveType(-1));
  EXPECT_TRUE(schemaRegistry().isPrimitiveType(-12));
  EXPECT_FALSE(schemaRegistry().isPrimitiveType(-5));
  EXPECT_FALSE(schemaRegistry().isPrimitiveType(-10));
  EXPECT_TRUE(schemaRegistry().isEnumeratedType(-6001));
  EXPECT_TRUE(schemaRegistry().isEnumeratedType(-6022));
  EXPECT_FALSE(schemaRegistry().isEnumeratedType(-6023));
  EXPECT_FALSE(schemaRegistry().isModelType(50031));
}

}  // namespace
