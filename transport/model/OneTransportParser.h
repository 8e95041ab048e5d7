#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vorn/model/OneParser.h"
#include "vorn/xml/ParserLoader.h"

namespace transport {

/// Reads a document of the library, of one schema version, into models (see
/// `vorn::OneParser` for how each placement is read). Every model of the document is read
/// in the same version. The root model is left in the parse's context named `contextName`.
///
/// A document never makes a `FileData`: only local code names a file that a later send
/// would read and upload, so a `data` element of an attachment is skipped.
class OneTransportParser : public vorn::OneParser {
public:
  /// The name of the context that holds the root model of a parse.
  inline static const std::string contextName = "transport";

  /// A root parser for `schemaVersion`.
  static std::shared_ptr<vorn::Parser> create(int schemaVersion);
  static std::shared_ptr<vorn::Parser> create(std::weak_ptr<vorn::ParserContextManager> contextManager,
                                              std::shared_ptr<vorn::BaseModel> model, int typeId, int schemaVersion);

  /// Whether a document root of that name is one of the library's.
  static bool isParserForElementName(std::string_view name, const vorn::XmlAttributes& attributes);

protected:
  OneTransportParser(std::weak_ptr<vorn::ParserContextManager> contextManager, std::shared_ptr<vorn::BaseModel> model,
                     int typeId, int schemaVersion);

  std::shared_ptr<vorn::OneParserContext> createParserContext() const override;
  bool mayCreate(int typeId) const override;
};

/// The root loader of the library's documents for one schema version: it accepts every
/// root that the element-name table holds and makes a parser of that version (0 for a
/// version outside 1 to 8).
class TransportParserLoader : public vorn::ParserLoader {
public:
  static std::shared_ptr<TransportParserLoader> create(int schemaVersion);
  int version = 0;

protected:
  explicit TransportParserLoader(int schemaVersion);
};

}  // namespace transport
