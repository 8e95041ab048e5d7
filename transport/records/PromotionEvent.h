#pragma once

#include <memory>

#include "transport/Export.h"
#include "vorn/events/PortableEvent.h"

namespace transport {

class BaseReport;
class Report;

/// Announces that a report known only by its identity now has a full report object:
/// dispatched as `BaseReport::PROMOTION` on the base report, carrying both. The event
/// keeps both reports alive while it lives. Main thread.
class TRANSPORT_EXPORT PromotionEvent final : public vorn::PortableEvent {
public:
  static std::shared_ptr<PromotionEvent> create(int type, vorn::EventDispatcher* source,
                                                std::shared_ptr<BaseReport> baseReport,
                                                std::shared_ptr<Report> promotedReport);

  PromotionEvent(int type, vorn::EventDispatcher* source, std::shared_ptr<BaseReport> baseReport,
                 std::shared_ptr<Report> promotedReport);

  std::shared_ptr<BaseReport> getBaseReport() const { return baseReport_; }
  std::shared_ptr<Report> getPromotedReport() const { return promotedReport_; }

private:
  std::shared_ptr<BaseReport> baseReport_;
  std::shared_ptr<Report> promotedReport_;
};

}  // namespace transport
