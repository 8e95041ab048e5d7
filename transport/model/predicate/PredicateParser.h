#pragma once

#include <memory>

#include "transport/Export.h"
#include "transport/model/predicate/PredicateNodes.h"
#include "vorn/text/Text.h"

namespace transport {

/// Turns the predicate text of a collection filter into its syntax tree.
///
/// The language, for example `meta.shortName CONTAINS['c'] 'sales' AND $typeId == 50077`:
///
///     expression  ( expression )  |  expression AND expression  |  expression OR expression
///                 |  predicate
///     predicate   identifier comparison literal        key == 1, the node as written
///                 |  literal comparison identifier     1 < key, read as key > 1
///                 |  identifier [NOT] stringOperator [ '[' string ']' ] string
///                 |  $typeId == integer
///     comparison      == != > >= < <=
///     stringOperator  CONTAINS BEGINSWITH ENDSWITH
///     literal         string | integer | float
///
/// AND binds tighter than OR and both group from the left: a OR b AND c OR d reads
/// (a OR (b AND c)) OR d. Tokens are separated by blanks or line feeds, or by nothing
/// where they cannot run together; `PredicateScanner` says what each token may hold. An
/// identifier is a property name or a dotted path (meta.shortName); keywords are upper
/// case only. A string is [L]'...', in which a backslash takes the next character, an
/// apostrophe included; the node keeps it as written. An integer too large for 32 bits
/// reads as the largest one; a float too large for a 32-bit float reads as infinite.
/// There are no signs: -5 is an error.
///
/// Reading stops after the first complete expression that is not followed by AND or
/// OR: what follows it, a closing parenthesis included, is ignored. The text ends at its
/// first NUL character.
///
/// Returns the tree, owned by the caller, or null:
/// - with no message when the handle is empty, the text holds no token, or its first
///   token cannot begin an expression (`NOT a CONTAINS 'x'`);
/// - on a failure, after writing a line feed, "Predicate parse error: ", the reason and a
///   line feed to `vorn::OutputSink` (the standard output unless a host installs its
///   own), in one write. The reasons: "illegal token" for a character that no token
///   allows, among the tokens read (`a == -5`); "syntax error" for a token out of place
///   or a text that ends too early (`a ==`, `(a == 1`); "memory exhausted" for a nesting
///   deeper than the parser's stack of 10,000 entries (one for each parenthesis,
///   operator, expression or predicate token held open at a time) or when memory runs
///   out. Every node built so far is destroyed; nothing ends or disturbs
///   the process.
///
/// No state survives a call, so any thread may parse, many at once.
TRANSPORT_EXPORT std::unique_ptr<AstRootNode> parsePredicate(const vorn::Text& text);

}  // namespace transport
