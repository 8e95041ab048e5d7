#pragma once

#include <string_view>

#include "vorn/Export.h"
#include "vorn/system/Replaceable.h"

namespace vorn {

/// Where the libraries write the few lines they print for a developer: a position out
/// of range, a predicate that does not parse.
///
/// `OutputSink::current()` is the one instance the libraries use, the real
/// `OutputSink::system()`, which writes the bytes to standard output, unless a
/// `ScopedOutputSink` has put another in its place (a host that keeps standard output for
/// itself, or a test that reads the lines). Any thread may write.
class VORN_EXPORT OutputSink {
public:
  virtual ~OutputSink() = default;

  /// Writes `text` as it stands, in one piece, so that lines written from threads at once
  /// do not mix.
  virtual void write(std::string_view text) = 0;

  /// The sink the libraries write to now.
  static OutputSink& current();
  /// Standard output.
  static OutputSink& system();
};

extern template class Replaceable<OutputSink>;

inline OutputSink& OutputSink::current() { return Replaceable<OutputSink>::current(); }

/// Makes a sink the current one for as long as the scope lives (see `Replaceable`).
using ScopedOutputSink = Replaceable<OutputSink>::Scope;

}  // namespace vorn
