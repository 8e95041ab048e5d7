#pragma once

#include "transport/Export.h"
#include "transport/model/TransportModel.h"
#include "transport/records/FileData.h"

namespace transport {

/// A file attached to a comment being sent; its content travels inline from `data`. On
/// the wire the element carries the XML Schema instance namespace and the instance type
/// "attachmentHolder", which `initialize` fills.
class TRANSPORT_EXPORT CommentAttachment : public Model<CommentAttachment> {
public:
  static constexpr ClassSchema schema{.versions{0, 1}, .element = "attachments", .rootAliases{"attachments"}};
  static constexpr std::string_view SCHEMA_INSTANCE_NAMESPACE = "http://www.w3.org/2001/XMLSchema-instance";
  static constexpr std::string_view INSTANCE_TYPE = "attachmentHolder";

  void initialize() override;

  TRANSPORT_FIELD(TextProperty, xmlElementName, .wire(1, ELEMENT_NAME));
  TRANSPORT_FIELD(IntProperty, attachmentId, .wire(1, ELEMENT).alias("id"));
  TRANSPORT_FIELD(TextProperty, name, .wire(1, ELEMENT));
  TRANSPORT_FIELD(TextProperty, docType, .wire(1, ELEMENT));
  TRANSPORT_FIELD(IntProperty, objectType, .wire(1, ELEMENT));
  TRANSPORT_FIELD(IntProperty, size, .wire(1, ELEMENT));
  TRANSPORT_FIELD(TextProperty, urlString, .wire(1, ELEMENT).alias("URL"));
  TRANSPORT_FIELD(ModelProperty<FileData>, data, .wire(1, MODEL_ELEMENTS));
  TRANSPORT_FIELD(TextProperty, xmlSchemaInstance, .wire(1, ATTRIBUTE).alias("xmlns:xsi"));
  TRANSPORT_FIELD(TextProperty, xsiType, .wire(1, ATTRIBUTE).alias("xsi:type"));

protected:
  CommentAttachment();
  ~CommentAttachment() override;
};

}  // namespace transport
