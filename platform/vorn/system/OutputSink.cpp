/*
 * Passes text to standard output through one sink shared by the process.
 */
#include "vorn/system/OutputSink.h"

#include <iostream>

namespace vorn {

namespace {

class StandardOutput final : public OutputSink {
public:
  void write(std::string_view text) override {
    // Writing by length means the view needs no terminating NUL.
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
};

}  // namespace

OutputSink& OutputSink::system() {
  static StandardOutput sink;
  return sink;
}

template class Replaceable<OutputSink>;

}  // namespace vorn
