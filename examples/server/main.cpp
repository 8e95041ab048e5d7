// report-server: the sample report server on its own. Prints the port it listens on as
// the first line of standard output, then serves until it is interrupted.
#include <pthread.h>

#include <csignal>
#include <iostream>

#include <CLI/CLI.hpp>

#include "server/ReportServer.h"

int main(int argc, char** argv) {
  CLI::App app{"A sample report server on loopback, serving a fixture folder."};
  sampleserver::ReportServer::Options options;
  std::vector<std::string> tls;
  std::vector<std::string> misbehaviours;
  std::string logFile;
  bool control = false;
  std::vector<int> generate;
  app.add_option("--root", options.root, "the fixture folder (catalog.xml and files/)")
      ->required()
      ->check(CLI::ExistingDirectory);
  app.add_option("--port", options.port, "the port; 0 lets the system choose")->check(CLI::Range(0, 65535));
  app.add_option("--bind", options.bindAddress, "127.0.0.1 or another 127.0.0.X address");
  app.add_option("--tls", tls, "serve https with this certificate and key (PEM)")->expected(2);
  app.add_option("--misbehave", misbehaviours, "ROUTE=KIND[:ARG], repeatable");
  app.add_option("--log", logFile, "also write each exchange to this file");
  app.add_flag("--control", control, "open POST /control/changeAsset?location=L&name=N, which changes an asset");
  app.add_option("--generate", generate, "FOLDERS,REPORTS: add a generated tree below /Generated")
      ->delimiter(',')
      ->expected(2)
      ->check(CLI::NonNegativeNumber);
  CLI11_PARSE(app, argc, argv);
  if (tls.size() == 2) {
    options.certificate = tls[0];
    options.privateKey = tls[1];
  }

  // The stop signals are blocked before the server's threads exist, so that they inherit
  // the mask and the signal waits for the main thread alone.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    sampleserver::ReportServer server(std::move(options));
    for (const std::string& entry : misbehaviours)
      if (!server.misbehave(entry)) {
        std::cerr << "report-server: not a misbehaviour: " << entry << '\n';
        return 2;
      }
    if (generate.size() == 2) server.generateTree(generate[0], generate[1]);
    if (!logFile.empty() && !server.logTo(logFile)) {
      std::cerr << "report-server: cannot write " << logFile << '\n';
      return 1;
    }
    server.setControlEnabled(control);
    std::cout << server.start() << std::endl;
    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
  } catch (const std::exception& error) {
    std::cerr << "report-server: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
