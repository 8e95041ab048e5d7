#pragma once

#include "transport/Export.h"
#include "transport/records/CommentAttachment.h"
#include "transport/records/CommentAttachmentInfo.h"
#include "transport/records/MediaType.h"

namespace transport {

/// One comment on a report. A comment being sent carries new files in `attachments`; one
/// received describes its files in `infos`. `commentId` is the server's number of it and
/// `parentId` that of the comment it answers.
class TRANSPORT_EXPORT Comment : public Model<Comment, MediaType> {
public:
  static constexpr ClassSchema schema{.versions{0, 1}, .element = "comment", .rootAliases{"comment"}};

  TRANSPORT_FIELD(TextProperty, xmlElementName, .wire(1, ELEMENT_NAME));
  TRANSPORT_FIELD(TextProperty, author, .wire(1, ELEMENT).required());
  TRANSPORT_FIELD(TextProperty, createdOn, .wire(1, ELEMENT));
  TRANSPORT_FIELD(TextProperty, elementId, .wire(1, ELEMENT));
  TRANSPORT_FIELD(IntProperty, commentId, .wire(1, ELEMENT).alias("id").required());
  TRANSPORT_FIELD(TextProperty, objectId, .wire(1, ELEMENT));
  TRANSPORT_FIELD(IntProperty, objectType, .wire(1, ELEMENT));
  TRANSPORT_FIELD(IntProperty, parentId, .wire(1, ELEMENT));
  TRANSPORT_FIELD(IntProperty, priority, .wire(1, ELEMENT));
  TRANSPORT_FIELD(TextProperty, subject, .wire(1, ELEMENT).required());
  TRANSPORT_FIELD(TextProperty, text, .wire(1, ELEMENT).required());
  TRANSPORT_FIELD(ModelVectorProperty<CommentAttachment>, attachments, .wire(1, MODEL_ELEMENTS).alias("attachments"));
  TRANSPORT_FIELD(ModelVectorProperty<CommentAttachmentInfo>, infos, .wire(1, MODEL_ELEMENTS).alias("attachmentInfos"));

protected:
  Comment();
  ~Comment() override;
};

}  // namespace transport
