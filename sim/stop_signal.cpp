/*
 * Turns a termination signal or console event into a flag, and on POSIX systems also into a byte
 * on a pipe, whose read end becomes the handle a loop can wait on.
 */
#include "stop_signal.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <atomic>

namespace gpsupload::sim {
namespace {

std::atomic<bool> stop_requested{false};

#ifdef _WIN32
BOOL WINAPI OnConsoleEvent(DWORD) {
  stop_requested = true;
  return TRUE;
}
#else
int stop_pipe_write_end = -1;

void OnStopSignal(int) {
  // The handler can interrupt code about to read errno, which the write may change.
  const int saved_errno = errno;
  stop_requested = true;
  const char byte = 1;
  // The pipe does not block, so a full one cannot hang the handler.
  [[maybe_unused]] const ssize_t ignored = write(stop_pipe_write_end, &byte, 1);
  errno = saved_errno;
}
#endif

}  // namespace

bool StopSignal::Requested() { return stop_requested; }

#ifdef _WIN32

bool StopSignal::Install() { return SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0; }

#else

bool StopSignal::Install() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  // Set before the handlers are installed, since they write to it.
  stop_pipe_write_end = ends[1];
  handle_ = ends[0];
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal_number, &action, nullptr);
  // A reader that closes our output early must not kill us before the link is removed.
  signal(SIGPIPE, SIG_IGN);
  return true;
}

#endif

}  // namespace gpsupload::sim
