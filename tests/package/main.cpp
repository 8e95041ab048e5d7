// Uses the installed package as a host does: through its public headers and shared
// libraries only. A monitored vector reports two additions to a listener of the host's
// own, and a decision tree knows its roles; the process exits 0 when both hold.

#include <linvora/linvora.h>
#include <transport/transport.h>
#include <vorn/events/Callbacks.h>
#include <vorn/events/MonitoredVector.h>

#include <cstddef>
#include <cstdio>
#include <memory>

namespace {

/// The host's listener: remembers what the vector's changes added.
class AdditionLog {
public:
  void vectorChanged(std::shared_ptr<vorn::PortableEvent> event) {
    auto change = std::dynamic_pointer_cast<vorn::VectorChangeEvent<int>>(event);
    if (!change) return;
    ++events_;
    source_ = change->getOriginalSource();
    for (int value : change->getAdded()) sum_ += value;
  }

  std::size_t events() const { return events_; }
  int sum() const { return sum_; }
  const vorn::EventDispatcher* source() const { return source_; }

private:
  std::size_t events_ = 0;
  int sum_ = 0;
  const vorn::EventDispatcher* source_ = nullptr;
};

}  // namespace

int main() {
  auto numbers = vorn::MonitoredVector<int>::create();
  auto log = std::make_shared<AdditionLog>();
  numbers->addEventListener(vorn::AbstractMonitoredVector::VECTOR_CHANGE_EVENT,
                            vorn::EventCallback<AdditionLog>::create(log, &AdditionLog::vectorChanged));

  numbers->push_back(7);
  numbers->push_back(11);

  if (log->events() != 2 || log->sum() != 18 || log->source() != numbers.get()) {
    std::fprintf(stderr, "package host: expected 2 changes adding 18 from the vector, got %zu adding %d\n",
                 log->events(), log->sum());
    return 1;
  }
  auto tree = kro::DecisionTree::create();
  if (tree->getWrapperTypeId() != kro::DecisionTree::WRAPPER_TYPE_ID ||
      tree->getRoleMetadata()->getRolePropertyForXMLName(kro::NodeLinkDiagramRoleNames::NODE_ID) != &tree->nodeId) {
    std::fprintf(stderr, "package host: the decision tree does not know its node id role\n");
    return 1;
  }
  std::puts("package host: the installed libraries reported both additions and made a decision tree");
  return 0;
}
