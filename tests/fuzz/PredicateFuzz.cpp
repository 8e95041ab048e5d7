// Feeds arbitrary bytes to the predicate parser as a filter's text, and prints and
// destroys whatever tree it gives, so that the sanitizers watch the scanner, the parser,
// printing and destruction on every input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string_view>

#include "transport/model/predicate/PredicateParser.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Each failed parse writes a line to the standard output; the fuzzer reports on the
  // standard error, so the lines go nowhere.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::perror("predicate_fuzz: /dev/null");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = vorn::makeText(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto tree = transport::parsePredicate(text);
  if (tree) {
    std::ostringstream out;
    tree->print(out);
  }
  return 0;
}
