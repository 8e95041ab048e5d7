// Collections at 10,000 and 100,000 members (the filters also at 1,000,000). Each figure's time is taken around the one
// operation, its setting up left out (manual time):
// - SortBy{Int,String}Key: the re-sort after every key changed, and `baseline`,
//   std::stable_sort of the positions by the same keys already pulled into a plain
//   vector, in the same run; "ratio" is the first over the second;
// - AppendDescriptor: appending one descriptor to an unsorted collection, listeners and
//   sort included;
// - SingleInserts: 1,000 members inserted one at a time into a sorted collection with
//   dispatch on, per insert, and "ratio" over one insert of the same 1,000 at once, per
//   member; SingleInsertsByPath: the same into reports sorted by "meta.shortName";
//   InsertAfterReplacedMeta: one insertion into such reports right after one member's
//   `meta` was replaced (which has the insertion follow every member's path again), per
//   insert;
// - RemoveHalf: removing every other member (50,000 of 100,000) with one call;
// - FilterByLocalSearch: a five-word search over two keys, as the local search words it,
//   over reports (only its last word matches, and it keeps every one);
//   FilterByFewMatches: one clause that keeps about one in a hundred; FilterBySelectiveAnd:
//   that clause AND one over the other key, which is asked only about what the first kept;
//   FilterByLongChain: a search of 2,501 words, of which only the last matches, over
//   10,000 reports;
// - GroupBy, Difference, Intersection: of two collections of n members sharing half their
//   names.
// The filters and the set operations have a `baseline` in the same run: one plain
// hash-map or hash-set pass (or, for the filters, a substring search) over the same keys
// pulled beforehand, so that growth the operation brings can be told from growth the
// memory brings; "ratio" is the operation over it.
// A linear operation takes ten times as long at 100,000 as at 10,000, an n log n one
// about 12.5 times.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "transport/transport.h"

namespace {

using Clock = std::chrono::steady_clock;
using transport::Collection;
using transport::ModelVector;
using transport::ReportMetadata;

constexpr int SINGLE_INSERTS = 1000;
constexpr unsigned SEED = 20260301;
constexpr int DISTINCT_VERSIONS = 1000;
// Only the last word is one that the reports hold, so that each clause before it is asked
// of every report, over both keys, before the last takes them all.
const std::vector<std::string> SEARCH_WORDS = {"north", "o'brien", "q3", "übersicht", "margins"};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string nameOf(int i) { return "Margins " + std::to_string(i * 7919 % 1000003); }

std::shared_ptr<ReportMetadata> metadata(int i, std::mt19937& random) {
  auto made = ReportMetadata::create();
  made->version = static_cast<int>(random() % DISTINCT_VERSIONS);
  made->shortName = vorn::makeText(nameOf(i));
  made->modifiedBy = vorn::makeText(i % 3 == 0 ? "ann.example" : "ben.example");
  return made;
}

/// n metadata records in random key order.
ModelVector members(int n, int first = 0) {
  std::mt19937 random(SEED + static_cast<unsigned>(first));
  ModelVector made;
  made.reserve(static_cast<std::size_t>(n));
  for (int i = first; i < first + n; ++i) made.push_back(metadata(i, random));
  std::shuffle(made.begin(), made.end(), random);
  return made;
}

Collection::Handle collectionOf(ModelVector v) {
  return Collection::create(std::make_shared<ModelVector>(std::move(v)));
}

/// Re-sorting after the keys changed: every member's key is set anew while the members
/// are silent, then one member's key change makes the collection sort, as a key listener
/// does. The baseline sorts positions by the same keys, pulled into a plain vector.
template <class Key, class Read, class Write, class Less>
void sortByKey(benchmark::State& state, const char* key, Read read, Write write, Less less) {
  const int n = static_cast<int>(state.range(0));
  auto c = collectionOf(members(n));
  c->appendSortDescriptor(key, true);
  auto trigger = std::static_pointer_cast<ReportMetadata>(c->getObjects().front());
  trigger->setDispatchIsEnabled(true);
  std::mt19937 random(SEED);
  Clock::duration ours{}, baseline{};
  int round = 0;
  for (auto _ : state) {
    for (const auto& member : c->getObjects())
      if (member != trigger) write(static_cast<ReportMetadata&>(*member), static_cast<int>(random() % 1000003));
    std::vector<Key> keys;
    for (const auto& member : c->getObjects()) keys.push_back(read(static_cast<const ReportMetadata&>(*member)));
    std::vector<std::uint32_t> positions(keys.size());
    for (std::uint32_t p = 0; p < positions.size(); ++p) positions[p] = p;

    auto t0 = Clock::now();
    write(*trigger, n + ++round);  // a new key: the collection sorts
    auto t1 = Clock::now();
    std::stable_sort(positions.begin(), positions.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return less(keys[a], keys[b]); });
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(positions.data());
    ours += t1 - t0;
    baseline += t2 - t1;
    state.SetIterationTime(seconds(t1 - t0));
  }
  state.counters["ratio"] = seconds(ours) / seconds(baseline);
  state.counters["baselineMs"] = 1e3 * seconds(baseline) / static_cast<double>(state.iterations());
}

void SortByIntKey(benchmark::State& state) {
  sortByKey<int>(
      state, "version", [](const ReportMetadata& m) { return m.version.get(); },
      [](ReportMetadata& m, int value) { m.version = value; }, std::less<int>());
}

void SortByStringKey(benchmark::State& state) {
  sortByKey<vorn::Text>(
      state, "shortName", [](const ReportMetadata& m) { return m.shortName.get(); },
      [](ReportMetadata& m, int value) { m.shortName = vorn::makeText(nameOf(value)); },
      [](const vorn::Text& a, const vorn::Text& b) { return *a < *b; });
}

/// Appending a descriptor to an unsorted collection: the key sources worked out, a key
/// listener registered on every member (whatever the dispatch flag), and the sort.
void AppendDescriptor(benchmark::State& state) {
  auto c = collectionOf(members(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto t0 = Clock::now();
    c->appendSortDescriptor("version", true);
    state.SetIterationTime(seconds(Clock::now() - t0));
    c->removeAllSortDescriptors();
  }
}

/// Reports holding the given metadata records, one each.
ModelVector reportsOf(const ModelVector& metas) {
  ModelVector made;
  made.reserve(metas.size());
  for (const auto& m : metas) {
    auto report = transport::Report::create();
    report->meta = std::static_pointer_cast<ReportMetadata>(m);
    made.push_back(report);
  }
  return made;
}

void singleInserts(benchmark::State& state, const std::string& key, const ModelVector& base, const ModelVector& added) {
  Clock::duration single{}, bulk{};
  for (auto _ : state) {
    auto one = Collection::create(std::make_shared<ModelVector>(base));
    auto all = Collection::create(std::make_shared<ModelVector>(base));
    for (auto& c : {one, all}) {
      c->appendSortDescriptor(key, true);
      c->setDispatchIsEnabled(true);
    }
    auto t0 = Clock::now();
    for (const auto& member : added) one->insert(member);
    auto t1 = Clock::now();
    all->insert(std::make_shared<ModelVector>(added));
    auto t2 = Clock::now();
    single += t1 - t0;
    bulk += t2 - t1;
    state.SetIterationTime(seconds(t1 - t0) / SINGLE_INSERTS);
  }
  state.counters["ratio"] = seconds(single) / seconds(bulk);
  state.counters["perInsertUs"] = 1e6 * seconds(single) / static_cast<double>(state.iterations()) / SINGLE_INSERTS;
  state.counters["bulkPerMemberUs"] = 1e6 * seconds(bulk) / static_cast<double>(state.iterations()) / SINGLE_INSERTS;
}

void SingleInserts(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  singleInserts(state, "version", members(n), members(SINGLE_INSERTS, n));
}

/// The same into reports sorted by a dotted key, whose listeners hang on the inner models.
void SingleInsertsByPath(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  singleInserts(state, "meta.shortName", reportsOf(members(n)), reportsOf(members(SINGLE_INSERTS, n)));
}

void InsertAfterReplacedMeta(benchmark::State& state) {
  constexpr int ROUNDS = 20;
  const int n = static_cast<int>(state.range(0));
  const ModelVector base = reportsOf(members(n));
  const ModelVector added = reportsOf(members(ROUNDS, n));
  Clock::duration inserting{};
  for (auto _ : state) {
    auto c = Collection::create(std::make_shared<ModelVector>(base));
    c->appendSortDescriptor("meta.shortName", true);
    c->setDispatchIsEnabled(true);
    Clock::duration round{};
    for (int r = 0; r < ROUNDS; ++r) {
      auto& replaced = static_cast<transport::Report&>(*base[static_cast<std::size_t>(r) * 97 % base.size()]);
      auto meta = ReportMetadata::create();
      meta->shortName = replaced.meta.get()->shortName.get();
      replaced.meta = meta;
      auto t0 = Clock::now();
      c->insert(added[static_cast<std::size_t>(r)]);
      round += Clock::now() - t0;
    }
    inserting += round;
    state.SetIterationTime(seconds(round) / ROUNDS);
  }
  state.counters["perInsertUs"] = 1e6 * seconds(inserting) / static_cast<double>(state.iterations()) / ROUNDS;
}

void RemoveHalf(benchmark::State& state) {
  const ModelVector all = members(static_cast<int>(state.range(0)));
  ModelVector half;
  for (std::size_t i = 0; i < all.size(); i += 2) half.push_back(all[i]);
  const auto gone = std::make_shared<ModelVector>(half);
  for (auto _ : state) {
    auto c = collectionOf(all);
    c->appendSortDescriptor("version", true);
    c->setDispatchIsEnabled(true);
    auto t0 = Clock::now();
    c->deleteObjects(gone);
    state.SetIterationTime(seconds(Clock::now() - t0));
  }
}

/// The predicate the local search makes of plain words: each word, its apostrophes and
/// backslashes escaped, searched for in the short name and the author, any of them.
std::string localSearchPredicate(const std::vector<std::string>& words) {
  std::string clauses;
  for (const auto& word : words) {
    std::string escaped;
    for (char ch : word) {
      if (ch == '\'' || ch == '\\') escaped += '\\';
      escaped += ch;
    }
    for (const char* key : {"meta.shortName", "meta.modifiedBy"})
      clauses += std::string(clauses.empty() ? "" : " OR ") + key + " CONTAINS['c'] '" + escaped + "'";
  }
  return "(" + clauses + ")";
}

std::string lowerAscii(std::string_view text) {
  std::string lowered(text);
  for (char& ch : lowered)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return lowered;
}

/// Filters reports by `predicate`; the baseline looks for each of `words` in the same
/// two texts of each report, pulled and lower-cased beforehand.
void filterBy(benchmark::State& state, const std::string& predicate, const std::vector<std::string>& words) {
  ModelVector reports;
  std::vector<std::string> texts;
  for (const auto& m : members(static_cast<int>(state.range(0)))) {
    auto report = transport::Report::create();
    auto meta = std::static_pointer_cast<ReportMetadata>(m);
    report->meta = meta;
    reports.push_back(report);
    texts.push_back(lowerAscii(*meta->shortName.get()));
    texts.push_back(lowerAscii(*meta->modifiedBy.get()));
  }
  auto c = collectionOf(reports);
  std::size_t kept = 0;
  Clock::duration ours{}, baseline{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto matches = c->filterBy(predicate);
    auto t1 = Clock::now();
    ModelVector found;
    for (std::size_t r = 0; r < reports.size(); ++r)
      for (const auto& word : words)
        if (texts[2 * r].find(word) != std::string::npos || texts[2 * r + 1].find(word) != std::string::npos) {
          found.push_back(reports[r]);
          break;
        }
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(found.data());
    ours += t1 - t0;
    baseline += t2 - t1;
    state.SetIterationTime(seconds(t1 - t0));
    kept = matches->size();
  }
  state.counters["kept"] = static_cast<double>(kept);
  state.counters["ratio"] = seconds(ours) / seconds(baseline);
  state.counters["baselineMs"] = 1e3 * seconds(baseline) / static_cast<double>(state.iterations());
}

void FilterByLocalSearch(benchmark::State& state) { filterBy(state, localSearchPredicate(SEARCH_WORDS), SEARCH_WORDS); }

void FilterByFewMatches(benchmark::State& state) {
  filterBy(state, "meta.shortName CONTAINS['c'] 'margins 99'", {"margins 99"});
}

void FilterBySelectiveAnd(benchmark::State& state) {
  filterBy(state, "meta.shortName CONTAINS['c'] 'margins 99' AND meta.modifiedBy CONTAINS['c'] 'e'", {"margins 99"});
}

/// A local search of 2,500 words that no report holds, then one that every report holds:
/// a chain of 5,001 OR clauses over two keys, each asked about the reports not yet taken.
void FilterByLongChain(benchmark::State& state) {
  constexpr int MISSING_WORDS = 2500;
  std::vector<std::string> words;
  for (int i = 0; i < MISSING_WORDS; ++i) words.push_back("zq" + std::to_string(i));
  words.push_back(".example");
  filterBy(state, localSearchPredicate(words), words);
}

/// a holds names 0 .. n-1, b names n/2 .. 3n/2-1.
std::pair<Collection::Handle, Collection::Handle> overlapping(int n) {
  return {collectionOf(members(n)), collectionOf(members(n, n / 2))};
}

/// Times `operation` on a and b, and the plain pass that `baseline` makes of their keys
/// (pulled beforehand by `pull`) in the same run.
template <class Operation, class Pull, class Baseline>
void timed(benchmark::State& state, Operation operation, Pull pull, Baseline baseline) {
  auto [a, b] = overlapping(static_cast<int>(state.range(0)));
  const auto aKeys = pull(a->getObjects());
  const auto bKeys = pull(b->getObjects());
  Clock::duration ours{}, plain{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto result = operation(a, b);
    auto t1 = Clock::now();
    auto plainResult = baseline(aKeys, bKeys);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(plainResult);
    ours += t1 - t0;
    plain += t2 - t1;
    state.SetIterationTime(seconds(t1 - t0));
  }
  state.counters["ratio"] = seconds(ours) / seconds(plain);
  state.counters["baselineMs"] = 1e3 * seconds(plain) / static_cast<double>(state.iterations());
}

const ReportMetadata& metaOf(const std::shared_ptr<transport::TransportModel>& member) {
  return static_cast<const ReportMetadata&>(*member);
}

std::vector<std::string_view> namesOf(const ModelVector& v) {
  std::vector<std::string_view> names;
  for (const auto& member : v) names.push_back(*metaOf(member).shortName.get());
  return names;
}

std::vector<const void*> addressesOf(const ModelVector& v) {
  std::vector<const void*> addresses;
  for (const auto& member : v) addresses.push_back(member.get());
  return addresses;
}

/// The positions of a's distinct keys that b holds (or lacks), by one hash-set pass.
template <class Key>
std::vector<std::size_t> plainSetPass(const std::vector<Key>& a, const std::vector<Key>& b, bool keepMatched) {
  const std::unordered_set<Key> inB(b.begin(), b.end());
  std::unordered_set<Key> seen;
  std::vector<std::size_t> taken;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (seen.insert(a[i]).second && inB.contains(a[i]) == keepMatched) taken.push_back(i);
  return taken;
}

void GroupBy(benchmark::State& state) {
  timed(
      state, [](const Collection::Handle& a, const Collection::Handle&) { return a->groupBy("version"); },
      [](const ModelVector& v) {
        std::vector<int> versions;
        for (const auto& member : v) versions.push_back(metaOf(member).version.get());
        return versions;
      },
      [](const std::vector<int>& a, const std::vector<int>&) {
        std::unordered_map<int, std::vector<std::size_t>> groups;
        for (std::size_t i = 0; i < a.size(); ++i) groups[a[i]].push_back(i);
        return groups.size();
      });
}

void DifferenceByName(benchmark::State& state) {
  timed(
      state, [](const auto& a, const auto& b) { return Collection::difference(a, b, "shortName"); }, namesOf,
      [](const auto& a, const auto& b) { return plainSetPass(a, b, false); });
}

void DifferenceByAddress(benchmark::State& state) {
  timed(
      state, [](const auto& a, const auto& b) { return Collection::difference(a, b, "$address"); }, addressesOf,
      [](const auto& a, const auto& b) { return plainSetPass(a, b, false); });
}

void IntersectionByName(benchmark::State& state) {
  timed(
      state, [](const auto& a, const auto& b) { return Collection::intersection(a, b, "shortName"); }, namesOf,
      [](const auto& a, const auto& b) { return plainSetPass(a, b, true); });
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
}

#define COLLECTION_BENCHMARK(name) BENCHMARK(name)->Apply(sizes)

COLLECTION_BENCHMARK(SortByIntKey);
COLLECTION_BENCHMARK(SortByStringKey);
COLLECTION_BENCHMARK(AppendDescriptor);
COLLECTION_BENCHMARK(SingleInserts)->Iterations(3);
COLLECTION_BENCHMARK(SingleInsertsByPath)->Iterations(3);
COLLECTION_BENCHMARK(InsertAfterReplacedMeta)->Iterations(3);
COLLECTION_BENCHMARK(RemoveHalf);
COLLECTION_BENCHMARK(FilterByLocalSearch);
COLLECTION_BENCHMARK(FilterByFewMatches);
COLLECTION_BENCHMARK(FilterBySelectiveAnd);
// The filters at a million reports too, once each: making the reports is what takes long.
BENCHMARK(FilterByLocalSearch)->Arg(1'000'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FilterByFewMatches)->Arg(1'000'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FilterBySelectiveAnd)->Arg(1'000'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FilterByLongChain)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
COLLECTION_BENCHMARK(GroupBy);
COLLECTION_BENCHMARK(DifferenceByName);
COLLECTION_BENCHMARK(DifferenceByAddress);
COLLECTION_BENCHMARK(IntersectionByName);

}  // namespace
