#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace bench {

// ser2net as a child process, serving one serial device on 127.0.0.1 with
// line control (telnet(rfc2217)), the way a receiver on another machine is
// reached. Ended (SIGTERM) when the object goes.
class Ser2netServer {
 public:
  // Null, with `error` set, when it does not start or does not listen in time.
  static std::unique_ptr<Ser2netServer> Start(const std::string& program, const std::string& device,
                                              std::string& error);
  ~Ser2netServer();
  Ser2netServer(const Ser2netServer&) = delete;
  Ser2netServer& operator=(const Ser2netServer&) = delete;

  // rfc2217://127.0.0.1:PORT
  std::string PortName() const;

 private:
  Ser2netServer(pid_t pid, std::string config, uint16_t port)
      : pid_(pid), config_(std::move(config)), port_(port) {}

  pid_t pid_;
  std::string config_;  // its configuration file, removed with it
  uint16_t port_;
};

// The ser2net program of this machine, or empty when it is not installed.
std::string FindSer2net();

}  // namespace bench
