#pragma once

#include <string>

#include "linvora/Export.h"

/// The type keys of diagram items: renderers register item factories and item renderers
/// under them, and items report them as their type. Built when the library is loaded.

namespace kro::NodeLinkDiagramItemType {

extern LINVORA_EXPORT const std::string NODE;  // "NODE": node and tree-node items
extern LINVORA_EXPORT const std::string LINK;  // "LINK": link items

}  // namespace kro::NodeLinkDiagramItemType
