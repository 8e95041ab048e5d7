/*
 * Describes one answer class for several calls: the documents differ in their root and item
 * elements, and each kind of item has a property of its own. None of these is marked required,
 * since an answer brings one kind and leaves the others unset.
 */
#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Response.h"
#include "transport/records/Comment.h"
#include "transport/records/CommentTree.h"
#include "transport/records/ReportManifest.h"
#include "transport/records/ReportMetadata.h"

namespace transport {

/// An answer that carries one item: a report package, metadata, a comment, a comment
/// tree, a URL or a generation token.
class TRANSPORT_EXPORT SinglePropertyResponse : public Model<SinglePropertyResponse, Response> {
public:
  // Version 3 is listed because reportToken first appears there.
  static constexpr ClassSchema schema{
      .versions{0, 1, 3},
      .element = "SinglePropertyResponse",
      .rootAliases{"urlResponse", "commentTreeResponse", "commentResponse", "reportResponse", "cachedReportResponse"}};

  TRANSPORT_FIELD(TextProperty, xmlElementName, .wire(1, ELEMENT_NAME));
  // Either alias leads to this same property, so callers need not know which element name the
  // server used.
  TRANSPORT_FIELD(ModelProperty<ReportManifest>, reportManifest,
                  .wire(1, MODEL_ELEMENTS).alias("cachedReportForPackage").alias("cachedReport"));
  TRANSPORT_FIELD(ModelProperty<ReportMetadata>, reportMetadata, .wire(1, MODEL_ELEMENTS));
  TRANSPORT_FIELD(ModelProperty<Comment>, comment, .wire(1, MODEL_ELEMENTS));
  TRANSPORT_FIELD(ModelProperty<CommentTree>, commentTree, .wire(1, MODEL_ELEMENTS));
  TRANSPORT_FIELD(TextProperty, url, .wire(1, ELEMENT).alias("URL"));
  // Matched on the wire under the name token.
  TRANSPORT_FIELD(TextProperty, reportToken, .wire(3, ELEMENT).alias("token"));

protected:
  SinglePropertyResponse();
  ~SinglePropertyResponse() override;
};

}  // namespace transport
