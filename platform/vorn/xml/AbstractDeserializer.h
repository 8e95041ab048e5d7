#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "vorn/Export.h"
#include "vorn/xml/ParserManager.h"

/// Reads one XML document into one model: the base of a library's deserializer.
///
/// A deserializer is made with the root loader of a library's model reader and the name
/// of the context in which that reader's parsers leave the model they made (a
/// `OneParserContext`). Each call parses one document with a parser manager that holds
/// that loader alone and a context manager of its own, and returns the model found in the
/// context afterwards, or no model and the reason.
///
/// A deserializer is constant once made: any number of threads may use one at once.

namespace vorn {

class BaseModel;

struct VORN_EXPORT DeserializeResult {
  std::shared_ptr<BaseModel> model;
  /// Why there is no model, one line; empty when there is one.
  std::string reason;

  explicit operator bool() const { return model != nullptr; }
};

class VORN_EXPORT AbstractDeserializer {
public:
  virtual ~AbstractDeserializer() = default;
  AbstractDeserializer(const AbstractDeserializer&) = delete;
  AbstractDeserializer& operator=(const AbstractDeserializer&) = delete;

  /// Reads the file at `path`. No model when the file is missing or unreadable, not a
  /// regular file (a device, a pipe or a folder has no size to check, and a device may
  /// never end: "cannot read /dev/zero: not a regular file"), larger than the cap (checked
  /// before it is read), refused by the reader, has a root that the loader does not take,
  /// or made no model.
  DeserializeResult deserialize(const std::filesystem::path& path) const;
  /// Reads a document held in memory, with the same outcomes.
  DeserializeResult deserializeDocument(std::string_view document) const;
  DeserializeResult deserializeDocument(const std::uint8_t* data, std::size_t size) const {
    return deserializeDocument(xmlDocumentView(data, size));
  }

protected:
  /// `options` hold the size cap and the warning hook of every parse; the hook is called
  /// on the thread of each call.
  AbstractDeserializer(std::shared_ptr<const ParserLoader> loader, std::string contextName, ParseOptions options = {});

private:
  ParserManager manager_;
  std::string contextName_;
  ParseOptions options_;
};

}  // namespace vorn
