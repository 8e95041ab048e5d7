#pragma once

#include <gtest/gtest.h>

#include <cstddef>

namespace testing_support {

/// On a committed scene of either kind: a selection of row `drawn` lights its items, and
/// a later selection of only a row past the rows, which names no item, leaves nothing lit.
template <class Scene, class Source>
void expectASelectionPastTheRowsLightsNothing(Scene& scene, Source& source, std::size_t drawn) {
  source.setSelectedIndices({drawn});
  scene.renderer->updateSelectionDisplay();
  ASSERT_FALSE(scene.display().getSelections().at(0).empty());
  source.setSelectedIndices({source.getObservationCount() + 1});
  scene.renderer->updateSelectionDisplay();
  const auto& selections = scene.display().getSelections();
  const auto lit = selections.find(0);
  EXPECT_TRUE(lit == selections.end() || lit->second.empty());
}

/// On a committed scene of either kind: after a selection of row `drawn` has lit its
/// items, a selection of no rows at all leaves nothing lit.
template <class Scene, class Source>
void expectAnEmptySelectionLightsNothing(Scene& scene, Source& source, std::size_t drawn) {
  source.setSelectedIndices({drawn});
  scene.renderer->updateSelectionDisplay();
  ASSERT_FALSE(scene.display().getSelections().at(0).empty());
  source.setSelectedIndices({});
  scene.renderer->updateSelectionDisplay();
  const auto& selections = scene.display().getSelections();
  const auto lit = selections.find(0);
  EXPECT_TRUE(lit == selections.end() || lit->second.empty());
}

}  // namespace testing_support
