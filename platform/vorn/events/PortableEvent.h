#pragma once

#include <iosfwd>
#include <memory>

#include "vorn/Export.h"
#include "vorn/events/Wrappable.h"

namespace vorn {

class EventDispatcher;

/// One event on its way from a source to the listeners of that source.
///
/// The type is an id from the event-type registry (`EventDispatcher::eventType`). The
/// original source is the object where the event arose; the current source is the
/// dispatcher that is handing it out now, which differs while a property change travels
/// up through the models that hold the property. Events are made with `create` and held
/// by shared handle, so a listener may keep one after its dispatch. An event is filled by
/// its maker before dispatch; while it travels, each hop sets its current source, so it
/// may be handed to another thread only once its dispatch has returned.
class VORN_EXPORT PortableEvent : public virtual Wrappable {
public:
  static std::shared_ptr<PortableEvent> create(int type, EventDispatcher* source);

  PortableEvent(int type, EventDispatcher* source) : type_(type), originalSource_(source), currentSource_(source) {}
  ~PortableEvent() override = default;

  int getType() const { return type_; }
  void setType(int type) { type_ = type; }

  /// The dispatcher the event started from, and the one dispatching it now. Plain
  /// pointers: sources are often properties held by value inside their models, so an
  /// event kept past its dispatch must not use them once their owner may be gone.
  EventDispatcher* getOriginalSource() const { return originalSource_; }
  EventDispatcher* getCurrentSource() const { return currentSource_; }
  void setCurrentSource(EventDispatcher* source) { currentSource_ = source; }

  /// Writes and reads the event's type; subclasses add nothing. Returns false when the
  /// stream fails.
  virtual bool serialize(std::ostream& out) const;
  virtual bool unserialize(std::istream& in);

  unsigned getWrapperTypeId() const override { return WrapperTypeId::PORTABLE_EVENT; }

private:
  int type_;
  EventDispatcher* originalSource_;
  EventDispatcher* currentSource_;
};

}  // namespace vorn
