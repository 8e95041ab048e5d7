#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vorn/Export.h"
#include "vorn/events/Callbacks.h"
#include "vorn/events/PortableEvent.h"
#include "vorn/events/Wrappable.h"

namespace vorn {

namespace detail {
class ListenerTable;
}
template <class E>
class VectorProperty;

/// The source of events: keeps listeners per event type and hands each event to them.
///
/// Every model, property, monitored vector and manager is one. Event types are integers
/// that `eventType` gives out by name, the same id for the same name in the whole process.
///
/// Rules of a dispatch:
/// - the listeners of the event's type run first, in registration order, then those
///   registered for `ALL`, in registration order;
/// - the dispatch walks the listeners present when it began: one removed during it is
///   not called later in it, one added during it is not called in it;
/// - listeners run synchronously on the dispatching thread, and may add, remove, mutate
///   and dispatch again; the dispatcher may even be destroyed by one of them, which ends
///   the dispatch;
/// - while dispatch is off, nothing is delivered.
///
/// `addEventListener` keeps a callback only once: one that `isEqual`s a callback already
/// kept for the same type is ignored. Expired callbacks are dropped on the way (on add
/// and during dispatch). Adding and removing n listeners costs O(n log n) in all.
///
/// One thread at a time uses a dispatcher; the type registry may be used from any thread.
/// A dispatcher costs its flags beside its virtual table: most never have a listener, so
/// the table of those that do is kept aside, in one table for the process keyed by the
/// dispatcher's address, and looked up only by a dispatcher whose flags say it has one.
class VORN_EXPORT EventDispatcher : public virtual Wrappable {
public:
  /// Listens to every event type; removing with `ALL` removes every type.
  static constexpr int ALL = 0;

  /// The id of the event type called `name`: the same name always gives the same id, a
  /// new name the next free one. Thread-safe; usable during static initialisation.
  static int getNextAvailableEventTypeIndex(std::string_view name);
  static int eventType(std::string_view name) { return getNextAvailableEventTypeIndex(name); }
  /// The name an id was given for, or an empty string for an id never given out.
  static std::string getEventTypeName(int type);

  EventDispatcher() = default;
  /// Copies the switches (dispatch, caching), never the listeners.
  EventDispatcher(const EventDispatcher& other);
  EventDispatcher& operator=(const EventDispatcher& other);
  // Most dispatchers never had a listener: theirs is a test, in line.
  ~EventDispatcher() override {
    if (testFlag(TABLED_FLAG)) [[unlikely]]
      leaveTable();
  }

  virtual void setCachingIsEnabled(bool enabled);
  virtual void setDispatchIsEnabled(bool enabled);
  /// Drops whatever is held back while caching; a plain dispatcher holds nothing.
  virtual void clearCache() {}

  bool getDispatchIsEnabled() const { return (flags_ & DISPATCH_FLAG) != 0; }
  bool getCachingIsEnabled() const { return (flags_ & CACHING_FLAG) != 0; }

  void addEventListener(int type, std::shared_ptr<AbstractEventCallback> callback);
  /// Removes the callbacks of `type` (of every type for `ALL`) whose listener is `listener`.
  void removeEventListener(int type, const void* listener);
  /// The same, for a listener given by a typed pointer (normalised to its most-derived object).
  template <class L>
    requires(!std::is_void_v<L>)
  void removeEventListener(int type, const L* listener) { removeEventListener(type, listenerAddress(listener)); }

  /// Whether a live callback is kept for exactly this type.
  bool hasEventListener(int type) const;
  /// How many callbacks are kept for exactly this type, expired ones included.
  std::size_t getEventListenerCount(int type) const;

  /// Hands the event to this dispatcher's listeners as its current source. Returns false
  /// when dispatch is off (nothing was delivered).
  bool dispatchEvent(std::shared_ptr<PortableEvent> event);

  unsigned getWrapperTypeId() const override { return WrapperTypeId::EVENT_DISPATCHER; }

protected:
  /// How one delivery ended, for the code that passes an event on afterwards.
  enum class Delivery { Delivered, Silent, Destroyed };
  Delivery deliver(const std::shared_ptr<PortableEvent>& event);
  /// Whether a callback of any type is kept, so that an event made for no one can be
  /// left unmade.
  bool hasAnyEventListener() const;

  // Switches of this object, sixteen of them. The low four are the dispatcher's;
  // subclasses take bits from FIRST_SUBCLASS_FLAG up to LAST_FLAG, and the four from
  // FIRST_SPARE_FLAG below it once those are taken.
  static constexpr std::uint32_t DISPATCH_FLAG = 1u << 0;
  static constexpr std::uint32_t CACHING_FLAG = 1u << 1;
  // A subclass keeps a listener that it registers only once the listener could matter
  // (see `wakeListener`).
  static constexpr std::uint32_t ASLEEP_FLAG = 1u << 2;
  // A listener table is kept aside for this dispatcher.
  static constexpr std::uint32_t TABLED_FLAG = 1u << 3;
  static constexpr std::uint32_t FIRST_SPARE_FLAG = 1u << 4;
  static constexpr std::uint32_t FIRST_SUBCLASS_FLAG = 1u << 8;
  static constexpr std::uint32_t LAST_FLAG = 1u << 15;

  bool testFlag(std::uint32_t flag) const { return (flags_ & flag) != 0; }
  /// Whether, of the switches in `mask`, exactly those in `raised` are on.
  bool flagsAre(std::uint32_t mask, std::uint32_t raised) const { return (flags_ & mask) == raised; }
  void setFlag(std::uint32_t flag, bool on) {
    flags_ = static_cast<std::uint16_t>(on ? (flags_ | flag) : (flags_ & ~flag));
  }
  /// Raises `flag` and answers all switches as they were before, in one read.
  std::uint32_t raiseFlag(std::uint32_t flag) {
    const std::uint32_t before = flags_;
    flags_ = static_cast<std::uint16_t>(before | flag);
    return before;
  }

  /// Storage that a subclass hangs off the listener table, so that seldom-used state
  /// (a property's held-back value) costs nothing until it is used.
  class Attachment {
  public:
    virtual ~Attachment() = default;
  };
  Attachment* getAttachment() const;
  void setAttachment(std::unique_ptr<Attachment> attachment);

  /// Registers the listener kept asleep while `ASLEEP_FLAG` is raised, and lowers it. A
  /// silent source delivers nothing, so its listener may wait: every call that adds,
  /// removes, counts or could deliver to listeners runs this first, so that the listener
  /// stands where it would had it been registered at once.
  virtual void wakeListener() { setFlag(ASLEEP_FLAG, false); }

private:
  friend class detail::ListenerTable;
  // A vector property that leaves its vector during a change it has not heard yet settles
  // what that change did to its elements' links.
  template <class E>
  friend class VectorProperty;
  /// The events this dispatcher is delivering at this moment, innermost first: for a
  /// listener that leaves while a delivery has not reached it yet, and so will not hear it.
  std::vector<std::shared_ptr<PortableEvent>> getEventsInDelivery() const;
  /// This dispatcher's listener table, made on first use.
  detail::ListenerTable& table();
  /// The table kept aside for this dispatcher, or null when it has none.
  detail::ListenerTable* findTable() const { return testFlag(TABLED_FLAG) ? lookUpTable() : nullptr; }
  detail::ListenerTable* lookUpTable() const;
  /// The end of a dispatcher that has a table: a dispatch that is still running keeps it.
  void leaveTable();

  std::uint16_t flags_ = DISPATCH_FLAG;

protected:
  /// Two bytes beside the switches for a subclass to keep one small value of its own in (a
  /// property the distance to its owner, a model how often its first holder holds it).
  /// Zero at first; a copy or an assignment leaves it alone. The four bytes after it, up to
  /// the next eight-byte boundary, take the first member of a subclass: a property's value
  /// of four bytes or less lies there, so that a property of a number, flag or enumeration
  /// takes 16 bytes.
  std::int16_t subclassWord_ = 0;
};

}  // namespace vorn
