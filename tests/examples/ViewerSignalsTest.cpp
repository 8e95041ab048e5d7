// The viewer as a user ends it with a signal: at the password prompt on a terminal, and
// in the middle of an `open` against the sample server, whose held answers keep the
// viewer waiting at a known step.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "server/ReportServer.h"

namespace {

constexpr auto PATIENCE = std::chrono::seconds(60);
constexpr char CONTROL_C = '\x03';

/// A fresh folder, removed with what it holds.
class Folder {
public:
  Folder() {
    std::string name = (std::filesystem::temp_directory_path() / "viewer-signals-XXXXXX").string();
    if (!::mkdtemp(name.data())) throw std::runtime_error("no temporary folder");
    path_ = name;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

std::string contentsOf(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// The viewer's command line, made before a fork: the child of a process with threads
/// may call nothing that allocates.
class CommandLine {
public:
  explicit CommandLine(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {
    argv_.push_back(const_cast<char*>(VIEWER_PATH));
    for (auto& argument : arguments_) argv_.push_back(argument.data());
    argv_.push_back(nullptr);
  }
  /// Replaces the child with the viewer; never returns. The viewer starts as a user's
  /// shell starts it in the foreground, with the default action of every signal the tests
  /// send and none of them blocked, whatever this program inherited: a background job of a
  /// shell without job control ignores SIGINT, one under nohup SIGHUP, and the viewer keeps
  /// a signal ignored that it finds ignored.
  [[noreturn]] void exec() const {
    sigset_t none;
    (void)sigemptyset(&none);
    (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) (void)std::signal(signal, SIG_DFL);
    ::execv(VIEWER_PATH, argv_.data());
    ::_exit(127);
  }

private:
  std::vector<std::string> arguments_;
  std::vector<char*> argv_;
};

/// The viewer started on `arguments`, its standard output and error in files of `folder`.
pid_t startViewer(const std::filesystem::path& folder, const std::vector<std::string>& arguments) {
  const std::string out = (folder / "out").string();
  const std::string err = (folder / "err").string();
  const CommandLine command(arguments);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int outFile = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFile = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int nothing = ::open("/dev/null", O_RDONLY);
    if (outFile < 0 || errFile < 0 || nothing < 0) ::_exit(127);
    ::dup2(nothing, STDIN_FILENO);
    ::dup2(outFile, STDOUT_FILENO);
    ::dup2(errFile, STDERR_FILENO);
    command.exec();
  }
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

/// Runs the viewer to its end; its exit code, or -1 when a signal ended it.
int runViewer(const std::filesystem::path& folder, const std::vector<std::string>& arguments) {
  const int status = waitFor(startViewer(folder, arguments));
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool echoes(int terminal) {
  termios settings{};
  if (::tcgetattr(terminal, &settings) != 0) throw std::runtime_error("cannot read the terminal's settings");
  return (settings.c_lflag & ECHO) != 0;
}

/// How the user ends the prompt: by a key the terminal turns into a signal, or by a
/// signal sent from elsewhere.
struct PromptEnd {
  const char* name;
  int signal;
  bool byKey;
};

void PrintTo(const PromptEnd& end, std::ostream* out) { *out << end.name; }

class ThePasswordPrompt : public testing::TestWithParam<PromptEnd> {};

TEST_P(ThePasswordPrompt, GivesTheEchoBackWhenASignalEndsTheViewer) {
  Folder folder;
  // No server needed: the password is asked before the first request.
  const CommandLine command(
      {"--depot", (folder.path() / "depot").string(), "connect", "http://127.0.0.1:9", "--user", "ann"});
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) command.exec();
  std::string shown;
  char buffer[256];
  while (shown.find("Password: ") == std::string::npos) {
    const ssize_t got = ::read(terminal, buffer, sizeof buffer);
    ASSERT_GT(got, 0) << "the viewer ended before it asked; it said: " << shown;
    shown.append(buffer, static_cast<std::size_t>(got));
  }
  // The echo is off before the prompt shows.
  EXPECT_FALSE(echoes(terminal));
  if (GetParam().byKey)
    ASSERT_EQ(::write(terminal, &CONTROL_C, 1), 1);
  else
    ASSERT_EQ(::kill(pid, GetParam().signal), 0);
  const int status = waitFor(pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam().signal) << "status " << status;
  EXPECT_TRUE(echoes(terminal));
  ::close(terminal);
}

INSTANTIATE_TEST_SUITE_P(Viewer, ThePasswordPrompt,
                         testing::Values(PromptEnd{"ControlC", SIGINT, true}, PromptEnd{"Term", SIGTERM, false},
                                         PromptEnd{"Hangup", SIGHUP, false}),
                         [](const auto& info) { return std::string(info.param.name); });

sampleserver::ReportServer::Options sampleRoot() {
  sampleserver::ReportServer::Options options;
  options.root = SAMPLE_SERVER_ROOT;
  return options;
}

/// A depot with a connection to the sample server, and the password in a file.
class AnInterruptedOpen : public testing::Test {
protected:
  void SetUp() override {
    server.start();
    { std::ofstream(folder.path() / "password") << "north-star-7\n"; }
    ASSERT_EQ(run({"connect", server.origin(), "--user", "ann"}), 0) << contentsOf(folder.path() / "err");
  }

  std::vector<std::string> withDepot(const std::vector<std::string>& arguments) const {
    std::vector<std::string> all{"--depot", (folder.path() / "depot").string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    all.insert(all.end(), {"--password-file", (folder.path() / "password").string()});
    return all;
  }
  int run(const std::vector<std::string>& arguments) const { return runViewer(folder.path(), withDepot(arguments)); }

  /// Starts `open` of a report and returns once the viewer waits for its first file.
  pid_t startOpen() {
    server.holdRoute("files");
    const pid_t pid =
        startViewer(folder.path(), withDepot({"open", "/Sales/Q1", "--to", (folder.path() / "q1").string()}));
    EXPECT_TRUE(server.awaitHeld("files", 1, PATIENCE));
    return pid;
  }

  /// The depot still reads, and keeps no report.
  void expectNoReportKept() const {
    ASSERT_EQ(run({"reports"}), 0) << contentsOf(folder.path() / "err");
    EXPECT_EQ(contentsOf(folder.path() / "out"), "no reports\n");
  }

  Folder folder;
  sampleserver::ReportServer server{sampleRoot()};
};

TEST_F(AnInterruptedOpen, TakesItsReportAwayAndEndsByTheSignal) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const pid_t pid = startOpen();
    ASSERT_EQ(::kill(pid, signal), 0);
    const int status = waitFor(pid);
    server.release("files");
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    // After the libraries' own notices (the password store's, say).
    EXPECT_THAT(contentsOf(folder.path() / "err"), testing::EndsWith("viewer: interrupted\n"));
    expectNoReportKept();
  }
}

TEST_F(AnInterruptedOpen, EndsAtASecondSignalWithTheDepotWhole) {
  const pid_t pid = startOpen();
  // The viewer, undoing the open, waits for the server to log it off: a second signal,
  // of either kind, ends that wait.
  server.holdRoute("logoff");
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  ASSERT_TRUE(server.awaitHeld("logoff", 1, PATIENCE));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  const int status = waitFor(pid);
  server.release("files");
  server.release("logoff");
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  expectNoReportKept();
}

}  // namespace
