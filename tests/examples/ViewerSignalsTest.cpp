// The viewer as a user ends it with a signal at the password prompt on a terminal.

#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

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

/// The viewer's command line, made before a fork: the child of a process with threads
/// may call nothing that allocates.
class CommandLine {
public:
  explicit CommandLine(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {
    argv_.push_back(const_cast<char*>(VIEWER_PATH));
    for (auto& argument : arguments_) argv_.push_back(argument.data());
    argv_.push_back(nullptr);
  }
  /// Replaces the child with the viewer; never returns.
  [[noreturn]] void exec() const {
    ::execv(VIEWER_PATH, argv_.data());
    ::_exit(127);
  }

private:
  std::vector<std::string> arguments_;
  std::vector<char*> argv_;
};

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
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

}  // namespace
