// The program that builds the precompiled header of one family of test programs (see
// tests/CMakeLists.txt); it runs nothing.

int main() { return 0; }
