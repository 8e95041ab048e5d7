#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "kro/Export.h"
#include "kro/model/Graph.h"
#include "vorn/xml/ParserContext.h"

namespace kro {

/// What the parse of one graph template gives: the graph model, and every warning in the
/// order it arose.
///
/// Kept in the parse's context manager under `CONTEXT_NAME`, where every parser of the
/// parse finds it. At most `MAX_WARNINGS` warnings are kept; later ones are only counted.
/// One parse, one thread.
class KRO_EXPORT GraphParserResults final : public vorn::ParserContext {
public:
  static constexpr const char* CONTEXT_NAME = "kro.graphParserResults";
  static constexpr std::size_t MAX_WARNINGS = 100;

  static std::shared_ptr<GraphParserResults> create() { return std::make_shared<GraphParserResults>(); }
  GraphParserResults() : vorn::ParserContext(CONTEXT_NAME) {}

  /// The graph the template made; empty when the document gave no model.
  const std::shared_ptr<Graph>& getGraph() const { return graph_; }
  void setGraph(std::shared_ptr<Graph> graph) { graph_ = std::move(graph); }

  void addWarning(std::string warning);
  const std::vector<std::string>& getWarnings() const { return warnings_; }
  /// How many warnings arose beyond the cap.
  std::size_t getDroppedWarningCount() const { return dropped_; }

private:
  std::shared_ptr<Graph> graph_;
  std::vector<std::string> warnings_;
  std::size_t dropped_ = 0;
};

}  // namespace kro
