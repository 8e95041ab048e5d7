#pragma once

#include "transport/Export.h"
#include "transport/model/TransportModel.h"
#include "transport/protocol/messages/ResponseStatus.h"

namespace transport {

/// The base of every answer, and itself the answer of operations that return only a
/// status ("commonResponse"). `rootElementName` receives the name of the document's root.
class TRANSPORT_EXPORT Response : public Model<Response> {
public:
  static constexpr ClassSchema schema{
      .versions{0, 1}, .element = "Response", .rootAliases{"commonResponse"}, .root = true};

  static constexpr int RC_NOTINWHITELIST = -3;
  static constexpr int RC_BLACKLIST = -2;
  static constexpr int RC_FAILED = -1;
  static constexpr int RC_SUCCESS = 0;
  static constexpr int RC_WARNING = 1;
  static constexpr int RC_NOTFOUND = 2;
  static constexpr int RC_INCOMPLETE = 3;

  TRANSPORT_FIELD(TextProperty, rootElementName, .cache(ELEMENT_NAME).wire(1, ELEMENT_NAME));
  TRANSPORT_FIELD(ModelProperty<ResponseStatus>, responseStatus,
                  .cache(SINGLE_MODEL_ELEMENT).wire(1, SINGLE_MODEL_ELEMENT));

protected:
  Response();
  ~Response() override;
};

}  // namespace transport
