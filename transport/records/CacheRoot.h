#pragma once

#include "transport/Export.h"
#include "transport/model/TransportModel.h"
#include "transport/records/Folder.h"

namespace transport {

class Request;

/// The root of a manager's cache file: the folder cache holds a `folder`, a
/// pending-requests file its `pendingRequests`, each under its own class's element name.
class TRANSPORT_EXPORT CacheRoot : public Model<CacheRoot> {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "CacheRoot", .root = true};

  TRANSPORT_FIELD(ModelProperty<Folder>, folder);
  TRANSPORT_FIELD(ModelVectorProperty<Request>, pendingRequests,
                  .alias("logMessageRequestArray", typeIdOf<LogMessagesRequest>).in("pendingRequests"));

protected:
  // Out of line, where `Request` is complete.
  CacheRoot();
  ~CacheRoot() override;
};

}  // namespace transport

// `pendingRequests` needs `Request` complete by the end of a unit that includes this
// header alone; it comes after the class, which names it only by declaration.
#include "transport/protocol/messages/Request.h"
