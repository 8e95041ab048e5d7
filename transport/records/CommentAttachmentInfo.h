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

  FIELD(IntProperty, attachmentId, .wire(1, ELEMENT).alias("id"));
  FIELD(TextProperty, name, .wire(1, ELEMENT));
  FIELD(TextProperty, docType, .wire(1, ELEMENT));
  FIELD(IntProperty, size, .wire(1, ELEMENT));
  FIELD(TextProperty, urlString, .wire(1, ELEMENT).alias("URL"));
  FIELD(WeakModelProperty<Comment>, comment, .unwritten());

protected:
  // Out of line, where `Comment` is complete.
  CommentAttachmentInfo();
  ~CommentAttachmentInfo() override;
};

}  // namespace transport

// `comment` needs `Comment` complete by the end of a unit that includes this header
// alone; Comment.h includes this one first, so it comes after the class.
#include "transport/records/Comment.h"
