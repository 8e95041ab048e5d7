#pragma once

#include <clocale>
#include <locale>
#include <stdexcept>
#include <string>

namespace testsupport {

/// Makes the locale `name` the process's own for the life of the object, as a host may:
/// C++'s global locale and, with it, C's. The locales before are put back at the end.
/// `installed()` is false, and nothing changes, when the system lacks the locale.
class ScopedLocale {
public:
  explicit ScopedLocale(const char* name) : before_(std::locale()), beforeC_(std::setlocale(LC_ALL, nullptr)) {
    try {
      std::locale::global(std::locale(name));  // a named locale sets C's as well
    } catch (const std::runtime_error&) {
      return;
    }
    installed_ = true;
  }
  ~ScopedLocale() {
    if (!installed_) return;
    std::locale::global(before_);
    std::setlocale(LC_ALL, beforeC_.c_str());
  }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

  bool installed() const { return installed_; }

private:
  std::locale before_;
  std::string beforeC_;
  bool installed_ = false;
};

}  // namespace testsupport
