#include "vorn/events/EventDispatcher.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "vorn/text/NameRegistry.h"

namespace vorn {

namespace {

/// Names and ids of event types, for the whole process. Built on first use, so that
/// the constants of other libraries may be initialised from it in any order. Id 0,
/// which it never gives out, is ALL.
NameRegistry& eventTypeRegistry() {
  static NameRegistry registry;
  return registry;
}

}  // namespace

int EventDispatcher::getNextAvailableEventTypeIndex(std::string_view name) {
  return eventTypeRegistry().idForName(name);
}

std::string EventDispatcher::getEventTypeName(int type) { return eventTypeRegistry().nameForId(type); }

namespace detail {

/// The index of a dispatcher's callbacks by listener address. Most dispatchers (a
/// vector listened to by its property, a model by its parent) keep one or two listeners:
/// those rows stand inline, and only a dispatcher with more builds a hash.
class ListenerIndex {
public:
  struct Key {
    int type;
    std::uint64_t number;
  };
  /// What a visit does with the row it is shown.
  enum class Step { Keep, Erase, Stop };

  void add(const void* listener, Key key) {
    if (!hashed_ && count_ < INLINE_ROWS) {
      rows_[count_++] = {listener, key};
      return;
    }
    if (!hashed_) {
      hashed_ = std::make_unique<std::unordered_multimap<const void*, Key>>();
      for (std::size_t i = 0; i < count_; ++i) hashed_->emplace(rows_[i].listener, rows_[i].key);
      count_ = 0;
    }
    hashed_->emplace(listener, key);
  }

  /// Shows `step` each row of `listener`, erasing those it answers Erase for; true when
  /// it answered Stop.
  template <class F>
  bool visit(const void* listener, F&& step) {
    if (hashed_) {
      auto range = hashed_->equal_range(listener);
      for (auto it = range.first; it != range.second;) {
        auto current = it++;
        switch (step(current->second)) {
          case Step::Keep:
            break;
          case Step::Erase:
            hashed_->erase(current);
            break;
          case Step::Stop:
            return true;
        }
      }
      return false;
    }
    for (std::size_t i = 0; i < count_;) {
      if (rows_[i].listener != listener) {
        ++i;
        continue;
      }
      switch (step(rows_[i].key)) {
        case Step::Keep:
          ++i;
          break;
        case Step::Erase:
          std::move(rows_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                    rows_.begin() + static_cast<std::ptrdiff_t>(count_),
                    rows_.begin() + static_cast<std::ptrdiff_t>(i));
          --count_;
          break;
        case Step::Stop:
          return true;
      }
    }
    return false;
  }

private:
  static constexpr std::size_t INLINE_ROWS = 2;
  struct Row {
    const void* listener;
    Key key;
  };
  std::array<Row, INLINE_ROWS> rows_{};
  std::size_t count_ = 0;
  std::unique_ptr<std::unordered_multimap<const void*, Key>> hashed_;
};

/// The listeners of one dispatcher. Each type keeps its callbacks ordered by a
/// registration number; an index by listener address finds a listener's callbacks for
/// removal and for the equality test on add, so neither walks the whole table.
class ListenerTable {
public:
  struct Entry {
    std::shared_ptr<AbstractEventCallback> callback;
    const void* listener;
  };
  /// The entries of one type by registration number, ascending. A removed entry drops
  /// its callback at once and leaves its row as a gap, so that a removal shifts nothing;
  /// the gaps close when an entry comes while they outnumber the entries. The first row
  /// stands in the list itself: a list of one entry allocates nothing. A row found stays
  /// where it is until the next `append`.
  class Ordered {
  public:
    struct Row {
      std::uint64_t number = 0;
      Entry entry{};
    };

    std::size_t size() const { return live_; }
    /// The entry of this number, or null.
    Row* find(std::uint64_t number) {
      const std::size_t at = lowerBound(number);
      if (at == count_) return nullptr;
      Row& row = rowAt(at);
      return row.number == number && row.entry.callback ? &row : nullptr;
    }
    /// The first entry numbered above `after`, or null.
    Row* next(std::uint64_t after) {
      for (std::size_t at = lowerBound(after + 1); at < count_; ++at) {
        if (rowAt(at).entry.callback) return &rowAt(at);
      }
      return nullptr;
    }
    /// Adds an entry numbered above every other.
    void append(std::uint64_t number, Entry entry) {
      if (count_ - live_ > live_) closeGaps();
      if (count_ == 0) {
        first_ = {number, std::move(entry)};
      } else {
        more_.push_back({number, std::move(entry)});
      }
      ++count_;
      ++live_;
    }
    void erase(Row& row) {
      // The callback goes last, once the list is whole again: its end may run code that
      // comes back to this dispatcher.
      const auto dropped = std::move(row.entry.callback);
      row.entry.callback = nullptr;
      --live_;
    }
    /// Calls `f` with each entry's row, in order; `f` may erase rows but not append.
    template <class F>
    void forEach(F&& f) {
      for (std::size_t at = 0; at < count_; ++at) {
        if (rowAt(at).entry.callback) f(rowAt(at));
      }
    }
    template <class F>
    bool anyOf(F&& f) const {
      for (std::size_t at = 0; at < count_; ++at) {
        const Row& row = at == 0 ? first_ : more_[at - 1];
        if (row.entry.callback && f(row.entry)) return true;
      }
      return false;
    }

  private:
    Row& rowAt(std::size_t at) { return at == 0 ? first_ : more_[at - 1]; }
    std::size_t lowerBound(std::uint64_t number) {
      std::size_t low = 0, high = count_;
      while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (rowAt(middle).number < number) {
          low = middle + 1;
        } else {
          high = middle;
        }
      }
      return low;
    }
    void closeGaps() {
      std::size_t kept = 0;
      for (std::size_t at = 0; at < count_; ++at) {
        if (!rowAt(at).entry.callback) continue;
        if (kept != at) rowAt(kept) = std::move(rowAt(at));
        ++kept;
      }
      count_ = kept;
      more_.resize(kept > 0 ? kept - 1 : 0);
    }

    Row first_;
    std::vector<Row> more_;
    std::size_t count_ = 0, live_ = 0;
  };
  struct TypeList {
    int type;
    Ordered entries;
  };
  using Key = ListenerIndex::Key;
  using Step = ListenerIndex::Step;

  /// The lists by type: the first where the table stands, since most dispatchers are
  /// heard for one type, and any later ones in a vector.
  class TypeLists {
  public:
    TypeList* find(int type) {
      if (first_.type == type) return &first_;
      for (auto& list : more_)
        if (list.type == type) return &list;
      return nullptr;
    }
    TypeList& add(int type) {
      if (first_.type != UNUSED) return more_.emplace_back(TypeList{type, {}});
      first_.type = type;
      return first_;
    }
    template <class F>
    void forEach(F&& f) {
      if (first_.type != UNUSED) f(first_);
      for (auto& list : more_) f(list);
    }

  private:
    // Types are ids the registry gave out: the first list is unused while it has this one.
    static constexpr int UNUSED = std::numeric_limits<int>::min();
    TypeList first_{UNUSED, {}};
    std::vector<TypeList> more_;
  };

  TypeLists lists;
  ListenerIndex byListener;
  std::uint64_t nextNumber = 1;
  std::size_t addsSinceSweep = 0;
  std::size_t size = 0;
  unsigned dispatchDepth = 0;
  // The events being delivered now, innermost first: each delivery links its own on its
  // stack frame.
  struct InDelivery {
    const std::shared_ptr<PortableEvent>* event;
    const InDelivery* outer;
  };
  const InDelivery* inDelivery = nullptr;
  bool orphaned = false;  // the dispatcher died during a dispatch that still runs
  std::unique_ptr<EventDispatcher::Attachment> attachment;

  TypeList* find(int type) { return lists.find(type); }

  const TypeList* find(int type) const { return const_cast<ListenerTable*>(this)->find(type); }

  void add(int type, std::shared_ptr<AbstractEventCallback> callback) {
    if (callback->isExpired()) return;
    const void* listener = callback->getListener();
    const bool kept = byListener.visit(listener, [&](const Key& key) {
      if (key.type != type) return Step::Keep;
      TypeList* list = find(type);
      Ordered::Row* found = list->entries.find(key.number);
      if (found->entry.callback->isExpired()) {
        --size;
        list->entries.erase(*found);
        return Step::Erase;
      }
      return found->entry.callback->isEqual(*callback) ? Step::Stop : Step::Keep;
    });
    if (kept) return;
    TypeList* list = find(type);
    if (list == nullptr) list = &lists.add(type);
    std::uint64_t number = nextNumber++;
    list->entries.append(number, Entry{std::move(callback), listener});
    byListener.add(listener, Key{type, number});
    ++size;
    if (++addsSinceSweep > std::max<std::size_t>(16, size)) sweep();
  }

  void remove(int type, const void* listener) {
    byListener.visit(listener, [&](const Key& key) {
      if (type != EventDispatcher::ALL && key.type != type) return Step::Keep;
      TypeList* list = find(key.type);
      Ordered::Row* found = list->entries.find(key.number);
      if (found->entry.callback->getListener() != listener && !found->entry.callback->isExpired()) return Step::Keep;
      --size;
      list->entries.erase(*found);
      return Step::Erase;
    });
  }

  /// Drops one entry (found during a dispatch) and its index row.
  void erase(TypeList& list, Ordered::Row& entry) {
    bool erased = false;
    byListener.visit(entry.entry.listener, [&](const Key& key) {
      if (erased || key.type != list.type || key.number != entry.number) return Step::Keep;
      erased = true;
      return Step::Erase;
    });
    --size;
    list.entries.erase(entry);
  }

  /// Drops every expired callback; run after as many adds as there are entries, so its
  /// cost is constant per add.
  void sweep() {
    addsSinceSweep = 0;
    lists.forEach([this](TypeList& list) {
      list.entries.forEach([&](Ordered::Row& row) {
        if (row.entry.callback->isExpired()) erase(list, row);
      });
    });
  }

  /// Calls the callbacks of one type numbered up to `last`. Returns false when the
  /// dispatcher died during a call.
  bool run(int type, std::uint64_t last, const std::shared_ptr<PortableEvent>& event) {
    std::uint64_t after = 0;
    while (true) {
      // Listeners may add types (moving the lists) or remove entries, so look up again.
      TypeList* list = find(type);
      if (list == nullptr) return true;
      Ordered::Row* row = list->entries.next(after);
      if (row == nullptr || row->number > last) return true;
      after = row->number;
      if (row->entry.callback->isExpired()) {
        erase(*list, *row);
        continue;
      }
      std::shared_ptr<AbstractEventCallback> callback = row->entry.callback;
      callback->invoke(event);
      if (orphaned) return false;
    }
  }
};

}  // namespace detail

namespace {

/// The listener tables of the dispatchers that have one, by dispatcher. Dispatchers live
/// on several threads (each used by one at a time), so the rows are split into shards by
/// address, each with its own lock, held only to find, add or drop a row: a table once
/// found belongs to its dispatcher's thread.
class TableShelf {
public:
  detail::ListenerTable* find(const EventDispatcher* dispatcher) {
    Shard& shard = shardOf(dispatcher);
    std::lock_guard lock(shard.mutex);
    auto it = shard.tables.find(dispatcher);
    return it != shard.tables.end() ? it->second : nullptr;
  }
  void add(const EventDispatcher* dispatcher, detail::ListenerTable* table) {
    Shard& shard = shardOf(dispatcher);
    std::lock_guard lock(shard.mutex);
    shard.tables[dispatcher] = table;
  }
  /// Drops the row of `dispatcher` and answers its table, now the caller's to free.
  detail::ListenerTable* take(const EventDispatcher* dispatcher) {
    Shard& shard = shardOf(dispatcher);
    std::lock_guard lock(shard.mutex);
    auto it = shard.tables.find(dispatcher);
    if (it == shard.tables.end()) return nullptr;
    detail::ListenerTable* table = it->second;
    shard.tables.erase(it);
    tablesTaken_.fetch_add(1, std::memory_order_release);
    return table;
  }
  /// How many tables have left the shelf so far: a table found before the count last
  /// moved may have been freed since, and its address given to another dispatcher.
  std::uint64_t tablesTaken() const { return tablesTaken_.load(std::memory_order_acquire); }

private:
  static constexpr std::size_t SHARDS = 64;  // a power of two, so that a shard is a mask
  static constexpr std::size_t CACHE_LINE_BYTES = 64;
  struct alignas(CACHE_LINE_BYTES) Shard {
    std::mutex mutex;
    std::unordered_map<const EventDispatcher*, detail::ListenerTable*> tables;
  };
  Shard& shardOf(const EventDispatcher* dispatcher) {
    // Dispatchers lie at least 16 bytes apart, and those of one model close together.
    const auto bits = reinterpret_cast<std::uintptr_t>(dispatcher) >> 4;
    return shards_[(bits ^ (bits >> 6) ^ (bits >> 12)) & (SHARDS - 1)];
  }

  std::array<Shard, SHARDS> shards_;
  std::atomic<std::uint64_t> tablesTaken_{0};
};

TableShelf& tableShelf() {
  // Never destroyed: dispatchers of static objects may go after it.
  static TableShelf* const shelf = std::make_unique<TableShelf>().release();
  return *shelf;
}

}  // namespace

EventDispatcher::EventDispatcher(const EventDispatcher& other)
    : Wrappable(other), flags_(static_cast<std::uint16_t>(other.flags_ & (DISPATCH_FLAG | CACHING_FLAG))) {}

EventDispatcher& EventDispatcher::operator=(const EventDispatcher& other) {
  if (this != &other) {
    const std::uint32_t mask = DISPATCH_FLAG | CACHING_FLAG;
    flags_ = static_cast<std::uint16_t>((flags_ & ~mask) | (other.flags_ & mask));
  }
  return *this;
}

namespace {

/// The tables this thread found last, so that repeated dispatches from the same sources
/// skip the shelf's lock and its hash. An entry holds only while no table has left the
/// shelf since it was made: a dispatcher passes between threads only with a hand-over
/// that orders it after its table's removal, so a stale entry is always seen as such.
struct RecentTables {
  static constexpr std::size_t SIZE = 8;  // a power of two, so that a slot is a mask
  struct Entry {
    const EventDispatcher* dispatcher = nullptr;
    detail::ListenerTable* table = nullptr;
  };
  std::uint64_t tablesTaken = 0;
  std::array<Entry, SIZE> entries{};

  static std::size_t slotOf(const EventDispatcher* dispatcher) {
    const auto bits = reinterpret_cast<std::uintptr_t>(dispatcher) >> 4;
    return (bits ^ (bits >> 3)) & (SIZE - 1);
  }
};

thread_local RecentTables recentTables;

}  // namespace

detail::ListenerTable* EventDispatcher::lookUpTable() const {
  TableShelf& shelf = tableShelf();
  RecentTables& recent = recentTables;
  const std::uint64_t taken = shelf.tablesTaken();
  if (recent.tablesTaken != taken) {
    recent.entries = {};
    recent.tablesTaken = taken;
  }
  RecentTables::Entry& entry = recent.entries[RecentTables::slotOf(this)];
  if (entry.dispatcher == this) return entry.table;
  detail::ListenerTable* table = shelf.find(this);
  if (table != nullptr) entry = {this, table};
  return table;
}

void EventDispatcher::leaveTable() {
  setFlag(TABLED_FLAG, false);
  // Freed outside the shelf's lock: the callbacks' ends may run code that reaches it.
  detail::ListenerTable* table = tableShelf().take(this);
  if (table == nullptr) return;
  // A listener destroyed us in the middle of our own dispatch: the running dispatch
  // still walks the table, and frees it when it unwinds.
  if (table->dispatchDepth > 0) {
    table->orphaned = true;
    table->attachment.reset();
    return;
  }
  delete table;
}

detail::ListenerTable& EventDispatcher::table() {
  if (detail::ListenerTable* kept = findTable()) return *kept;
  auto made = std::make_unique<detail::ListenerTable>();
  tableShelf().add(this, made.get());
  setFlag(TABLED_FLAG, true);
  return *made.release();
}

void EventDispatcher::setCachingIsEnabled(bool enabled) { setFlag(CACHING_FLAG, enabled); }

void EventDispatcher::setDispatchIsEnabled(bool enabled) {
  if (enabled && testFlag(ASLEEP_FLAG)) wakeListener();
  setFlag(DISPATCH_FLAG, enabled);
}

void EventDispatcher::addEventListener(int type, std::shared_ptr<AbstractEventCallback> callback) {
  if (!callback) return;
  if (testFlag(ASLEEP_FLAG)) wakeListener();
  table().add(type, std::move(callback));
}

void EventDispatcher::removeEventListener(int type, const void* listener) {
  if (listener == nullptr) return;
  if (testFlag(ASLEEP_FLAG)) wakeListener();
  if (detail::ListenerTable* table = findTable()) table->remove(type, listener);
}

bool EventDispatcher::hasEventListener(int type) const {
  // A question about the listeners sees the one asleep, as it would stand.
  if (testFlag(ASLEEP_FLAG)) const_cast<EventDispatcher*>(this)->wakeListener();
  const detail::ListenerTable* table = findTable();
  if (table == nullptr) return false;
  const auto* list = table->find(type);
  if (list == nullptr) return false;
  return list->entries.anyOf([](const auto& entry) { return !entry.callback->isExpired(); });
}

std::size_t EventDispatcher::getEventListenerCount(int type) const {
  if (testFlag(ASLEEP_FLAG)) const_cast<EventDispatcher*>(this)->wakeListener();
  const detail::ListenerTable* table = findTable();
  if (table == nullptr) return 0;
  const auto* list = table->find(type);
  return list == nullptr ? 0 : list->entries.size();
}

bool EventDispatcher::hasAnyEventListener() const {
  const detail::ListenerTable* table = findTable();
  return table != nullptr && table->size != 0;
}

bool EventDispatcher::dispatchEvent(std::shared_ptr<PortableEvent> event) { return deliver(event) != Delivery::Silent; }

EventDispatcher::Delivery EventDispatcher::deliver(const std::shared_ptr<PortableEvent>& event) {
  if (!getDispatchIsEnabled() || !event) return Delivery::Silent;
  event->setCurrentSource(this);
  detail::ListenerTable* table = findTable();
  if (table == nullptr || table->size == 0) return Delivery::Delivered;

  // The depth goes back down however the dispatch ends, a listener's exception included,
  // so that the table of a dispatcher destroyed meanwhile is freed by the outermost one.
  struct Depth {
    detail::ListenerTable* table;
    detail::ListenerTable::InDelivery link;
    Depth(detail::ListenerTable* t, const std::shared_ptr<PortableEvent>* event)
        : table(t), link{event, t->inDelivery} {
      ++table->dispatchDepth;
      table->inDelivery = &link;
    }
    ~Depth() {
      table->inDelivery = link.outer;
      if (--table->dispatchDepth == 0 && table->orphaned) delete table;
    }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;
  };
  const std::uint64_t last = table->nextNumber - 1;
  bool alive = true;
  {
    const Depth depth(table, &event);
    alive = table->run(event->getType(), last, event);
    if (alive && event->getType() != ALL) alive = table->run(ALL, last, event);
  }
  return alive ? Delivery::Delivered : Delivery::Destroyed;
}

std::vector<std::shared_ptr<PortableEvent>> EventDispatcher::getEventsInDelivery() const {
  std::vector<std::shared_ptr<PortableEvent>> events;
  const detail::ListenerTable* table = findTable();
  if (table == nullptr) return events;
  for (const auto* link = table->inDelivery; link != nullptr; link = link->outer) events.push_back(*link->event);
  return events;
}

EventDispatcher::Attachment* EventDispatcher::getAttachment() const {
  const detail::ListenerTable* table = findTable();
  return table != nullptr ? table->attachment.get() : nullptr;
}

void EventDispatcher::setAttachment(std::unique_ptr<Attachment> attachment) {
  if (!attachment && !testFlag(TABLED_FLAG)) return;
  table().attachment = std::move(attachment);
}

}  // namespace vorn
