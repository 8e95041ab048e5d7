#pragma once

#include <cstddef>
#include <memory>

#include "vorn/Export.h"
#include "vorn/system/Operation.h"

namespace vorn {

/// A serial queue of operations with a thread of its own.
///
/// Operations run one at a time, in the order they were added, on the manager's thread,
/// which starts with the first operation and stays until the manager goes. One manager
/// serves one connection, so that the work of a connection keeps its order while other
/// connections run beside it. Made by `ResourceManager::createOperationManager` and held
/// by shared handle.
///
/// Thread-safe: any thread may add operations. Destroying the manager drops the
/// operations that wait, without running them (each hears of it through its `dropped`,
/// on the destroying thread), lets the one that runs finish and stops
/// the thread. Destroyed from inside one of its own operations' `run`, it cannot wait for
/// its own thread, which then ends by itself when that operation returns.
class VORN_EXPORT OperationManager {
public:
  OperationManager();
  ~OperationManager();
  OperationManager(const OperationManager&) = delete;
  OperationManager& operator=(const OperationManager&) = delete;

  /// Puts `operation` at the back of the queue; it runs once for each time it is added,
  /// also when it is cancelled (its `run` reads the mark). The queue holds it until it
  /// has run. An empty handle is ignored.
  void addOperation(std::shared_ptr<Operation> operation);

  /// How many operations wait or run.
  std::size_t getOperationCount() const;

private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vorn
