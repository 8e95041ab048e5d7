// A host that loads its plug-in, which links transport, has it use a depot, unloads it
// and loads it again, three times; as RTLD_GLOBAL when its second argument says
// "global". Each round must finish, and the process end with status 0; an alarm ends a
// round that hangs. Arguments: the plug-in and "local" or "global"; the depot's folder is
// made for the run in the temporary folder and removed after it.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

constexpr int ROUNDS = 3;
constexpr unsigned PATIENCE_SECONDS = 20;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int scope = std::strcmp(argv[2], "global") == 0 ? RTLD_GLOBAL : RTLD_LOCAL;
  std::string pattern = (std::filesystem::temp_directory_path() / "reload-host-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path folder = pattern;
  ::alarm(PATIENCE_SECONDS);
  int status = 0;
  for (int round = 0; round < ROUNDS && status == 0; ++round) {
    void* plugin = ::dlopen(argv[1], RTLD_NOW | scope);
    if (plugin == nullptr) {
      std::cerr << ::dlerror() << '\n';
      status = 1;
      break;
    }
    auto* use = reinterpret_cast<int (*)(const char*)>(::dlsym(plugin, "useTheDepot"));
    status = use != nullptr ? use(folder.c_str()) : 1;
    if (::dlclose(plugin) != 0) status = 1;
  }
  std::filesystem::remove_all(folder);
  return status;
}
