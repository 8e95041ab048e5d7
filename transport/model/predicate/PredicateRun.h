#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "transport/model/predicate/PredicateNodes.h"
#include "vorn/model/Introspection.h"

namespace transport {

/// One evaluation of a predicate tree over one input: the models that each clause is
/// asked about, by their positions in the input, and what the clauses read of them.
///
/// Each key is looked up once per class, and each model's text on a key is read once
/// (and brought to lower case once) however many clauses test it, so a search of many
/// words over few keys reads each model a few times in all. A clause is asked only about
/// the positions that its place in the tree leaves open: the right side of an AND about
/// those that passed the left, the right side of an OR about those the left did not take.
/// The texts on keys of one holder (`meta.shortName` and `meta.modifiedBy`, or two properties
/// of the model itself) that meet on the two sides of an OR are read together, the first
/// time a clause asks for any of them, so that a search over several keys walks to each
/// model once: in a large input, where the models lie far apart in memory, the walk costs
/// more than the test. Keys that only an AND joins are read as their clauses ask, since
/// its right side is asked only about what its left kept.
///
/// Lives for one `evaluate` call and holds views of the input and the tree, which must
/// outlive it. One thread's.
class PredicateRun {
public:
  /// Positions into the input, ascending.
  using Positions = std::vector<std::uint32_t>;

  explicit PredicateRun(const ModelVector& input);
  ~PredicateRun();
  PredicateRun(const PredicateRun&) = delete;
  PredicateRun& operator=(const PredicateRun&) = delete;

  /// Every position of the input.
  Positions all() const;
  /// The positions of `candidates` whose models satisfy the tree under `root`, ascending.
  Positions select(const AstRootNode& root, const Positions& candidates);
  /// The models at `positions`, in their order; each model once when `once`.
  ModelVectorHandle modelsAt(const Positions& positions, bool once) const;

private:
  struct Subjects;

  Positions selectLeaf(const AstRootNode& leaf, const Positions& candidates);
  Positions selectByClass(const AstKeywordNode& test, const Positions& candidates) const;
  Positions selectByProperty(const AstRelationalOpNode& test, const Positions& candidates);
  Subjects& subjectsOf(std::string_view key, bool folded);
  void readTogether(const AstRootNode& root);

  const ModelVector& input_;
  std::vector<std::unique_ptr<Subjects>> subjects_;
};

}  // namespace transport
