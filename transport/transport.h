#pragma once

/// Everything a host needs of the transport library.

#include "transport/model/predicate/PredicateParser.h"
#include "transport/templates/TransportWeakProperty.h"
