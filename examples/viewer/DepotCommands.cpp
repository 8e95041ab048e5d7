// The depot's commands: `connect`, `connections`, `logon`, `logoff` and `disconnect`, and
// the global option `--depot DIR` that names the folder they keep it in.

#include <charconv>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <transport/transport.h>

#include "Command.h"
#include "DepotHost.h"
#include "vorn/net/HttpClientSettings.h"
#include "vorn/system/ResourceManager.h"
#include "vorn/text/PrintableText.h"
#include "vorn/text/StringUtilities.h"

namespace viewer {

namespace {

constexpr int HTTP_PORT = 80;
constexpr int HTTPS_PORT = 443;
constexpr unsigned MAX_PORT = 65535;
/// How much of a connection's uuid the listing shows, in bytes.
constexpr std::size_t SHORT_UUID_BYTES = 12;

/// The start of a connection's uuid as the listing shows it: its first bytes, cut where a
/// character starts, with its control characters spelled out. The depot makes uuids of
/// hexadecimal digits, but a depot file edited by hand may hold anything.
std::string shortUuid(std::string_view uuid) {
  return vorn::printableText(vorn::StringUtilities::cutAtCharacter(uuid, SHORT_UUID_BYTES));
}

struct DepotOptions {
  std::string folder;
  std::filesystem::path resolved() const {
    return folder.empty() ? defaultDepotFolder() : std::filesystem::path(folder);
  }
};

struct Credentials {
  std::string user;
  bool guest = false;
  std::string passwordFile;
};

/// The port of an address: decimal digits alone, from 1 to MAX_PORT; throws `Failure` for
/// anything else, so that "80abc", "+80" or " 80" never reach a server as port 80.
int portOf(std::string_view text) {
  unsigned port = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, port);
  if (text.empty() || stop != end || error == std::errc::invalid_argument)
    throw Failure("the URL's port is not a number");
  if (error == std::errc::result_out_of_range || port < 1 || port > MAX_PORT)
    throw Failure("the URL's port is not from 1 to " + std::to_string(MAX_PORT));
  return static_cast<int>(port);
}

/// Splits "http[s]://host[:port][/...]"; throws `Failure` for anything else, a user or
/// password before the host too.
std::shared_ptr<transport::Server> serverOf(const std::string& url) {
  const auto schemeEnd = url.find("://");
  const std::string scheme = schemeEnd == std::string::npos ? "" : url.substr(0, schemeEnd);
  if (scheme != "http" && scheme != "https") throw Failure("the URL must begin with http:// or https://");
  std::string rest = url.substr(schemeEnd + 3);
  rest = rest.substr(0, rest.find('/'));
  // A user or password before the host would become part of the host's name, kept in the
  // depot's file and shown wherever the connection is named.
  if (rest.find('@') != std::string::npos)
    throw Failure("the URL must not hold a user or password: give --user, and the password as asked");
  int port = scheme == "https" ? HTTPS_PORT : HTTP_PORT;
  const auto colon = rest.rfind(':');
  if (colon != std::string::npos) {
    port = portOf(rest.substr(colon + 1));
    rest = rest.substr(0, colon);
  }
  if (rest.empty()) throw Failure("the URL names no host");
  auto server = transport::Server::create();
  server->scheme = vorn::makeText(scheme);
  server->useSSL = scheme == "https";
  server->hostName = vorn::makeText(rest);
  server->port = port;
  return server;
}

std::string capabilitiesOf(const transport::Connection& connection) {
  std::string names;
  const auto& user = connection.userInfo.get();
  if (!user || !user->capabilities.get()) return names;
  for (auto capability : *user->capabilities.get())
    names += (names.empty() ? "" : ", ") + *transport::Capability::getXmlRepresentation(capability);
  return names;
}

void printSession(const std::shared_ptr<transport::Connection>& connection) {
  const auto& server = connection->server.get();
  const auto& meta = server ? server->meta.get() : nullptr;
  std::cout << "connected: " << connectionName(connection) << "\n";
  std::cout << "server version: "
            << (meta ? vorn::printableText(vorn::textView(meta->transportServicesVersion.get())) : "") << "\n";
  std::cout << "schema version: " << (server ? server->versionId.get() : 0) << "\n";
  std::cout << "capabilities: " << capabilitiesOf(*connection) << "\n";
}

void connect(const DepotOptions& options, const std::string& url, const Credentials& credentials,
             const std::string& caFile) {
  if (!credentials.guest && credentials.user.empty()) throw UsageError("--user is required unless --guest");
  DepotHost host(options.resolved());
  auto connection = transport::Connection::create();
  connection->server = serverOf(url);
  if (!credentials.user.empty()) connection->userId = vorn::makeText(credentials.user);
  connection->useGuestCredentials = credentials.guest;
  if (!credentials.guest) connection->password = vorn::makeText(readPassword(credentials.passwordFile));
  // The server's configuration first: it tells the schema version the connection speaks.
  vorn::HttpClientSettings settings = vorn::ResourceManager::getSharedInstance()->getHttpClientSettings();
  settings.caFile = caFile.empty() ? "" : std::filesystem::absolute(caFile).string();
  vorn::ResourceManager::getSharedInstance()->setHttpClientSettings(settings);
  host.await(host.depot().getConnectionManager(connection)->getServerConfig());
  if (auto refused = host.depot().addConnection(connection)) fail(refused);
  try {
    host.rememberCaFile(*connection, caFile);
    // The password was read above and is the connection's now: a pipe gives it only once.
    logOn(host, connection, "");
  } catch (const Failure&) {
    // A connection that cannot log on, or whose settings cannot be kept, is not kept:
    // `connect` adds and logs on, or neither. The settings may be what failed, so their
    // failure to forget it says nothing more.
    try {
      host.forget(*connection);
    } catch (const Failure&) {
    }
    (void)host.depot().removeConnection(connection);
    throw;
  }
  printSession(connection);
}

void listConnections(const DepotOptions& options) {
  DepotHost host(options.resolved());
  auto all = host.depot().getAllConnections();
  if (!all || all->empty()) {
    std::cout << "no connections\n";
    return;
  }
  for (const auto& connection : *all)
    std::cout << shortUuid(vorn::textView(connection->uuid.get())) << "  " << connectionName(connection) << "  "
              << *transport::LogonStatus::getStringFromValue(connection->logonStatus.get()) << "\n";
}

void logonCommand(const DepotOptions& options, const std::string& name, const std::string& passwordFile) {
  DepotHost host(options.resolved());
  auto connection = host.find(name);
  logOn(host, connection, passwordFile);
  // The logon is what the command was asked for: the file keeps its time and what it
  // brought.
  host.noteChange();
  printSession(connection);
}

void logoffCommand(const DepotOptions& options, const std::string& name) {
  DepotHost host(options.resolved());
  auto connection = host.find(name);
  host.trustFor(*connection);
  auto manager = host.depot().getConnectionManager(connection);
  if (manager->getLogonStatus() == transport::LogonStatus::LOGGEDON) host.await(manager->logoff());
  std::cout << "logged off: " << connectionName(connection) << "\n";
}

void disconnect(const DepotOptions& options, const std::string& name) {
  DepotHost host(options.resolved());
  auto connection = host.find(name);
  host.trustFor(*connection);
  host.forget(*connection);
  const std::string description = connectionName(connection);
  if (auto refused = host.depot().removeConnection(connection)) fail(refused);
  std::cout << "removed: " << description << "\n";
}

}  // namespace

void addDepotCommands(Command app) {
  auto options = std::make_shared<DepotOptions>();
  app.option("--depot", options->folder,
             "Folder of the depot (its data and cache); default $XDG_DATA_HOME/viewer or ~/.local/share/viewer")
      .nonEmpty();

  auto connectCommand = app.subcommand("connect", "Add a connection to a report server and log on");
  auto url = std::make_shared<std::string>();
  auto credentials = std::make_shared<Credentials>();
  auto caFile = std::make_shared<std::string>();
  connectCommand.option("url", *url, "The server, http[s]://host[:port]").required();
  connectCommand.option("--user", credentials->user, "The user name");
  connectCommand.flag("--guest", credentials->guest, "Log on as a guest, without password");
  connectCommand.option("--password-file", credentials->passwordFile, "Read the password from this file")
      .existingFile();
  connectCommand.option("--ca-file", *caFile, "PEM certificates to trust for this server").existingFile();
  connectCommand.callback([=] { connect(*options, *url, *credentials, *caFile); });

  app.subcommand("connections", "List the connections with their logon status").callback([=] {
    listConnections(*options);
  });

  auto logonSub = app.subcommand("logon", "Log a connection on");
  auto logonName = std::make_shared<std::string>();
  auto logonPasswordFile = std::make_shared<std::string>();
  logonSub.option("connection", *logonName, "Its description or a unique prefix of its uuid");
  logonSub
      .option("--password-file", *logonPasswordFile,
              "Log on with the password of this file, in place of the stored one")
      .existingFile();
  logonSub.callback([=] { logonCommand(*options, *logonName, *logonPasswordFile); });

  auto logoffSub = app.subcommand("logoff", "Log a connection off");
  auto logoffName = std::make_shared<std::string>();
  logoffSub.option("connection", *logoffName, "Its description or a unique prefix of its uuid");
  logoffSub.callback([=] { logoffCommand(*options, *logoffName); });

  auto disconnectSub = app.subcommand("disconnect", "Remove a connection with its files and stored password");
  auto disconnectName = std::make_shared<std::string>();
  disconnectSub.option("connection", *disconnectName, "Its description or a unique prefix of its uuid");
  disconnectSub.callback([=] { disconnect(*options, *disconnectName); });
}

}  // namespace viewer
