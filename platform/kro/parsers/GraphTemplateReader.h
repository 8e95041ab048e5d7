#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "kro/Export.h"
#include "kro/parsers/GraphParserResults.h"
#include "vorn/xml/ParserManager.h"

/// Reading a graph template: a `Graph` root with its `LayoutRegion` and its
/// `RangeAttributesMap`s. The diagram libraries add the elements that may stand in a
/// layout region (their loaders) to the same parser manager.
///
/// A template is one document, checked whole before any parser runs: at most
/// `maxTemplateBytes` large, well formed, at most 512 elements deep, no document type
/// declaration, root `Graph`. A document that fails gives no graph and one warning that
/// says why. Within an accepted document an unknown element is skipped with its subtree
/// and an unknown attribute is skipped, each with one warning; the parse goes on.

namespace kro {

/// The size a template may have unless the host says otherwise: 1 MiB.
inline constexpr std::size_t DEFAULT_MAX_TEMPLATE_BYTES = std::size_t{1} << 20;

struct KRO_EXPORT GraphTemplateOptions {
  std::size_t maxTemplateBytes = DEFAULT_MAX_TEMPLATE_BYTES;
};

/// Teaches a parser manager the `Graph` root element. Set the manager up once, before
/// its first parse.
class KRO_EXPORT GraphParserLoader {
public:
  GraphParserLoader() = delete;
  static void loadParsers(vorn::ParserManager& manager);
};

/// Parses `document` with `manager` (set up with `GraphParserLoader` and the diagram
/// loaders). Always answers results: the graph, or none, and every warning. One parse per
/// call, on the thread that then uses the models: user style names are looked up in the
/// shared style, which belongs to the host's thread.
KRO_EXPORT std::shared_ptr<GraphParserResults> readGraphTemplate(const vorn::ParserManager& manager,
                                                                 std::string_view document,
                                                                 const GraphTemplateOptions& options = {});

}  // namespace kro
