#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "transport/model/predicate/PredicateParser.h"

namespace predicate_testing {

/// What one parse gave: the tree, if any, and what it wrote to the standard output.
struct Parsed {
  std::unique_ptr<transport::AstRootNode> tree;
  std::string output;
};

inline Parsed parseCapturingOutput(const std::string& text) {
  testing::internal::CaptureStdout();
  Parsed parsed;
  parsed.tree = transport::parsePredicate(vorn::makeText(text));
  parsed.output = testing::internal::GetCapturedStdout();
  return parsed;
}

/// The line that a failed parse writes, for the given reason.
inline std::string failureLine(const std::string& reason) { return "\nPredicate parse error: " + reason + "\n"; }

inline std::string printed(const transport::AstNode& node) {
  std::ostringstream out;
  node.print(out);
  return out.str();
}

}  // namespace predicate_testing
