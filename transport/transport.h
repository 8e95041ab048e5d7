#pragma once

/// Everything a host needs of the transport library.

#include "transport/templates/TransportWeakProperty.h"
