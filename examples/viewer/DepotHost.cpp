#include "DepotHost.h"

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string_view>

#include "Command.h"
#include "vorn/system/MainLoop.h"
#include "vorn/system/ResourceManager.h"
#include "vorn/text/PrintableText.h"

namespace viewer {

namespace {

/// How long one step of a command may wait for its server.
constexpr auto PATIENCE = std::chrono::seconds(60);
constexpr const char* DEVICE_ID = "viewer-example-host";

/// A key or value of the settings file with its tab, line ends and backslash written as
/// "\t", "\n", "\r" and "\\", so that each entry stays one line and splits at its one tab
/// (a CA file's path may hold any of them).
std::string escapeSetting(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

/// The text that `escapeSetting` wrote. A backslash before any other character, or at the
/// end, stands for itself.
std::string unescapeSetting(std::string_view text) {
  std::string plain;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char next = at + 1 < text.size() ? text[at + 1] : '\0';
    if (text[at] != '\\' || (next != '\\' && next != 't' && next != 'n' && next != 'r')) {
      plain += text[at];
      continue;
    }
    plain += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
    ++at;
  }
  return plain;
}

/// The first line of a settings file whose entries are escaped. A file without it was
/// written before, each entry as it stands, whatever backslashes it holds; a reader of
/// such files passes over this line, which holds no tab.
constexpr std::string_view ESCAPED_SETTINGS = "# entries escaped";

/// The viewer's settings: a line for each connection, its uuid and its CA file apart by a
/// tab, each escaped (`escapeSetting`) below the line `ESCAPED_SETTINGS`.
std::map<std::string, std::string> readSettings(const std::filesystem::path& file) {
  std::map<std::string, std::string> settings;
  std::ifstream in(file);
  std::string line;
  bool escaped = false;
  for (bool first = true; std::getline(in, line); first = false) {
    if (first && line == ESCAPED_SETTINGS) {
      escaped = true;
      continue;
    }
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string_view key = std::string_view(line).substr(0, tab);
    const std::string_view value = std::string_view(line).substr(tab + 1);
    settings[escaped ? unescapeSetting(key) : std::string(key)] = escaped ? unescapeSetting(value) : std::string(value);
  }
  return settings;
}

void writeSettings(const std::filesystem::path& file, const std::map<std::string, std::string>& settings) {
  std::string text = std::string(ESCAPED_SETTINGS) + "\n";
  for (const auto& [uuid, caFile] : settings) text += escapeSetting(uuid) + "\t" + escapeSetting(caFile) + "\n";
  if (!vorn::ResourceManager::getSharedInstance()->writeToFile(vorn::makeText(file.string()), vorn::makeText(text),
                                                               true))
    throw Failure("cannot write " + file.string());
}

/// Gives `signal` the `action`, unless it is ignored (as a shell ignores SIGINT for what
/// it starts in the background), and keeps the action it had in `before`.
void catchSignal(int signal, const struct sigaction& action, struct sigaction& before) {
  (void)sigaction(signal, nullptr, &before);
  const bool ignored = (before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_IGN;
  if (!ignored) (void)sigaction(signal, &action, nullptr);
}

/// The signals that end the viewer while it asks for the password.
constexpr int PROMPT_SIGNALS[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

/// The terminal's settings from before the echo went off, for the signal handler.
termios terminalBeforePrompt{};

/// A signal at the prompt turns the echo back on before it ends the viewer as it would
/// have without the handler (only async-signal-safe calls here).
void endPromptOnSignal(int signal) {
  (void)tcsetattr(STDIN_FILENO, TCSANOW, &terminalBeforePrompt);
  (void)std::signal(signal, SIG_DFL);
  (void)std::raise(signal);
}

/// The first line of `in` as a password: its line ending, LF or CRLF (as a Windows editor
/// leaves it), taken off, and nothing else.
std::string passwordLine(std::istream& in) {
  std::string line;
  std::getline(in, line);
  // The stream is not at its end when the line ended in LF.
  if (!in.eof() && !line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

/// Reads one line from the terminal with echo off. The echo goes off, and comes back on
/// whatever signal ends the viewer meanwhile, before the prompt shows, so that nothing the
/// user types at the prompt is ever echoed.
std::string askOnTerminal() {
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) throw Failure("cannot read the terminal's settings");
  terminalBeforePrompt = saved;
  struct sigaction onSignal {};
  onSignal.sa_handler = endPromptOnSignal;
  sigemptyset(&onSignal.sa_mask);
  struct sigaction before[std::size(PROMPT_SIGNALS)]{};
  for (std::size_t at = 0; at < std::size(PROMPT_SIGNALS); ++at) catchSignal(PROMPT_SIGNALS[at], onSignal, before[at]);
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  (void)tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  std::cerr << "Password: " << std::flush;
  const std::string line = passwordLine(std::cin);
  (void)tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  for (std::size_t at = 0; at < std::size(PROMPT_SIGNALS); ++at)
    (void)sigaction(PROMPT_SIGNALS[at], &before[at], nullptr);
  std::cerr << '\n';
  return line;
}

/// The signals that an `InterruptScope` takes in, and the one that came.
constexpr int INTERRUPT_SIGNALS[] = {SIGINT, SIGTERM};
/// Lock-free, so that a handler on any thread may set it.
std::atomic<int> interruptedBy{0};
static_assert(std::atomic<int>::is_always_lock_free);
/// How soon a wait notices the signal.
constexpr auto INTERRUPT_CHECK_INTERVAL = std::chrono::milliseconds(100);

/// Notes the first signal and gives every signal it handles back its default action, so
/// that the next one ends the viewer (only async-signal-safe calls here).
void noteInterruption(int signal) {
  int none = 0;
  (void)interruptedBy.compare_exchange_strong(none, signal);
  for (int handled : INTERRUPT_SIGNALS) {
    struct sigaction now {};
    if (sigaction(handled, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
        now.sa_handler == noteInterruption)
      (void)std::signal(handled, SIG_DFL);
  }
}

}  // namespace

/// The actions the scope replaced, and the timer that wakes the main loop, so that a wait
/// asks after the signal although nothing else happens.
struct InterruptScope::Wake {
  struct sigaction before[std::size(INTERRUPT_SIGNALS)]{};
  vorn::MainLoop::Timer timer;
};

InterruptScope::InterruptScope() : wake_(std::make_unique<Wake>()) {
  struct sigaction onSignal {};
  onSignal.sa_handler = noteInterruption;
  // A call that the signal cuts short, on whatever thread, starts again: only the
  // command's wait stops.
  onSignal.sa_flags = SA_RESTART;
  sigemptyset(&onSignal.sa_mask);
  for (int signal : INTERRUPT_SIGNALS) (void)sigaddset(&onSignal.sa_mask, signal);
  for (std::size_t at = 0; at < std::size(INTERRUPT_SIGNALS); ++at)
    catchSignal(INTERRUPT_SIGNALS[at], onSignal, wake_->before[at]);
  wake_->timer = vorn::MainLoop::current().addRepeatingTimer(INTERRUPT_CHECK_INTERVAL, [] {});
}

InterruptScope::~InterruptScope() {
  for (std::size_t at = 0; at < std::size(INTERRUPT_SIGNALS); ++at)
    (void)sigaction(INTERRUPT_SIGNALS[at], &wake_->before[at], nullptr);
}

int interruption() { return interruptedBy.load(); }

void throwIfInterrupted() {
  if (interruption() != 0) throw Interrupted("interrupted");
}

std::filesystem::path defaultDepotFolder() {
  // A relative XDG_DATA_HOME is no folder for data, as the base directory rules say, and a
  // missing HOME would put the depot wherever the viewer happens to run.
  const std::filesystem::path data = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  if (data.is_absolute()) return data / "viewer";
  const std::filesystem::path home = std::getenv("HOME") ? std::getenv("HOME") : "";
  if (home.is_absolute()) return home / ".local" / "share" / "viewer";
  throw Failure("no folder for the depot: neither XDG_DATA_HOME nor HOME names one; give --depot DIR");
}

std::string readPassword(const std::string& passwordFile) {
  if (!passwordFile.empty()) {
    std::istringstream contents(readFile(passwordFile, PASSWORD_FILE));
    return passwordLine(contents);
  }
  if (isatty(STDIN_FILENO)) return askOnTerminal();
  return passwordLine(std::cin);
}

void DepotHost::StandardError::write(std::string_view text) { std::cerr << text << std::flush; }

DepotHost::FolderLock::FolderLock(const std::filesystem::path& folder) {
  // A folder that cannot be opened or a file system without locks leaves the viewer as it
  // was before it held the folder: the depot reports its own failures.
  descriptor_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor_ < 0 || ::flock(descriptor_, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
  std::cerr << "viewer: waiting for another viewer to finish with " << vorn::printableText(folder.string()) << "\n"
            << std::flush;
  while (::flock(descriptor_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

DepotHost::FolderLock::~FolderLock() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

namespace {

/// Set once a depot host could not write the changes of its command.
bool leftUnsaved = false;

/// The depot's folder, made when missing; throws `Failure` for a path that names anything
/// but a folder (or a link to one), or a folder that cannot be made.
std::filesystem::path depotFolder(std::filesystem::path folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (std::filesystem::is_directory(folder)) return folder;
  const std::string name = vorn::printableText(folder.string());
  if (std::filesystem::exists(folder)) throw Failure("cannot keep the depot in " + name + ": not a folder");
  throw Failure("cannot keep the depot in " + name + ": " + (error ? error.message() : "cannot make the folder"));
}

/// "NAME: text" for a warning.
std::string warningText(const std::shared_ptr<transport::TransportWarning>& warning) {
  const std::string name = warning ? vorn::Warning::getWarningTypeName(warning->getWarningType()) : "failure";
  const std::string text = warning && warning->getMessage() ? *warning->getMessage() : "";
  return name + ": " + text;
}

}  // namespace

bool depotLeftUnsaved() { return leftUnsaved; }

DepotHost::DepotHost(std::filesystem::path folder) : folder_(depotFolder(std::move(folder))) {
  auto configuration = transport::DepotConfiguration::create();
  configuration->persistentStorageDirectoryPath = vorn::makeText((folder_ / "data").string());
  configuration->cacheDirectoryPath = vorn::makeText((folder_ / "cache").string());
  // A command runs for seconds: nothing periodic is worth starting.
  configuration->shouldPerformPeriodicDeviceChecks = false;
  configuration->shouldPerformPeriodicReportUpdateChecks = false;
  auto device = transport::DeviceInfo::create();
  device->deviceId = vorn::makeText(DEVICE_ID);
  configuration->deviceInfo = device;
  depot_ = transport::Depot::create(configuration);
  writesAtStart_ = depot_->getWriteCount();
  if (auto all = depot_->getAllConnections())
    for (const auto& connection : *all)
      if (!transport::ConnectionManager::isConnectionLockedOut(connection))
        logonsAtStart_.emplace_back(connection, connection->lastSuccessfulLogon.get());
}

DepotHost::~DepotHost() {
  // Whatever the depot wrote since it was restored was a change of the command's, but for
  // the one write of each connection's logon on the command's way: the time and what it
  // brought, which the next logon brings again. One that lifted a lock-out is a change,
  // as the file keeps the lock-out until it is written.
  std::size_t logons = 0;
  for (const auto& [connection, lastLogon] : logonsAtStart_)
    if (connection->lastSuccessfulLogon.get() != lastLogon) ++logons;
  const bool changed = changeNoted_ || depot_->getWriteCount() - writesAtStart_ > logons;
  std::shared_ptr<transport::TransportWarning> unwritten = depot_->quiesce();
  // The logoffs that the quiesce started end on the main loop, each writing the data.
  auto all = depot_->getAllConnections();
  (void)vorn::MainLoop::current().runUntil(
      [&] {
        if (!all) return true;
        for (const auto& connection : *all)
          if (connection->logonStatus.get() == transport::LogonStatus::LOGOFF_PENDING) return false;
        return true;
      },
      PATIENCE);
  // The quiesced depot writes again only what no write since has kept: its warning, if
  // any, is the last word on whether the file holds the data.
  if (unwritten) unwritten = depot_->quiesce();
  if (!unwritten) return;
  const std::string line = "cannot write the depot in " + vorn::printableText(folder_.string()) + ": " +
                           vorn::printableText(warningText(unwritten));
  // A command that changed nothing lost nothing: the file still holds what it read.
  if (changed) leftUnsaved = true;
  std::cerr << (changed ? "viewer: " : "viewer: warning: ") << line << "\n" << std::flush;
}

std::shared_ptr<transport::TransportModel> DepotHost::await(const std::shared_ptr<transport::Voucher>& voucher) {
  const bool answered =
      vorn::MainLoop::current().runUntil([&] { return voucher->isCompleted() || interruption() != 0; }, PATIENCE);
  throwIfInterrupted();
  if (!answered) throw Failure("the server did not answer in time");
  if (voucher->getType() != transport::Voucher::FULFILLED) fail(voucher->getWarning());
  return voucher->getRequestedResource();
}

std::shared_ptr<transport::Connection> DepotHost::find(const std::string& name) {
  auto all = depot_->getAllConnections();
  if (!all || all->empty()) throw Failure("no connection; add one with `viewer connect`");
  if (name.empty()) {
    if (all->size() == 1) return all->front();
    throw Failure("several connections: name one");
  }
  std::shared_ptr<transport::Connection> found;
  for (const auto& connection : *all)
    if (connection->description.get() && *connection->description.get() == name) return connection;
  for (const auto& connection : *all) {
    if (!connection->uuid.get() || connection->uuid.get()->rfind(name, 0) != 0) continue;
    if (found) throw Failure("\"" + name + "\" names several connections");
    found = connection;
  }
  if (!found) throw Failure("no connection \"" + name + "\"");
  return found;
}

std::string DepotHost::caFileOf(const transport::Connection& connection) const {
  if (!connection.uuid.get()) return "";
  const auto settings = readSettings(settingsFile());
  const auto found = settings.find(*connection.uuid.get());
  return found == settings.end() ? "" : found->second;
}

void DepotHost::rememberCaFile(const transport::Connection& connection, const std::string& caFile) {
  auto settings = readSettings(settingsFile());
  if (caFile.empty())
    settings.erase(*connection.uuid.get());
  else
    settings[*connection.uuid.get()] = std::filesystem::absolute(caFile).string();
  writeSettings(settingsFile(), settings);
}

void DepotHost::forget(const transport::Connection& connection) { rememberCaFile(connection, ""); }

void DepotHost::trustFor(const transport::Connection& connection) {
  auto resources = vorn::ResourceManager::getSharedInstance();
  vorn::HttpClientSettings settings = resources->getHttpClientSettings();
  settings.caFile = caFileOf(connection);
  resources->setHttpClientSettings(settings);
}

void fail(const std::shared_ptr<transport::TransportWarning>& warning) { throw Failure(warningText(warning)); }

bool hasOwnCredentials(DepotHost& host, const transport::Connection& connection) {
  const auto group = host.depot().getConfiguration()->passwordKeyChainGroup.get();
  return connection.password.get() || connection.useGuestCredentials.get() ||
         vorn::ResourceManager::getSharedInstance()->getPassword(group, connection.passwordKey.get());
}

bool takePassword(DepotHost& host, const std::shared_ptr<transport::Connection>& connection,
                  const std::string& passwordFile) {
  if (connection->useGuestCredentials.get()) return true;
  if (passwordFile.empty() && hasOwnCredentials(host, *connection)) return true;
  const std::string password = readPassword(passwordFile);
  if (password.empty()) return false;
  // The depot keeps it in memory and in the password store, in place of one the server
  // may since have stopped taking, so that the next command needs none.
  if (auto refused = host.depot().editConnectionPassword(connection, vorn::makeText(password))) fail(refused);
  return true;
}

namespace {

/// Starts the logon with the password the user gave, else the one of memory or the
/// password store, else one asked for now.
std::shared_ptr<transport::Voucher> startLogon(DepotHost& host,
                                               const std::shared_ptr<transport::Connection>& connection,
                                               const std::string& passwordFile) {
  host.trustFor(*connection);
  auto manager = host.depot().getConnectionManager(connection);
  if (!takePassword(host, connection, passwordFile)) throw Failure("no password");
  return manager->logon();
}

}  // namespace

void logOn(DepotHost& host, const std::shared_ptr<transport::Connection>& connection, const std::string& passwordFile) {
  host.await(startLogon(host, connection, passwordFile));
}

bool cannotReach(const std::shared_ptr<transport::TransportWarning>& warning) {
  const int type = warning ? warning->getWarningType() : 0;
  return type == transport::TransportWarning::NETWORK_UNAVAILABLE ||
         type == transport::TransportWarning::SERVER_UNAVAILABLE || type == transport::TransportWarning::TIMEOUT;
}

std::string connectionName(const std::shared_ptr<transport::Connection>& connection) {
  return vorn::printableText(vorn::textView(transport::ConnectionManager::getConnectionDescription(connection)));
}

bool isAt(const std::shared_ptr<transport::BaseReport>& report, const std::string& location) {
  const auto& meta = report ? report->meta.get() : nullptr;
  return meta && vorn::textView(meta->location.get()) == location;
}

std::shared_ptr<transport::Folder> openFolder(DepotHost& host, transport::FolderManager& folders,
                                              const std::string& location, bool& offline, std::string* reason) {
  std::vector<std::string> path{""};
  for (std::size_t slash = location.find('/', 1); slash != std::string::npos; slash = location.find('/', slash + 1))
    path.push_back(location.substr(0, slash));
  if (!location.empty() && location != "/") path.push_back(location);
  std::shared_ptr<transport::Folder> folder;
  for (const std::string& step : path) {
    std::shared_ptr<transport::Folder> cached;
    if (step.empty()) {
      cached = folders.getRootFolder();
    } else if (auto found = folders.getFolderIndex().find(step); found != folders.getFolderIndex().end()) {
      cached = found->second;
    } else if (step != location) {
      continue;  // not a folder of the server's own naming: the next step may be
    } else {
      throw Failure("no folder " + location + (offline ? " in the cache" : ""));
    }
    folder = cached;
    if (offline) continue;
    auto voucher = folders.getFolderContent(cached);
    try {
      host.await(voucher);
    } catch (const Failure& failure) {
      if (!cannotReach(voucher->getWarning())) throw;
      offline = true;
      if (reason) *reason = failure.what();
    }
  }
  return folder;
}

std::shared_ptr<transport::Report> reportAt(DepotHost& host, const std::shared_ptr<transport::Connection>& connection,
                                            const std::string& location) {
  const auto slash = location.rfind('/');
  if (slash == std::string::npos || slash + 1 == location.size()) throw Failure("not a report location: " + location);
  bool offline = false;
  auto folder = openFolder(host, *host.depot().getFolderManager(connection), location.substr(0, slash), offline);
  if (offline) throw Failure("the server cannot be reached");
  if (const auto& reports = folder->reports.get())
    for (const auto& report : *reports)
      if (isAt(report, location)) return report;
  throw Failure("no report " + location);
}

bool logOnUnlessUnreachable(DepotHost& host, const std::shared_ptr<transport::Connection>& connection,
                            const std::string& passwordFile, std::string& reason) {
  std::shared_ptr<transport::Voucher> voucher = startLogon(host, connection, passwordFile);
  try {
    host.await(voucher);
    return true;
  } catch (const Failure& failure) {
    // A voucher still open is a server that did not answer in time.
    if (voucher->isCompleted() && !cannotReach(voucher->getWarning())) throw;
    reason = failure.what();
    return false;
  }
}

}  // namespace viewer
