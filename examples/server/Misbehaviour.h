#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sampleserver {

/// One way in which a route can be told to answer badly. Its text form, as the command
/// line takes it, is KIND or KIND:ARGUMENT:
///
/// | kind           | argument                | what the client receives                               |
/// |----------------|-------------------------|--------------------------------------------------------|
/// | `delay`        | milliseconds            | the normal answer, that much later                     |
/// | `status`       | an HTTP code            | that code with a short text body                       |
/// | `wrongroot`    | element name (optional) | the normal answer under another root element           |
/// | `html`         |                         | an HTML page with code 200                             |
/// | `cut`          | bytes (optional)        | the normal head, and the body stopped after that many bytes (half by
/// default) | | `oversize`     | bytes                   | a 200 answer of that length                            | |
/// `redirect`     | URL prefix              | 302 to the prefix followed by the request's path and query | |
/// `rotatecookie` |                         | the normal answer with a new value for the session cookie | | `drop` | |
/// nothing: the connection closes without an answer       | | `drip`         | milliseconds            | the normal
/// answer in pieces of eight bytes, that far apart |
/// | `returncode`   | a return code           | code 200 with a `commonResponse` of that return code in place of the
/// answer |
/// | `body`         | an XML text             | code 200 with that text as the body in place of the answer |
struct Misbehaviour {
  enum class Kind {
    DELAY,
    STATUS_CODE,
    WRONG_ROOT,
    HTML,
    CUT,
    OVERSIZE,
    REDIRECT,
    ROTATE_COOKIE,
    DROP,
    DRIP,
    RETURN_CODE,
    BODY
  };

  Kind kind = Kind::DELAY;
  std::string argument;
  /// How many more exchanges it spoils; negative for all of them.
  int times = -1;

  /// The misbehaviour of a text form, or nothing when the kind is unknown or a kind that
  /// needs a number is given none.
  static std::optional<Misbehaviour> parse(std::string_view text);
  /// The argument as a number, or `fallback` when it is no number.
  long number(long fallback) const;
};

}  // namespace sampleserver
