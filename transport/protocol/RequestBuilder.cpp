#include "transport/protocol/RequestBuilder.h"

#include "transport/model/TransportModelDatabase.h"
#include "transport/model/TransportSerializer.h"
#include "transport/protocol/BodyFile.h"
#include "transport/protocol/messages/LogonRequest.h"
#include "transport/protocol/messages/Request.h"
#include "vorn/model/ModelDatabase.h"
#include "vorn/properties/AbstractProperty.h"
#include "vorn/properties/PropertyOwner.h"
#include "vorn/text/StringUtilities.h"

namespace transport {

namespace {

using vorn::PropertyDefinition;

const TransportModelDatabase& modelRegistry() {
  static const std::shared_ptr<TransportModelDatabase> shared = TransportModelDatabase::getSharedInstance();
  return *shared;
}

/// The text of a given value as the registry writes it; null for a property that was
/// never given one (an untouched flag is no `false` on the wire).
vorn::Text textOf(const Request& request, const PropertyDefinition& definition) {
  const vorn::AbstractProperty* property = vorn::propertyOf(request, definition);
  if (property == nullptr || !property->hasNonNullOverride()) return nullptr;
  return modelRegistry().getPropertyAsString(*property, definition.typeId);
}

std::string serializeDocument(const std::shared_ptr<vorn::BaseModel>& model, int schemaVersion) {
  auto serializer = TransportSerializer::create();
  serializer->setXmlDeclaration(true);
  return serializer->serialize(model, schemaVersion);
}

/// A path segment's text percent-encoded; a segment of dots alone ("." or "..") has its
/// dots encoded as well, which the address would otherwise read as a step up the path.
std::string encodeSegment(std::string_view text) {
  if (text == "." || text == "..") return text.size() == 1 ? "%2E" : "%2E%2E";
  return vorn::StringUtilities::percentEncode(text);
}

void fillPath(std::string& path, const Request& request, const vorn::ModelDefinition& definition) {
  for (const PropertyDefinition* property : definition.properties) {
    if (property->placement != vorn::Placement::PATH_PLACEHOLDER) continue;
    vorn::Text text = textOf(request, *property);
    if (!text) continue;
    std::string placeholder(1, ':');
    placeholder.append(property->name);
    // A placeholder that is the whole path (":url") takes a whole address that the server
    // gave, as it stands. One inside a path is a single segment: its text (a token that a
    // server sent) is percent-encoded, so that no "/", "..", "?" or "#" in it leads the
    // request to another path or query.
    const bool wholeAddress = path == placeholder;
    path = vorn::StringUtilities::replaceAll(path, placeholder, wholeAddress ? *text : encodeSegment(*text));
  }
}

std::string buildQuery(const Request& request, const vorn::ModelDefinition& definition) {
  std::string query;
  for (const PropertyDefinition* property : definition.properties) {
    if (property->placement != vorn::Placement::QUERY_PARAMETER) continue;
    vorn::Text text = textOf(request, *property);
    if (!text) continue;
    if (text->empty() && !property->required) continue;
    if (!query.empty()) query += '&';
    query += property->writtenName();
    query += '=';
    query += vorn::StringUtilities::percentEncode(*text);
  }
  return query;
}

std::vector<vorn::Text> buildHeaders(const Request& request, const vorn::ModelDefinition& definition) {
  static const vorn::Text contentType = vorn::makeText(RequestBuilder::CONTENT_TYPE_LINE);
  std::vector<vorn::Text> headers{contentType};
  for (const PropertyDefinition* property : definition.properties) {
    if (property->placement != vorn::Placement::HTTP_HEADER) continue;
    vorn::Text text = textOf(request, *property);
    if (!text) continue;
    headers.push_back(vorn::makeText(std::string(property->writtenName()) + ": " + *text));
  }
  return headers;
}

bool isOutOfBand(std::int32_t placement) {
  return placement == vorn::Placement::HTTP_HEADER || placement == vorn::Placement::QUERY_PARAMETER ||
         placement == vorn::Placement::PATH_PLACEHOLDER;
}

/// Fills the body; false when it had to go to a file and could not.
bool buildBody(BuiltRequest& built, const std::shared_ptr<const Request>& request,
               const vorn::ModelDefinition& definition, int schemaVersion, const std::filesystem::path& bodyFolder) {
  for (const PropertyDefinition* property : definition.properties) {
    if (property->placement != vorn::Placement::REQUEST_BODY) continue;
    if ((property->traits & vorn::PropertyTrait::MODEL) != 0) {
      const vorn::AbstractProperty* member = vorn::propertyOf(*request, *property);
      std::shared_ptr<vorn::BaseModel> model = member ? modelRegistry().getModel(*member, property->typeId) : nullptr;
      if (model) built.body = vorn::makeText(serializeDocument(model, schemaVersion));
    } else {
      built.body = textOf(*request, *property);
    }
    return true;
  }
  bool hasXml = false;
  for (const PropertyDefinition* property : definition.properties)
    hasXml = hasXml || (property->isWritten() && !isOutOfBand(property->placement));
  if (!hasXml) return true;

  std::string document = serializeDocument(std::const_pointer_cast<Request>(request), schemaVersion);
  // A logon's body holds the password, which never goes to a file.
  const bool toFile = request->serializeToFile.get() && request->getTypeId() != typeIdOf<LogonRequest>;
  if (!toFile) {
    built.body = vorn::makeText(std::move(document));
    return true;
  }
  built.bodyFile = BodyFile::write(bodyFolder, document);
  return !built.bodyFile.empty();
}

}  // namespace

std::optional<BuiltRequest> RequestBuilder::build(const std::shared_ptr<const Request>& handle, int schemaVersion,
                                                  const std::filesystem::path& bodyFolder) {
  if (!handle) return std::nullopt;
  const Request& request = *handle;
  const vorn::ModelDefinition& definition = modelRegistry().getModelDefinition(request.getTypeId(), schemaVersion);
  if (definition.route == nullptr) return std::nullopt;
  BuiltRequest built;
  built.verb = definition.route->verb;
  std::string target(definition.route->path);
  fillPath(target, request, definition);
  std::string query = buildQuery(request, definition);
  if (!query.empty()) {
    target += target.find('?') == std::string::npos ? '?' : '&';
    target += query;
  }
  built.target = std::move(target);
  built.headers = buildHeaders(request, definition);
  if (!buildBody(built, handle, definition, schemaVersion, bodyFolder)) return std::nullopt;
  if (request.directDownloadPath.get()) built.directDownloadPath = request.directDownloadPath.get();
  return built;
}

}  // namespace transport
