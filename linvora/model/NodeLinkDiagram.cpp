/*
 * Copies a diagram's tips by passing on the source's role vectors themselves, and registers both
 * as arrays after the base class's properties.
 */
#include "linvora/model/NodeLinkDiagram.h"

namespace kro {

NodeLinkDiagram::NodeLinkDiagram(const NodeLinkDiagram& other)
    : Region(other),
      nodeTip(this, other.nodeTip, other.nodeTip.get()),
      linkTip(this, other.linkTip, other.linkTip.get()) {}

void NodeLinkDiagram::_registerSubModelProperties() {
  Region::_registerSubModelProperties();
  registerSubModelArrayProperty(nodeTip);
  registerSubModelArrayProperty(linkTip);
}

}  // namespace kro
