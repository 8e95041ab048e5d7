#pragma once

#include "transport/Export.h"
#include "transport/model/TransportModel.h"
#include "transport/templates/TransportWeakProperty.h"

namespace transport {

class Comment;

/// The description of an attachment that the server holds: where to download it
/// (`urlString`) and the name to keep it under. `comment` points back, unwritten.
class TRANSPORT_EXPORT CommentAttachmentInfo : public Model<CommentAttachmentInfo> {
public:
  static constexpr ClassSchema schema{.versions{0, 1}, .element = "attachmentInfos", .rootAliases{"attachmentInfos"}};

  TRANSPORT_FIELD(IntProperty, attachmentId, .wire(1, ELEMENT).alias("id"));
  TRANSPORT_FIELD(TextProperty, name, .wire(1, ELEMENT));
  TRANSPORT_FIELD(TextProperty, docType, .wire(1, ELEMENT));
  TRANSPORT_FIELD(IntProperty, size, .wire(1, ELEMENT));
  TRANSPORT_FIELD(TextProperty, urlString, .wire(1, ELEMENT).alias("URL"));
  TRANSPORT_FIELD(WeakModelProperty<Comment>, comment, .unwritten());

protected:
  // Out of line, where `Comment` is complete.
  CommentAttachmentInfo();
  ~CommentAttachmentInfo() override;
};

}  // namespace transport

// `comment` needs `Comment` complete by the end of a unit that includes this header
// alone; Comment.h includes this one first, so it comes after the class.
#include "transport/records/Comment.h"
