// The constant objects of the library, built in this one translation unit so that their
// order is fixed: the item-move event type, the item types, then the role names in the
// order of their table. They are destroyed in the reverse order when the library unloads.

#include "linvora/model/ItemEvents.h"
#include "linvora/model/NodeLinkDiagramItemType.h"
#include "linvora/model/NodeLinkDiagramRoleNames.h"
#include "vorn/events/EventDispatcher.h"

namespace kro::detail {
const int NODE_LINK_DIAGRAM_ITEM_MOVE = vorn::EventDispatcher::eventType("NodeLinkDiagramItem::ITEM_MOVE");
}

namespace kro::NodeLinkDiagramItemType {
const std::string NODE = "NODE";
const std::string LINK = "LINK";
}  // namespace kro::NodeLinkDiagramItemType

namespace kro::NodeLinkDiagramRoleNames {
const std::string TYPE = "type";
const std::string PARENT_ID = "parentId";
const std::string NODE_ID = "nodeId";
const std::string NODE_TITLE = "nodeTitle";
const std::string NODE_INPUT_LABEL = "nodeInputLabel";
const std::string NODE_OUTPUT_LABEL = "nodeOutputLabel";
const std::string NODE_STATUS = "nodeStatus";
const std::string NODE_DETAILS = "nodeDetails";
const std::string NODE_TIP = "nodeTip";
const std::string NODE_STATUS_TIP = "nodeStatusTip";
const std::string NODE_COLOR_GROUP = "nodeColorGroup";
const std::string NODE_COLOR_RESPONSE = "nodeColorResponse";
const std::string OVERVIEW_NODE_COLOR_GROUP = "overviewNodeColorGroup";
const std::string OVERVIEW_NODE_FILL_RATIO = "overviewNodeFillRatio";
const std::string OVERVIEW_NODE_LABEL = "overviewNodeLabel";
const std::string NODE_X = "nodeX";
const std::string NODE_Y = "nodeY";
const std::string NODE_LABEL = "nodeLabel";
const std::string NODE_COLOR_VALUE = "nodeColorValue";
const std::string NODE_SIZE_RESPONSE = "nodeSizeResponse";
const std::string LINK_ID = "linkId";
const std::string LINK_WIDTH_RESPONSE = "linkWidthResponse";
const std::string LINK_DIRECTION = "linkDirection";
const std::string LINK_TIP = "linkTip";
const std::string LINK_COLOR_RESPONSE = "linkColorResponse";
const std::string FROM_ID = "fromId";
const std::string TO_ID = "toId";
}  // namespace kro::NodeLinkDiagramRoleNames
