/*
 * Pins down the HTTP routes of the request classes, looked up in the shared registry by class id
 * and schema version. The parameterized test flattens one definition into a line of text and
 * compares it with a table row, so a change in verb, path, response id or property placement shows
 * up as a text difference. The second test walks the registered classes through versions 1 to 7
 * and counts distinct route objects by kind of path. It catches a route added or dropped without a
 * matching row in the table.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "transport/transport.h"

namespace {

using transport::TransportModelDatabase;

/// One line per definition: verb, full path, response id, then the properties placed as
/// headers, query parameters, path placeholders and body, by the names they travel under
/// ("!" marks a required one). "XML" is a body made of the request's own XML.
std::string routeOf(int typeId, int version) {
  // Indexed by the route's verb, so the order must follow the numeric values of that enumeration.
  // GET stands at 0, and it is also what the rows with an empty path print.
  static constexpr const char* VERBS[] = {"GET", "POST", "PUT", "DELETE"};
  const vorn::ModelDefinition& definition =
      TransportModelDatabase::getSharedInstance()->getModelDefinition(typeId, version);
  std::string headers, query, path, body;
  bool xml = false;
  // Appends in the order in which the definition lists its properties, so that order is part of
  // the expected text. A required location followed by an optional targetLocation gives
  // "location!,targetLocation".
  auto add = [](std::string& list, const vorn::PropertyDefinition& property, bool byOwnName = false) {
    if (!list.empty()) list += ",";
    list += byOwnName ? property.name : property.writtenName();
    if (property.required) list += "!";
  };
  for (const vorn::PropertyDefinition* property : definition.properties) {
    // Sorts each property into one of four lists by where it travels. Whatever has another
    // placement can only count towards an XML body.
    switch (property->placement) {
      case transport::HTTP_HEADER:
        add(headers, *property);
        break;
      case transport::QUERY_PARAMETER:
        add(query, *property);
        break;
      case transport::PATH_PLACEHOLDER:
        // Uses the property's own name, which is how the path refers to it: "logoff/:token" goes
        // with "P token!".
        add(path, *property, true);
        break;
      case transport::REQUEST_BODY:
        add(body, *property, true);
        break;
      default:
        // Once set, the flag stays set: one written property among the rest is enough for an XML
        // body.
        xml = xml || property->isWritten();
    }
  }
  // A property placed as the body takes precedence over XML, so version 7 of 50071 shows
  // "printSetup!". With neither, the list stays empty.
  if (body.empty() && xml) body = "XML";
  // The route is dereferenced without a test for null, so a definition looked up here must have
  // one. Definitions without a route of their own point to a common one.
  const vorn::ServiceRoute& route = *definition.route;
  // An empty list still leaves its surrounding spaces, so "H  |" has two and a line without a body
  // ends in "B " with one. The table rows must keep these spaces exactly.
  return std::string(VERBS[route.verb]) + " " + std::string(route.path) + " -> " +
         std::to_string(route.responseTypeId) + " | H " + headers + " | Q " + query + " | P " + path + " | B " + body;
}

// The version is the one asked for, and the definition found may belong to a different one. A
// class can change its route between versions: 50012 has none at 4 and becomes "POST" to
// checkDevice at 5.
struct RouteCase {
  int typeId;
  int version;
  std::string route;
  // Names the case in the test's name by the request's class and schema version.
  friend void PrintTo(const RouteCase& c, std::ostream* out) { *out << c.typeId << "_v" << c.version; }
};

// Adds nothing of its own; TEST_P needs a fixture class that carries the parameter type.
class Routes : public testing::TestWithParam<RouteCase> {};

// Compares the whole line, so reordering two query parameters or making an optional one required
// fails the row, just as a wrong path does.
TEST_P(Routes, AreWhatTheServerExpects) {
  const RouteCase& expected = GetParam();
  EXPECT_EQ(routeOf(expected.typeId, expected.version), expected.route);
}

// Macros rather than constants, because the compiler joins adjacent string literals: "PUT "
// SERVICES "addComment" becomes one literal. The counting test below uses them as prefixes too.
#define SERVICES "/QOVTarvenixTransport/velmo/services/"
#define TRANSPORT "/QOVTarvenixTransport/velmo/"

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    EveryRequest, Routes,
    testing::Values(
        RouteCase{50003, 1, "PUT " SERVICES "addComment -> 50099 | H  | Q  | P  | B XML"},
        RouteCase{50003, 7, "PUT " SERVICES "addComment -> 50099 | H Accept | Q  | P  | B XML"},
        RouteCase{50039, 7, "PUT " SERVICES "editComment -> 50099 | H  | Q  | P  | B XML"},
        RouteCase{50073, 3, "DELETE " SERVICES "removeComment -> 50090 | H  | Q id! | P  | B "},
        RouteCase{50073, 7, "DELETE " SERVICES "removeComment -> 50090 | H Accept | Q id! | P  | B "},
        RouteCase{50054, 1, "PUT " SERVICES "getComments -> 50099 | H  | Q GUID!,DUID | P  | B "},
        RouteCase{50054, 2, "PUT " SERVICES "getComments -> 50099 | H  | Q GUID,DUID!,location | P  | B "},
        RouteCase{50054, 7, "PUT " SERVICES "getComments -> 50099 | H Accept | Q GUID,DUID!,location | P  | B "},
        RouteCase{50005, 1, "PUT " SERVICES "addToFavorites -> 50090 | H  | Q location!,targetLocation | P  | B "},
        RouteCase{50004, 7,
                  "PUT " SERVICES
                  "addToFavoritesBefore -> 50090 | H Accept | Q location!,targetLocation,favoriteLocation | P  | B "},
        RouteCase{50074, 7,
                  "DELETE " SERVICES "removeFromFavorites -> 50090 | H Accept | Q location!,targetLocation | P  | B "},
        RouteCase{50045, 1, "DELETE " SERVICES "findAndRemoveFromFavorites -> 50090 | H  | Q location! | P  | B "},
        RouteCase{50045, 7,
                  "DELETE " SERVICES "findAndRemoveFromFavorites -> 50090 | H Accept | Q location! | P  | B "},
        RouteCase{50015, 1, "DELETE " SERVICES "clearFavorites -> 50090 | H  | Q location! | P  | B "},
        RouteCase{50029, 7, "PUT " SERVICES "createFavoritesGroup -> 50090 | H Accept | Q name,location! | P  | B "},
        RouteCase{50030, 1, "DELETE " SERVICES "deleteFavoritesGroup -> 50090 | H  | Q location! | P  | B "},
        RouteCase{50076, 1, "PUT " SERVICES "renameFavoritesGroup -> 50090 | H  | Q name,location! | P  | B "},
        RouteCase{50057, 1, "GET " SERVICES "getFavorites -> 50048 | H  | Q location | P  | B "},
        RouteCase{50058, 1, "GET " SERVICES "getFlatListOfFavorites -> 50111 | H  | Q  | P  | B "},
        RouteCase{50058, 7, "GET " SERVICES "getFlatListOfFavorites -> 50111 | H Accept | Q location | P  | B "},
        RouteCase{50006, 1, "PUT " SERVICES "addToHistory -> 50090 | H  | Q location! | P  | B "},
        RouteCase{50075, 7, "DELETE " SERVICES "removeFromHistory -> 50090 | H Accept | Q location! | P  | B "},
        RouteCase{50016, 1, "DELETE " SERVICES "clearHistory -> 50090 | H  | Q  | P  | B "},
        RouteCase{50060, 7, "GET " SERVICES "getHistory -> 50111 | H Accept | Q  | P  | B "},
        RouteCase{50053, 7, "GET " SERVICES "getCollections -> 50048 | H Accept | Q  | P  | B "},
        RouteCase{50053, 3, "GET  -> 0 | H  | Q  | P  | B XML"},
        RouteCase{50059, 1, "GET " SERVICES "getFolderContent -> 50048 | H  | Q location! | P  | B "},
        RouteCase{50094, 2,
                  "GET " SERVICES "search -> 50111 | H  | Q query!,num!,filter,modRangeStart,modRangeEnd | P  | B "},
        RouteCase{50067, 1, "POST " TRANSPORT "logon -> 50098 | H  | Q  | P  | B XML"},
        RouteCase{50067, 7, "POST " TRANSPORT "logon -> 50098 | H Accept | Q  | P  | B XML"},
        RouteCase{50066, 8, "DELETE " SERVICES "logoff/:token -> 50090 | H Accept | Q  | P token! | B "},
        RouteCase{50066, 4, "DELETE " SERVICES "logoff/:token -> 50090 | H  | Q  | P token! | B "},
        RouteCase{50097, 1, "GET " TRANSPORT "getServerConfig -> 50098 | H  | Q  | P  | B "},
        RouteCase{50109, 7, "GET " SERVICES "getUserCapabilities -> 50098 | H Accept | Q  | P  | B "},
        RouteCase{50012, 5, "POST " TRANSPORT "checkDevice -> 50090 | H  | Q device! | P  | B "},
        RouteCase{50012, 7, "POST " TRANSPORT "checkDevice -> 50090 | H Accept | Q device! | P  | B "},
        RouteCase{50065, 2, "POST " SERVICES "logMessages -> 50090 | H  | Q  | P  | B XML"},
        RouteCase{50043, 1, "GET :url -> 50044 | H  | Q  | P url! | B "},
        RouteCase{50043, 7, "GET :url -> 50044 | H Accept | Q  | P url! | B "},
        RouteCase{50061, 1, "GET " SERVICES "getReport -> 50099 | H  | Q location! | P  | B "},
        RouteCase{50061, 7, "GET " SERVICES "getReport -> 50099 | H Accept | Q location,reposKey | P  | B "},
        RouteCase{50051, 1,
                  "POST " SERVICES "generateReport -> 50099 | H  | Q bypassCache!,dataLevel!,location!,type | P  | B "},
        RouteCase{
            50051, 3,
            "POST " SERVICES
            "generateReport -> 50099 | H TVX-Debug | Q bypassCache!,dataLevel!,location!,type,timeout! | P  | B "},
        RouteCase{50051, 7,
                  "POST " SERVICES "generateReport -> 50099 | H Accept,TVX-Debug | Q "
                                   "bypassCache!,dataLevel!,location!,type,timeout!,reportElements,"
                                   "useHighContrastReportStyle | P  | B reportState"},
        RouteCase{50014, 3, "GET " SERVICES "checkReportGeneration/:token -> 50099 | H  | Q timeout | P token! | B "},
        RouteCase{50071, 7,
                  "POST " SERVICES
                  "printReport -> 50099 | H Accept,TVX-Debug | Q cacheKey!,filename | P  | B printSetup!"},
        RouteCase{50062, 2, "GET " SERVICES "getSharedUrl -> 50099 | H  | Q location!,section | P  | B "},
        RouteCase{50052, 3, "GET " SERVICES "getAlertableItems -> 50111 | H  | Q location! | P  | B "},
        RouteCase{50056, 7, "GET " SERVICES "getDuidLabels -> 50111 | H Accept | Q location! | P  | B "},
        RouteCase{50013, 1, "POST " SERVICES "checkForReportUpdates -> 50088 | H  | Q  | P  | B XML"},
        RouteCase{50101, 3, "POST " SERVICES "subscribe -> 50090 | H  | Q location!,name! | P  | B "},
        RouteCase{50108, 7, "DELETE " SERVICES "unsubscribe -> 50090 | H Accept | Q location!,name! | P  | B "},
        RouteCase{50055, 1, "GET  -> 0 | H  | Q  | P url! | B body!"},
        RouteCase{50055, 7, "GET  -> 0 | H Accept | Q  | P url! | B body!"},
        RouteCase{50092, 3, "GET  -> 0 | H  | Q name!,location!,description,overwrite | P  | B reportXml!"},
        RouteCase{50092, 7, "GET  -> 0 | H Accept | Q name!,location!,description,overwrite | P  | B reportXml!"},
        // Below a request's first wire version its cache form serves, without a route.
        RouteCase{50012, 4, "GET  -> 0 | H  | Q  | P  | B XML"},
        RouteCase{50071, 6, "GET  -> 0 | H  | Q  | P  | B XML"}));
// clang-format on

TEST(Routes, FortyRoutesOfWhichTwoLeadNowhere) {
  auto registry = TransportModelDatabase::getSharedInstance();
  // Id 0 at version 0 supplies the route that definitions without their own share. It is
  // recognized by its address, since its contents could equal those of a route that a class does
  // own.
  const vorn::ServiceRoute* shared = registry->getModelDefinition(0, 0).route;
  // Holds addresses, not contents: a route object used by several versions of a class counts once,
  // while two separate objects with equal contents would count twice.
  std::set<const vorn::ServiceRoute*> routes;
  int services = 0, transportPaths = 0, whole = 0, empty = 0;
  for (int typeId : registry->getClassTypeIds())
    for (int version = 1; version <= 7; ++version) {
      const vorn::ServiceRoute* route = registry->getModelDefinition(typeId, version).route;
      // The shared route is tested first and so never enters the set; otherwise the size checked
      // below would be one higher. A failed insert means that the route has already been counted.
      if (route == shared || !routes.insert(route).second) continue;
      const std::string_view path = route->path;
      // SERVICES begins with the whole of TRANSPORT, so the longer prefix has to be tested first.
      // In the opposite order all 34 service routes would be counted as transport paths, giving 37
      // there and none here.
      if (path.starts_with(SERVICES))
        ++services;
      else if (path.starts_with(TRANSPORT))
        ++transportPaths;
      else if (path == ":url")
        ++whole;
      else if (path.empty() && route->responseTypeId == 0)
        ++empty;
    }
  // The four counts below add up to this total, 34 + 3 + 1 + 2 = 40. A route with an unfamiliar
  // path would enter the set without raising any of them, so the total would no longer match their
  // sum.
  EXPECT_EQ(routes.size(), 40u);
  EXPECT_EQ(services, 34);
  EXPECT_EQ(transportPaths, 3);
  EXPECT_EQ(whole, 1);
  EXPECT_EQ(empty, 2);
}

}  // namespace
