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

  FIELD(TextProperty, xmlElementName, .wire(1, ELEMENT_NAME));
  FIELD(IntProperty, attachmentId, .wire(1, ELEMENT).alias("id"));
  FIELD(TextProperty, name, .wire(1, ELEMENT));
  FIELD(TextProperty, docType, .wire(1, ELEMENT));
  FIELD(IntProperty, objectType, .wire(1, ELEMENT));
  FIELD(IntProperty, size, .wire(1, ELEMENT));
  FIELD(TextProperty, urlString, .wire(1, ELEMENT).alias("URL"));
  FIELD(ModelProperty<FileData>, data, .wire(1, MODEL_ELEMENTS));
  FIELD(TextProperty, xmlSchemaInstance, .wire(1, ATTRIBUTE).alias("xmlns:xsi"));
  FIELD(TextProperty, xsiType, .wire(1, ATTRIBUTE).alias("xsi:type"));

protected:
  CommentAttachment();
  ~CommentAttachment() override;
};

}  // namespace transport
