/* A batch of an earlier configuration, which is no longer compiled: the second source
   names a constant that the first keeps to itself. */
#include "../commas/First.cpp"

#include "../commas/Second.cpp"
