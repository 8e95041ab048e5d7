#pragma once

#include "transport/Export.h"
#include "transport/records/Comment.h"
#include "transport/records/MediaType.h"

namespace transport {

/// The comments on one subject, optionally tied to one data item (`duid`). Unlike other
/// records, every property of a thread dispatches change events from the start.
class TRANSPORT_EXPORT CommentThread : public Model<CommentThread, MediaType> {
public:
  static constexpr ClassSchema schema{.versions{0, 1}, .element = "CommentThread"};

  /// Leaves dispatch on.
  void initialize() override;

  TRANSPORT_FIELD(ModelVectorProperty<Comment>, comments, .wire(1, MODEL_ELEMENTS).alias("comments").required());
  TRANSPORT_FIELD(TextProperty, duid, .wire(1, ELEMENT).alias("DUID"));
  TRANSPORT_FIELD(TextProperty, subject, .wire(1, ELEMENT).required());
  TRANSPORT_FIELD(IntProperty, threadId);

protected:
  CommentThread();
  ~CommentThread() override;
};

}  // namespace transport
