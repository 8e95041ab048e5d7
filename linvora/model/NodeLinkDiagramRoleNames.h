#pragma once

#include <string>

#include "linvora/Export.h"

/// The XML names of the data roles of the diagram models. A name is at once the graph
/// template's attribute and the key by which parsers and renderers find the role in a
/// model's role metadata. Built when the library is loaded, never changed afterwards.
///
/// "nodeStatus", "nodeStatusTip" and "nodeColorValue" are bound to no model's role.

namespace kro::NodeLinkDiagramRoleNames {

extern LINVORA_EXPORT const std::string TYPE;                       // "type"
extern LINVORA_EXPORT const std::string PARENT_ID;                  // "parentId"
extern LINVORA_EXPORT const std::string NODE_ID;                    // "nodeId"
extern LINVORA_EXPORT const std::string NODE_TITLE;                 // "nodeTitle"
extern LINVORA_EXPORT const std::string NODE_INPUT_LABEL;           // "nodeInputLabel"
extern LINVORA_EXPORT const std::string NODE_OUTPUT_LABEL;          // "nodeOutputLabel"
extern LINVORA_EXPORT const std::string NODE_STATUS;                // "nodeStatus"
extern LINVORA_EXPORT const std::string NODE_DETAILS;               // "nodeDetails"
extern LINVORA_EXPORT const std::string NODE_TIP;                   // "nodeTip"
extern LINVORA_EXPORT const std::string NODE_STATUS_TIP;            // "nodeStatusTip"
extern LINVORA_EXPORT const std::string NODE_COLOR_GROUP;           // "nodeColorGroup"
extern LINVORA_EXPORT const std::string NODE_COLOR_RESPONSE;        // "nodeColorResponse"
extern LINVORA_EXPORT const std::string OVERVIEW_NODE_COLOR_GROUP;  // "overviewNodeColorGroup"
extern LINVORA_EXPORT const std::string OVERVIEW_NODE_FILL_RATIO;   // "overviewNodeFillRatio"
extern LINVORA_EXPORT const std::string OVERVIEW_NODE_LABEL;        // "overviewNodeLabel"
extern LINVORA_EXPORT const std::string NODE_X;                     // "nodeX"
extern LINVORA_EXPORT const std::string NODE_Y;                     // "nodeY"
extern LINVORA_EXPORT const std::string NODE_LABEL;                 // "nodeLabel"
extern LINVORA_EXPORT const std::string NODE_COLOR_VALUE;           // "nodeColorValue"
extern LINVORA_EXPORT const std::string NODE_SIZE_RESPONSE;         // "nodeSizeResponse"
extern LINVORA_EXPORT const std::string LINK_ID;                    // "linkId"
extern LINVORA_EXPORT const std::string LINK_WIDTH_RESPONSE;        // "linkWidthResponse"
extern LINVORA_EXPORT const std::string LINK_DIRECTION;             // "linkDirection"
extern LINVORA_EXPORT const std::string LINK_TIP;                   // "linkTip"
extern LINVORA_EXPORT const std::string LINK_COLOR_RESPONSE;        // "linkColorResponse"
extern LINVORA_EXPORT const std::string FROM_ID;                    // "fromId"
extern LINVORA_EXPORT const std::string TO_ID;                      // "toId"

}  // namespace kro::NodeLinkDiagramRoleNames
