/*
 * Starts ser2net as a child process on a loopback port and stops it again in the destructor. Start
 * chooses the port, writes a configuration file, spawns the program and waits until the port is
 * listening. From the spawn on, the server object owns both the process and the file, so a later
 * failure only has to return null.
 */
#include "ser2net_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace bench {

namespace {

// A TCP port on 127.0.0.1 that nothing uses at the moment.
uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is still 0 here, which lets the system choose a free one; getsockname then reads back
  // which it was.
  bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// Read from the system's table rather than by connecting: a connection makes
// ser2net open the serial device.
bool Listening(uint16_t port) {
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X 00000000:0000 0A", port);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  while (std::getline(table, line)) {
    if (line.find(wanted) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string FindSer2net() {
  for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

std::unique_ptr<Ser2netServer> Ser2netServer::Start(const std::string& program, const std::string& device,
                                                    std::string& error) {
  const uint16_t port = FreePort();
  char config_template[] = "/tmp/gpsupload-bench-ser2net-XXXXXX.yaml";
  // The 5 is the length of ".yaml", the ending that mkstemps leaves alone behind the X's.
  const int config_fd = mkstemps(config_template, 5);
  if (config_fd < 0) {
    error = std::string("ser2net configuration: ") + std::strerror(errno);
    return nullptr;
  }
  close(config_fd);
  const std::string config = config_template;
  // No character delay: the server passes the line's bytes on as they come
  // instead of gathering them for a few character times.
  std::ofstream(config) << "connection: &gps\n"
                        << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
                        << "  connector: serialdev," << device << ",4800n81,local\n"
                        << "  options:\n"
                        << "    chardelay: false\n";

  std::vector<char*> argv;
  for (const char* argument : {program.c_str(), "-n", "-u", "-c", config.c_str()}) {
    argv.push_back(const_cast<char*>(argument));
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Its complaints (no mDNS here) would run through the table.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so the message comes from `spawned` and not from
  // errno. No server object exists yet, so the file has to be removed by hand.
  if (spawned != 0) {
    unlink(config.c_str());
    error = program + ": " + std::strerror(spawned);
    return nullptr;
  }
  std::unique_ptr<Ser2netServer> server(new Ser2netServer(pid, config, port));
  // Up to 500 looks 10 ms apart, about 5 s in all.
  for (int i = 0; i < 500 && !Listening(port); ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      // waitpid has already collected the child, so its number may be given to another process; -1
      // keeps the destructor from signalling that one.
      server->pid_ = -1;
      error = "ser2net ended at its start";
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The loop also ends when its tries run out, so the port is looked up once more.
  if (!Listening(port)) {
    error = "ser2net does not listen on 127.0.0.1:" + std::to_string(port);
    return nullptr;
  }
  return server;
}

Ser2netServer::~Ser2netServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Blocks until the child has ended, which leaves no zombie behind and keeps the configuration
    // file in place while ser2net runs.
    waitpid(pid_, nullptr, 0);
  }
  unlink(config_.c_str());
}

std::string Ser2netServer::PortName() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

}  // namespace bench
