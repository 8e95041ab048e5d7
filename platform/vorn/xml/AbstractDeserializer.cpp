/*
 * Loads a document from disk or memory and returns the model its parsers left in the named
 * context. The file route only checks and reads the bytes, then joins the in-memory route, so both
 * end in the same parse. Failures come back as a reason beside a null model.
 */
#include "vorn/xml/AbstractDeserializer.h"

#include <fstream>
#include <system_error>

#include "vorn/xml/ParserContext.h"

namespace vorn {

AbstractDeserializer::AbstractDeserializer(std::shared_ptr<const ParserLoader> loader, std::string contextName,
                                           ParseOptions options)
    : contextName_(std::move(contextName)), options_(std::move(options)) {
  manager_.addRootElementParserLoader(std::move(loader));
}

DeserializeResult AbstractDeserializer::deserialize(const std::filesystem::path& path) const {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // A missing path passes this test and is reported by the file_size call below, with the system's
  // own message.
  if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    return {nullptr, "cannot read " + path.string() + ": not a regular file"};
  std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return {nullptr, "cannot read " + path.string() + ": " + error.message()};
  // The cap is checked before the file is read, so that a huge file costs no memory.
  if (size > options_.limits.maxDocumentBytes)
    return {nullptr, "larger than " + std::to_string(options_.limits.maxDocumentBytes) + " bytes"};
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return {nullptr, "cannot open " + path.string()};
  std::string document(static_cast<std::size_t>(size), '\0');
  in.read(document.data(), static_cast<std::streamsize>(size));
  // A file that shrank after it was measured yields fewer bytes and is refused here; an empty one
  // passes and goes to the parser.
  if (static_cast<std::uintmax_t>(in.gcount()) != size) return {nullptr, "cannot read " + path.string()};
  return deserializeDocument(document);
}

DeserializeResult AbstractDeserializer::deserializeDocument(std::string_view document) const {
  ParseResult parsed = manager_.parse(document, ParserContextManager::create(), options_);
  if (!parsed) return {nullptr, std::move(parsed.reason)};
  // Empty when no parser added a context of this name, or when the one held is of another type.
  auto context = parsed.contexts->getContext<OneParserContext>(contextName_);
  if (!context || !context->getModel()) return {nullptr, "the document made no model"};
  return {context->getModel(), {}};
}

}  // namespace vorn
