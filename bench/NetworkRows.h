#pragma once

// The network the benches draw: n node rows on a square grid and 2n link rows, half of
// the links before the nodes they join, with the model that binds their columns.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kro/data/DataSource.h"
#include "linvora/model/NetworkDiagram.h"
#include "vorn/text/NumberConversions.h"

namespace bench_support {

// A prefix and a number, appended rather than concatenated: g++'s -O3 mistakes the
// concatenation of a literal and a temporary for an overlapping copy.
inline std::string text(const char* prefix, std::size_t number) {
  std::string result(prefix);
  result += std::to_string(number);
  return result;
}

inline const std::vector<std::string> NETWORK_COLUMNS{"kind", "id", "from", "to", "x", "y", "direction"};
/// The distance between neighbours on the grid, in diagram units.
constexpr float GRID_SPACING = 60.0f;

/// The id of node `i`.
inline std::string nodeId(std::size_t i) { return text("n", i); }

inline std::shared_ptr<kro::TableDataSource> networkOf(std::size_t nodes) {
  auto source = kro::TableDataSource::create(NETWORK_COLUMNS);
  const auto side = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(nodes))));
  std::size_t links = 0;
  const auto link = [&](std::size_t from, std::size_t to) {
    source->addRow({"LINK", text("l", links++), nodeId(from), nodeId(to), "", "", links % 2 == 0 ? "TO" : "BOTH"});
  };
  for (std::size_t i = 0; i < nodes; ++i) {
    // Half of the links come before the nodes they join.
    link(i, (i + 1) % nodes);
    source->addRow({"NODE", nodeId(i), "", "",
                    vorn::NumberConversions::format(static_cast<float>(i % side) * GRID_SPACING),
                    vorn::NumberConversions::format(static_cast<float>(i / side) * GRID_SPACING), ""});
  }
  for (std::size_t i = 0; i < nodes; ++i) link(i, (i * 7 + 3) % nodes);
  return source;
}

inline std::shared_ptr<kro::NetworkDiagram> networkModel() {
  auto model = kro::NetworkDiagram::create();
  const auto column = [](const char* name) { return vorn::makeText(name); };
  model->type.set(kro::ClassificationRole::create(column("kind")));
  model->nodeId.set(kro::ClassificationRole::create(column("id")));
  model->linkId.set(kro::ClassificationRole::create(column("id")));
  model->fromId.set(kro::ClassificationRole::create(column("from")));
  model->toId.set(kro::ClassificationRole::create(column("to")));
  model->nodeX.set(kro::PlotRole::create(column("x")));
  model->nodeY.set(kro::PlotRole::create(column("y")));
  model->linkDirection.set(kro::Role::create(column("direction")));
  return model;
}

}  // namespace bench_support
