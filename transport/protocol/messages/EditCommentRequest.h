#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/SinglePropertyResponse.h"
#include "transport/records/Comment.h"

namespace transport {

/// Changes a comment. It shares its element name with `AddCommentRequest`, and that name reads as this class.
class TRANSPORT_EXPORT EditCommentRequest : public Model<EditCommentRequest, Request> {
public:
  static constexpr ClassSchema schema{.versions{0, 3},
                                      .element = "addCommentRequest",
                                      .rootAliases{"addCommentRequest"},
                                      .route = service<SinglePropertyResponse>(Verb::PUT, "editComment")};

  TRANSPORT_FIELD(ModelProperty<Comment>, comment, .wire(3, MODEL_ELEMENTS).required());
  TRANSPORT_FIELD(TextProperty, guid, .cache(ELEMENT).wire(3, ELEMENT).alias("GUID"));
  TRANSPORT_FIELD(TextProperty, duid, .cache(ELEMENT).wire(3, ELEMENT).alias("DUID").required());
  TRANSPORT_FIELD(TextProperty, location, .cache(ELEMENT).wire(3, ELEMENT));

protected:
  EditCommentRequest();
  ~EditCommentRequest() override;
};

}  // namespace transport
