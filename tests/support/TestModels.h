#pragma once

#include <memory>
#include <vector>

#include "vorn/events/Callbacks.h"
#include "vorn/events/ChangeEvents.h"
#include "vorn/events/EventDispatcher.h"
#include "vorn/properties/Property.h"
#include "vorn/properties/PropertyOwner.h"
#include "vorn/properties/VectorProperty.h"
#include "vorn/properties/WeakProperty.h"

namespace testing_support {

enum class Shade : int { NONE = 0, LIGHT = 1, DARK = 2 };

/// A small model with one property of each kind, as a record class would have them.
class Node : public vorn::BaseModel {
public:
  static std::shared_ptr<Node> create() {
    auto node = std::make_shared<Node>();
    node->initialize();
    return node;
  }

  vorn::Property<vorn::Text> name{this};
  vorn::Property<int> count{this};
  vorn::Property<double> weight{this};
  vorn::Property<Shade> shade{this};
  vorn::Property<std::shared_ptr<Node>> child{this};
  vorn::VectorProperty<std::shared_ptr<Node>> children{this};
  vorn::VectorProperty<vorn::Text> tags{this};
  vorn::VectorProperty<Shade> shades{this};
};

/// Another model class, for tests of the wrong class.
class Other : public vorn::BaseModel {
public:
  static std::shared_ptr<Other> create() { return std::make_shared<Other>(); }
  vorn::Property<int> value{this};
};

/// Records every event it hears, with the event's sources at the moment of delivery.
class Recorder : public std::enable_shared_from_this<Recorder> {
public:
  struct Heard {
    std::shared_ptr<vorn::PortableEvent> event;
    const vorn::EventDispatcher* original;
    const vorn::EventDispatcher* current;
  };

  static std::shared_ptr<Recorder> create() { return std::make_shared<Recorder>(); }

  void listenTo(vorn::EventDispatcher& source, int type = vorn::EventDispatcher::ALL) {
    source.addEventListener(type, vorn::EventCallback<Recorder>::create(shared_from_this(), &Recorder::hear));
  }

  void hear(std::shared_ptr<vorn::PortableEvent> event) {
    heard.push_back({event, event->getOriginalSource(), event->getCurrentSource()});
  }

  std::size_t count() const { return heard.size(); }

  template <class E>
  std::shared_ptr<E> last() const {
    return heard.empty() ? nullptr : std::dynamic_pointer_cast<E>(heard.back().event);
  }

  std::vector<Heard> heard;
};

}  // namespace testing_support
