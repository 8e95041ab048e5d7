#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/SinglePropertyResponse.h"
#include "transport/records/Comment.h"

namespace transport {

/// Adds a comment to a report or one of its data items; the comment travels as XML.
class TRANSPORT_EXPORT AddCommentRequest : public Model<AddCommentRequest, Request> {
public:
  static constexpr ClassSchema schema{.versions{0, 1, 2, 7},
                                      .element = "addCommentRequest",
                                      .rootAliases{"addCommentRequest"},
                                      .route = service<SinglePropertyResponse>(Verb::PUT, "addComment")};

  TRANSPORT_FIELD(ModelProperty<Comment>, comment, .wire(1, ELEMENT).required());
  TRANSPORT_FIELD(TextProperty, guid, .wire(1, ELEMENT).alias("GUID").required().from(2).optional());
  TRANSPORT_FIELD(TextProperty, duid, .wire(1, ELEMENT).alias("DUID").from(2).required());
  TRANSPORT_FIELD(TextProperty, location, .wire(2, ELEMENT));

protected:
  AddCommentRequest();
  ~AddCommentRequest() override;
};

}  // namespace transport
