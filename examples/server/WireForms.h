#pragma once

#include <string>
#include <vector>

#include <pugixml.hpp>

#include "server/Catalog.h"

namespace sampleserver {

/// The return codes of a status answer and the HTTP statuses that several routes give.
inline constexpr int RC_FAILED = -1;
inline constexpr int RC_NOT_FOUND = 2;
/// An update check's remark on a report: its reason names how the report updates.
inline constexpr int RC_REMARK = 1;
inline constexpr int HTTP_UNAUTHORIZED = 401;
inline constexpr int HTTP_NOT_FOUND = 404;

/// The XML forms in which the server answers, per schema version: each writer puts one
/// record under `parent` with the elements that the version defines, in their order, and
/// leaves out texts that the catalog does not give. Pure functions; any thread.
namespace wire {

/// A new answer document under root element `root`, carrying the status elements
/// directly under the root. Returns the root.
pugi::xml_node startAnswer(pugi::xml_document& document, const char* root, int returnCode = 0,
                           const std::string& reason = {}, const std::string& message = {});
/// The document as sent: with the XML declaration, without indentation.
std::string text(const pugi::xml_document& document);
/// A status-only answer ("commonResponse").
std::string status(int returnCode, const std::string& reason = {}, const std::string& message = {});

void serverConfig(pugi::xml_node parent, const ServerFacts& facts, int version);
void userInfo(pugi::xml_node parent, const User& user, int version);
void reportMetadata(pugi::xml_node parent, const Report& report, int version, const char* element = "reportMetadata");
void manifest(pugi::xml_node parent, const Package& package, int version, const char* element = "cachedReport");
void folderMetadata(pugi::xml_node parent, const Folder& folder, int version);
void comment(pugi::xml_node parent, const Comment& comment, int version, const char* element = "comment");
void commentTree(pugi::xml_node parent, const std::string& guid, const std::vector<const Thread*>& threads,
                 bool userAdmin, int version);
void alertableElement(pugi::xml_node parent, const Alert& alert, const std::string& user, int version);
void dataItemLabel(pugi::xml_node parent, const DataItemLabel& label);

}  // namespace wire
}  // namespace sampleserver
