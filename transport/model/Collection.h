#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "transport/Export.h"
#include "transport/model/SortDescriptor.h"
#include "transport/model/TransportModel.h"
#include "transport/model/predicate/PredicateNodes.h"
#include "vorn/events/EventDispatcher.h"

namespace transport {

class CollectionDelta;

/// A filter a host supplies for `Collection::filterBy`.
class TRANSPORT_EXPORT AbstractPredicate {
public:
  virtual ~AbstractPredicate() = default;
  virtual bool evaluate(const std::shared_ptr<TransportModel>& model) = 0;
};

/// The library's observable list of models: members in insertion order (`objects`) and a
/// presentation order (`indices`, a permutation of their positions) that sort
/// descriptors decide. Every position below is a presentation position.
///
/// The same model may be a member more than once; membership is identity. A change sends
/// one event, synchronously, after the change: INSERTED, DELETED or UPDATE with a
/// `CollectionDeltaEvent`, and SORTED (a plain event) when the presentation order changed
/// by a sort. A new collection is silent until its owner switches dispatch on. While
/// dispatch is on, the collection listens to each member's key properties (registered
/// once per member, key and collection, held weakly) and re-sorts when one changes.
///
/// Sorting is a stable merge sort of the positions that stays in bounds and ends with
/// any key order (NaN keys included). Only created behind shared handles; main thread.
class TRANSPORT_EXPORT Collection : public Model<Collection> {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "Collection"};
  static constexpr std::int32_t NOT_FOUND = -1;
  static const int DELETED;
  static const int INSERTED;
  static const int SORTED;
  static const int UPDATE;

  using Handle = std::shared_ptr<Collection>;
  using Descriptors = std::vector<std::shared_ptr<SortDescriptor>>;

  static Handle create();
  static Handle create(const ModelVectorHandle& objects);
  static Handle create(const ModelVectorHandle& objects, const Descriptors& sortDescriptors);
  /// An independent collection: the same descriptors, members and dispatch flag; no
  /// nickname or UUID.
  Handle copy() const;

  unsigned getWrapperTypeId() const override { return static_cast<unsigned>(typeIdOf<TransportModel>); }

  // Reading.
  std::uint32_t size() const { return static_cast<std::uint32_t>(objects_->size()); }
  bool isEmpty() const { return objects_->empty(); }
  /// The member at `position`; past the end, writes "<Collection::at: index out of range>"
  /// and gives an empty handle.
  std::shared_ptr<TransportModel> at(std::uint32_t position) const;
  /// The position of the first member (insertion order) that is `model`, or `NOT_FOUND`.
  std::int32_t index(const std::shared_ptr<TransportModel>& model) const;
  std::shared_ptr<TransportModel> lookup(const TransportModel* model) const;
  /// The members at start .. start+count-1, or an empty handle for count 0 or a range past
  /// the end (the bound is checked without overflow).
  ModelVectorHandle searchByRange(std::uint32_t start, std::uint32_t count) const;
  /// Writes every member, in presentation order, in the cache form's XML.
  void printToStream(std::ostream& out) const;
  /// The members in insertion order.
  const ModelVector& getObjects() const { return *objects_; }
  const std::vector<std::uint32_t>& getIndices() const { return indices_; }
  vorn::Text getNickname() const { return nickname_; }
  void setNickname(vorn::Text nickname) { nickname_ = std::move(nickname); }
  vorn::Text getUUID() const { return uuid_; }
  void setUUID(vorn::Text uuid) { uuid_ = std::move(uuid); }

  // Changing.
  void insert(const std::shared_ptr<TransportModel>& model);
  void insert(const Handle& collection);
  void insert(const ModelVectorHandle& objects, bool silent = false);
  void deleteObject(const std::shared_ptr<TransportModel>& model);
  std::shared_ptr<TransportModel> deleteObjectAt(std::uint32_t position);
  /// Removes, for each element in order, the first identical member; one DELETED.
  void deleteObjects(const ModelVectorHandle& objects);
  void deleteObjects(const Handle& collection);
  void deleteObjects(const std::string& predicateText);
  void deleteObjects(const vorn::Text& predicateText);
  void deleteAll();
  void reset();
  void update(const Handle& additions, const Handle& deletions);
  void setDispatchIsEnabled(bool enabled) override;

  // Sorting.
  void appendSortDescriptor(const std::string& name, bool ascending);
  void appendSortDescriptor(const std::shared_ptr<SortDescriptor>& descriptor);
  void appendSortDescriptors(const Descriptors& descriptors);
  void removeAllSortDescriptors();
  const Descriptors& getSortDescriptors() const { return sortDescriptors_; }

  // Queries: new collections, dispatch off, no descriptors.
  /// Empty text gives this collection; text that does not parse writes "No predicate
  /// given." and gives a new empty collection.
  Handle filterBy(const std::string& predicateText);
  Handle filterBy(const vorn::Text& predicateText);
  /// The members it keeps, or an empty handle when it keeps none.
  Handle filterBy(const std::shared_ptr<AbstractPredicate>& predicate);
  std::shared_ptr<std::vector<Handle>> groupBy(const std::string& keys);
  std::shared_ptr<std::vector<Handle>> groupBy(const vorn::Text& keys);
  std::shared_ptr<std::vector<Handle>> groupBy(const std::vector<vorn::Text>& keys);
  /// a's members without an equal in b: by identity for "$address" (in a's order), else
  /// by the key order of the comma-separated keys.
  static Handle difference(const Handle& a, const Handle& b, const std::string& keys);
  static Handle difference(const Handle& a, const Handle& b, const vorn::Text& keys);
  static Handle intersection(const Handle& a, const Handle& b, const std::string& keys);
  static Handle intersection(const Handle& a, const Handle& b, const vorn::Text& keys);
  static std::shared_ptr<CollectionDelta> delta(const Handle& a, const Handle& b);
  bool isEqual(const Handle& other) const;
  bool isEqual(const Handle& other, bool (*comparison)(const std::shared_ptr<TransportModel>&,
                                                       const std::shared_ptr<TransportModel>&)) const;

  Collection();
  // A copy of the object would share the member vector yet keep its own order and key
  // sources, which go stale when either changes its members: `copy()` is the one way.
  Collection(const Collection&) = delete;
  Collection& operator=(const Collection&) = delete;

private:
  Handle getSelf() const;
  std::shared_ptr<TransportModel> deleteAt(std::uint32_t position);
  /// Removes, for each element, the first identical member not yet removed, in one pass.
  Handle removeAll(const ModelVector& elements, bool withdraw);
  void sort();
  /// Sorts the members anew; whether the order changed. Sends nothing.
  bool reorder();
  /// Places the members from insertion index n on among the n sorted ones before them.
  void placeInserted(std::size_t n);
  void collectionModelChanged(std::shared_ptr<vorn::PortableEvent> event);
  /// Works out the key sources of the members that have none yet, for every descriptor.
  void resolveKeys();
  /// Works the key sources out again for each descriptor that has gained a key name
  /// since they were, listening anew where dispatch is on; whether any was out of date.
  bool refreshKeys();
  /// Registers key listeners for the descriptors from `firstDescriptor` on, on the
  /// members of insertion indices [from, to); only those of dotted keys with `pathsOnly`.
  void listen(std::size_t from, std::size_t to, std::size_t firstDescriptor = 0, bool pathsOnly = false);
  /// Hangs the listener of a dotted key where the member's path leads now.
  void hang(SortKeySource& source, TransportModel& member, const vorn::Text& name,
            const std::shared_ptr<vorn::AbstractEventCallback>& callback);
  /// Listens on every member again where a dotted key's path may lead elsewhere since the
  /// members were last hung on all together.
  void followReplacedHolders();
  /// The property that descriptor d's key listener of the member at insertion index k
  /// is withdrawn from: the key property, or where a dotted key's path leads now (and the
  /// source forgets where it hung), or null.
  vorn::AbstractProperty* listenedProperty(std::size_t d, std::size_t k);
  bool hasPathRows() const;
  /// Withdraws every key listener from every member.
  void stopListening();
  /// Withdraws the key listeners of the members at the insertion indices `leaving` marks;
  /// `lastMemberships` marks those whose model is no member after that.
  void stopListening(const std::vector<bool>& leaving, const std::vector<bool>& lastMemberships);
  /// The same for the one member at insertion index k.
  void stopListening(std::size_t k, bool lastMembership);
  void send(int type, Handle addition, Handle deletion);
  static Handle fromVector(ModelVector members);

  ModelVectorHandle objects_;
  Descriptors sortDescriptors_;
  /// Per descriptor, each member's key source, in insertion order.
  std::vector<std::vector<SortKeySource>> keySources_;
  /// Per descriptor, its generation when its row of key sources was worked out.
  std::vector<std::uint64_t> keyGenerations_;
  /// Per descriptor, whether its row has ever held a dotted key's source.
  std::vector<bool> pathRows_;
  /// The count of replaced holders (`vorn::AbstractProperty::getHeldModelReplacements`)
  /// when every dotted key's listener was last hung where its path led.
  std::uint64_t heldReplacementsSeen_ = 0;
  std::vector<std::uint32_t> indices_;
  vorn::Text nickname_;
  vorn::Text uuid_;
  bool dispatching_ = false;
};

}  // namespace transport
