/* The batch of the first source alone. */
#include "../commas/First.cpp"
