// The registry's tables for one slice of the classes (see ClassTables.h).

#include "transport/model/ClassSlice.h"

template struct transport::detail::ClassSlice<4>;
