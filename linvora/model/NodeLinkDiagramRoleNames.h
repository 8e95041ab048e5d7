#pragma once

#include <string>

/// The XML names of the data roles of the diagram models. A name is at once the graph
/// template's attribute and the key by which parsers and renderers find the role in a
/// model's role metadata. Built when the library is loaded, never changed afterwards.
///
/// "nodeStatus", "nodeStatusTip" and "nodeColorValue" are bound to no model's role.

namespace kro::NodeLinkDiagramRoleNames {

extern const std::string TYPE;                       // "type"
extern const std::string PARENT_ID;                  // "parentId"
extern const std::string NODE_ID;                    // "nodeId"
extern const std::string NODE_TITLE;                 // "nodeTitle"
extern const std::string NODE_INPUT_LABEL;           // "nodeInputLabel"
extern const std::string NODE_OUTPUT_LABEL;          // "nodeOutputLabel"
extern const std::string NODE_STATUS;                // "nodeStatus"
extern const std::string NODE_DETAILS;               // "nodeDetails"
extern const std::string NODE_TIP;                   // "nodeTip"
extern const std::string NODE_STATUS_TIP;            // "nodeStatusTip"
extern const std::string NODE_COLOR_GROUP;           // "nodeColorGroup"
extern const std::string NODE_COLOR_RESPONSE;        // "nodeColorResponse"
extern const std::string OVERVIEW_NODE_COLOR_GROUP;  // "overviewNodeColorGroup"
extern const std::string OVERVIEW_NODE_FILL_RATIO;   // "overviewNodeFillRatio"
extern const std::string OVERVIEW_NODE_LABEL;        // "overviewNodeLabel"
extern const std::string NODE_X;                     // "nodeX"
extern const std::string NODE_Y;                     // "nodeY"
extern const std::string NODE_LABEL;                 // "nodeLabel"
extern const std::string NODE_COLOR_VALUE;           // "nodeColorValue"
extern const std::string NODE_SIZE_RESPONSE;         // "nodeSizeResponse"
extern const std::string LINK_ID;                    // "linkId"
extern const std::string LINK_WIDTH_RESPONSE;        // "linkWidthResponse"
extern const std::string LINK_DIRECTION;             // "linkDirection"
extern const std::string LINK_TIP;                   // "linkTip"
extern const std::string LINK_COLOR_RESPONSE;        // "linkColorResponse"
extern const std::string FROM_ID;                    // "fromId"
extern const std::string TO_ID;                      // "toId"

}  // namespace kro::NodeLinkDiagramRoleNames
