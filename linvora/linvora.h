#pragma once

/// Everything a host needs of the diagram library: the diagram models with their role
/// metadata, the role-name, item-type and link-type vocabularies, the constants, the
/// graph-template reader with the diagram parsers, and the renderers with their viewport
/// and overview.

#include "kro/parsers/GraphTemplateReader.h"
#include "kro/roles/RoleProperties.h"
#include "linvora/model/DecisionTree.h"
#include "linvora/model/DecisionTreeLinkType.h"
#include "linvora/model/DiagramConstants.h"
#include "linvora/model/LayoutOverlayMapNodeLinkLayer.h"
#include "linvora/model/NLDParserLoader.h"
#include "linvora/model/NetworkDiagram.h"
#include "linvora/model/NodeLinkDiagram.h"
#include "linvora/model/NodeLinkDiagramItemType.h"
#include "linvora/model/NodeLinkDiagramParser.h"
#include "linvora/model/NodeLinkDiagramRoleMetadata.h"
#include "linvora/model/NodeLinkDiagramRoleNames.h"
#include "linvora/model/TreeDiagram.h"
#include "linvora/render/DecisionTreeRenderer.h"
#include "linvora/render/NetworkDiagramRenderer.h"
#include "linvora/render/OverviewContentRenderer.h"
#include "linvora/render/ViewportManager.h"
