/*
 * Runs ser2net as a child process for the tests. Start picks a free port, writes a configuration,
 * spawns the program and polls the kernel's socket table until the port is listening. Once the
 * child runs, the Ser2netServer object owns both the process and a temporary configuration, so the
 * later error returns clean up through its destructor.
 */
#include "support/ser2net_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program; the child gets the test's own environment through
// it.
extern char** environ;

namespace test_support {

namespace {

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

std::string FindSer2net(const std::string& preferred) {
  if (!preferred.empty() && access(preferred.c_str(), X_OK) == 0) return preferred;
  for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

std::unique_ptr<Ser2netServer> Ser2netServer::Start(const Ser2netSetup& setup, std::string& error) {
  const uint16_t port = FreeLoopbackPort();
  std::string config;
  const bool own_config = setup.directory.empty();
  if (own_config) {
    char config_template[] = "/tmp/gpsupload-ser2net-XXXXXX.yaml";
    // The 5 is the length of the suffix ".yaml", which stays as it is while the X's before it are
    // replaced.
    const int config_fd = mkstemps(config_template, 5);
    if (config_fd < 0) {
      error = std::string("ser2net configuration: ") + std::strerror(errno);
      return nullptr;
    }
    close(config_fd);
    config = config_template;
  } else {
    config = setup.directory + "/ser2net.yaml";
  }
  // The unnamed stream is closed at the end of this statement, so the file is complete before the
  // child reads it.
  std::ofstream(config) << "connection: &gps\n"
                        << "  accepter: " << (setup.line_control ? "telnet(rfc2217)," : "")
                        << "tcp,127.0.0.1," << port << "\n"
                        << "  connector: serialdev," << setup.device << "," << setup.line << ",local\n"
                        << "  options:\n"
                        << "    chardelay: false\n";

  std::vector<char*> argv;
  // The -n option keeps ser2net in the foreground; if it detached, the spawned process would end
  // and its pid would no longer name the server. The pointers refer to strings in setup and
  // config, which outlive the spawn.
  for (const char* argument : {setup.program.c_str(), "-n", "-u", "-c", config.c_str()}) {
    argv.push_back(const_cast<char*>(argument));
  }
  argv.push_back(nullptr);
  // Its complaints (no mDNS here) go to its own files, or nowhere.
  const std::string out = own_config ? "/dev/null" : setup.directory + "/ser2net.out";
  const std::string err = own_config ? "/dev/null" : setup.directory + "/ser2net.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, setup.program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so it is this value and not errno that goes into
  // the message.
  if (spawned != 0) {
    if (own_config) unlink(config.c_str());
    error = setup.program + ": " + std::strerror(spawned);
    return nullptr;
  }
  std::unique_ptr<Ser2netServer> server(new Ser2netServer(pid, config, own_config, port));
  // Up to 500 rounds of 10 ms give the server about five seconds to listen.
  for (int i = 0; i < 500 && !Listening(port); ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      // waitpid has already collected the child, and its number may be given to another process.
      // With -1 the destructor sends no signal.
      server->pid_ = -1;
      error = "ser2net ended at its start";
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!Listening(port)) {
    error = "ser2net does not listen on 127.0.0.1:" + std::to_string(port);
    return nullptr;
  }
  return server;
}

// Signals the child and blocks until it has ended, so its port and device are released on return.
// Clearing pid_ makes a second call do nothing, for instance the destructor after Kill.
void Ser2netServer::End(int signal_number) {
  if (pid_ <= 0) return;
  kill(pid_, signal_number);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void Ser2netServer::Kill() { End(SIGKILL); }

Ser2netServer::~Ser2netServer() {
  End(SIGTERM);
  if (own_config_) unlink(config_.c_str());
}

std::string Ser2netServer::PortName(const std::string& scheme) const {
  return scheme + "://127.0.0.1:" + std::to_string(port_);
}

}  // namespace test_support
