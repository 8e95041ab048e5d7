#include "vorn/net/HttpVerb.h"

namespace vorn {

const char* getHttpVerbName(HttpVerb verb) {
  switch (verb) {
    case HttpVerb::POST:
      return "POST";
    case HttpVerb::PUT:
      return "PUT";
    case HttpVerb::DELETE:
      return "DELETE";
    case HttpVerb::GET:
      break;
  }
  return "GET";
}

}  // namespace vorn
