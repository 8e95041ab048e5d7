/* A batch of two sources, as CMake writes one: the second names a constant that the
   first declares after another in one declaration. */
#include "First.cpp"

#include "Second.cpp"
