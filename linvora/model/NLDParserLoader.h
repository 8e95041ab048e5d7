#pragma once

#include <memory>

#include "linvora/Export.h"
#include "vorn/xml/ParserManager.h"

namespace kro {

/// Teaches a parser manager the diagram elements of a graph template.
///
/// Registers, in this order, a child loader for "DecisionTree" and one for
/// "NetworkDiagram" (names compared case-sensitively). For such an element under a parser
/// of a model, the loader makes a new `DecisionTree` or `NetworkDiagram`, its parser, and
/// puts the model into the enclosing `LayoutRegion` when there is one (a later diagram in
/// one region replaces an earlier one); elsewhere the model is attached to nothing, but
/// is parsed all the same. Set the manager up once, before its first parse.
class LINVORA_EXPORT NLDParserLoader {
public:
  static void loadParsers(const std::shared_ptr<vorn::ParserManager>& manager);

  virtual ~NLDParserLoader() = default;
  NLDParserLoader& operator=(const NLDParserLoader&) { return *this; }

private:
  NLDParserLoader() = default;
};

}  // namespace kro
