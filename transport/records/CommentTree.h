#pragma once

#include "transport/Export.h"
#include "transport/records/CommentThread.h"
#include "transport/records/MediaType.h"

namespace transport {

/// All comment threads of one report (`guid`), and whether the user administers them.
/// `xmlElementName` receives the root's name: "commentTree" or "commentTreeProxy".
class TRANSPORT_EXPORT CommentTree : public Model<CommentTree, MediaType> {
public:
  static constexpr ClassSchema schema{
      .versions{0, 1}, .element = "commentTree", .rootAliases{"commentTreeProxy", "commentTree"}, .root = true};

  TRANSPORT_FIELD(TextProperty, xmlElementName, .wire(1, ELEMENT_NAME));
  TRANSPORT_FIELD(TextProperty, guid, .wire(1, ELEMENT).alias("GUID").required());
  TRANSPORT_FIELD(ModelVectorProperty<CommentThread>, threads, .wire(1, MODEL_ELEMENTS).alias("threads").required());
  TRANSPORT_FIELD(BoolProperty, userAdmin, .wire(1, ELEMENT).required());

protected:
  CommentTree();
  ~CommentTree() override;
};

}  // namespace transport
