#pragma once

// The baseline of the XML benchmarks: the DOM parser building its tree of the same bytes
// with the options the platform's reader parses with, so that both do the same work (but
// for the reader's keeping an element's first text in the element: the baseline makes
// every text a node of its own, as a plain DOM parse does); and a parser that reads every
// element and makes nothing, the framework's own share.

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <chrono>
#include <memory>
#include <string>

#include "vorn/xml/Parser.h"

namespace bench {

inline constexpr unsigned READER_PARSE_FLAGS = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute |
                                               pugi::parse_eol | pugi::parse_ws_pcdata_single | pugi::parse_doctype |
                                               pugi::parse_fragment;

inline pugi::xml_parse_status parseDom(const std::string& xml) {
  pugi::xml_document dom;
  return dom.load_buffer(xml.data(), xml.size(), READER_PARSE_FLAGS, pugi::encoding_utf8).status;
}

/// Takes every element, attribute and text, and reads every child itself.
class CountingParser : public vorn::Parser {
public:
  std::size_t count = 0;

  void startElement(std::string_view, const vorn::XmlAttributes&) override { ++count; }
  bool setAttribute(std::string_view, std::string_view value) override {
    count += value.size();
    return true;
  }
  void setCharacters(std::string_view text) override { count += text.size(); }
  std::shared_ptr<vorn::Parser> getParserForElementName(std::string_view, const vorn::XmlAttributes&) override {
    return shared_from_this();
  }
};

inline void domParseAlone(benchmark::State& state, const std::string& xml) {
  for (auto _ : state) benchmark::DoNotOptimize(parseDom(xml));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(xml.size()));
}

/// Runs `work` and the DOM parse of `xml` in turn, so that a change of load on the machine
/// weighs on both alike; the counter "ratio" is the time of `work` over the DOM parse's.
template <class Work>
void ratioToDomParse(benchmark::State& state, const std::string& xml, Work&& work) {
  using Clock = std::chrono::steady_clock;
  Clock::duration dom{};
  Clock::duration measured{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(parseDom(xml));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(work());
    auto t2 = Clock::now();
    dom += t1 - t0;
    measured += t2 - t1;
  }
  state.counters["ratio"] =
      std::chrono::duration<double>(measured).count() / std::chrono::duration<double>(dom).count();
}

}  // namespace bench
