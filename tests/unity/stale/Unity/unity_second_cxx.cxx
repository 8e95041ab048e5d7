/* The batch of the second source alone. */
#include "../commas/Second.cpp"
