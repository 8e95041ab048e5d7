/*
 * Describes a GET call to search, from wire version 2, that sends its criteria in the query string
 * and is answered by a VectorPropertyResponse.
 */
#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Request.h"
#include "transport/protocol/messages/VectorPropertyResponse.h"

namespace transport {

/// Searches the server.
class TRANSPORT_EXPORT SearchRequest : public Model<SearchRequest, Request> {
public:
  static constexpr ClassSchema schema{
      .versions{0, 2, 7}, .element = "SearchRequest", .route = service<VectorPropertyResponse>(Verb::GET, "search")};

  TRANSPORT_FIELD(TextProperty, query, .wire(2, QUERY_PARAMETER).required());
  // Required together with query, so a search has to state both.
  TRANSPORT_FIELD(IntProperty, num, .wire(2, QUERY_PARAMETER).required());
  TRANSPORT_FIELD(TextProperty, filter, .wire(2, QUERY_PARAMETER));
  // The two range ends are separate optional texts, so either can be given alone.
  TRANSPORT_FIELD(TextProperty, modRangeStart, .wire(2, QUERY_PARAMETER));
  TRANSPORT_FIELD(TextProperty, modRangeEnd, .wire(2, QUERY_PARAMETER));

protected:
  SearchRequest();
  ~SearchRequest() override;
};

}  // namespace transport
