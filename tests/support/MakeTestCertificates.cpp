// Writes a fresh authority and a server certificate for loopback into the folder given,
// as authority.pem, server.pem and server.key, for the tests that run programs.
#include <exception>
#include <filesystem>
#include <iostream>

#include "support/TestCertificates.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make-test-certificates FOLDER\n";
    return 2;
  }
  try {
    std::filesystem::create_directories(argv[1]);
    (void)testsupport::TestCertificates::make(argv[1]);
  } catch (const std::exception& failure) {
    std::cerr << "make-test-certificates: " << failure.what() << "\n";
    return 1;
  }
  return 0;
}
