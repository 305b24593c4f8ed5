// vesko-dev-backoffice [PORT]: the development back office on 127.0.0.1 with
// the demo data. Prints its base URL, a device credential for provisioning a
// till and the demo staff with their PINs, then serves until it is stopped.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "devbackoffice/server.h"

using vesko::dev::DevBackOffice;
using vesko::dev::TokenKind;

int main(int argc, char** argv) {
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) a = argv[++i];
    else if (a.rfind("--port=", 0) == 0) a = a.substr(7);
    char* end = nullptr;
    const long v = std::strtol(a.c_str(), &end, 10);
    if (a.empty() || *end != '\0' || v < 0 || v > 65535) {
      std::cerr << "usage: vesko-dev-backoffice [--port] [PORT]   (0 or none: a free port)\n";
      return 2;
    }
    port = static_cast<int>(v);
  }

  // Wait for the stop signals on this thread only; the server threads never see them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  DevBackOffice server(true);
  try {
    server.start("127.0.0.1", port);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  const auto device = server.issue_tokens(TokenKind::Device, "device");
  std::cout << "VESKO_API_URL=" << server.base_url() << "\n"
            << "VESKO_DEVICE_TOKEN=" << device.access << "\n"
            << "VESKO_DEVICE_REFRESH_TOKEN=" << device.refresh << "\n";
  {
    std::lock_guard<std::recursive_mutex> l(server.mutex());
    for (const auto& s : server.data()["staff"])
      std::cout << "VESKO_STAFF=" << s.value("name", "") << " (" << s.value("role", "") << "), PIN " << s.value("pin", "")
                << "\n";
  }
  std::cout << std::flush;

  int sig = 0;
  sigwait(&stop_signals, &sig);
  server.stop();
  return 0;
}
