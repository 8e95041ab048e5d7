/*
 * A copy shares the style but starts with empty sub-model lists, whose pointers would address the
 * source's members.
 */
#include "kro/model/KROModel.h"

namespace kro {

KROModel::KROModel(const KROModel& other) : vorn::BaseModel(other), style_(other.style_) {}

KROModel::~KROModel() = default;

std::shared_ptr<const vorn::Style> KROModel::getStyle() const {
  if (style_) return style_;
  return vorn::Style::getSharedInstance();
}

}  // namespace kro
