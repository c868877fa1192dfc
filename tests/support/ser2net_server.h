#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "support/loopback_socket.h"

namespace test_support {

// How ser2net serves one serial device on 127.0.0.1.
struct Ser2netSetup {
  std::string program;  // the ser2net to run (FindSer2net)
  std::string device;   // the serial device it serves
  bool line_control = true;  // telnet(rfc2217) or raw TCP
  std::string line = "4800n81";  // the device's settings until a client changes them
  // Where its configuration, output and errors go (ser2net.yaml, .out,
  // .err); empty: a temporary configuration file, output discarded.
  std::string directory;
};

// ser2net as a child process, the way a receiver on another machine is
// reached: no character delay, so the line's bytes are passed on as they
// come. Ended (SIGTERM, then awaited) when the object goes.
class Ser2netServer {
 public:
  // Null, with `error` set, when it does not start or does not listen in time.
  static std::unique_ptr<Ser2netServer> Start(const Ser2netSetup& setup, std::string& error);
  ~Ser2netServer();
  Ser2netServer(const Ser2netServer&) = delete;
  Ser2netServer& operator=(const Ser2netServer&) = delete;

  // SCHEME://127.0.0.1:PORT
  std::string PortName(const std::string& scheme = "rfc2217") const;
  uint16_t Port() const { return port_; }
  // A server that dies: SIGKILL, and awaited.
  void Kill();

 private:
  Ser2netServer(pid_t pid, std::string config, bool own_config, uint16_t port)
      : pid_(pid), config_(std::move(config)), own_config_(own_config), port_(port) {}
  void End(int signal_number);

  pid_t pid_;
  std::string config_;
  bool own_config_;  // a temporary file, removed with the server
  uint16_t port_;
};

// The ser2net program: `preferred` when it can be run, else the system's;
// empty when it is not installed.
std::string FindSer2net(const std::string& preferred = {});

}  // namespace test_support
