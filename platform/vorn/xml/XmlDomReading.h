#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vorn/Export.h"
#include "vorn/xml/XmlReader.h"

/// The reading that `parseXml` (see XmlReader.h) falls back on: the document copied, a DOM
/// built on the copy, checked and walked. `parseXml` reads a document of the plain form
/// that nearly every one takes straight from its bytes, and leaves every other one, each
/// refused document included, to this reading, which decides it and gives the reason.
/// Both hand a document the same calls; this one is here so that they can be compared.

namespace vorn::detail {

/// `parseXml` through the DOM for every document, with the same outcome, reason and calls.
VORN_EXPORT bool parseXmlThroughDom(std::string_view document, XmlHandler& handler, std::string* reason = nullptr,
                                    const XmlReadOptions& options = {});

/// How many documents `parseXml` has read straight from their bytes on this thread, so
/// that a test can tell which reading a document took.
VORN_EXPORT std::size_t directReadCount();

}  // namespace vorn::detail
