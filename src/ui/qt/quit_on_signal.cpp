/*
 * Carries a signal out of its handler into the Qt event loop through a pipe: the handler writes
 * one byte, and the notifier wakes, empties the pipe and emits Received.
 */
#include "ui/qt/quit_on_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>

namespace {

int pipe_ends[2] = {-1, -1};

void OnSignal(int) {
  // write may change errno, which the interrupted code may be about to read.
  const int saved_errno = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(pipe_ends[1], &byte, 1);
  errno = saved_errno;
}

}  // namespace

bool QuitOnSignal::Install() {
  // The pipe outlives the object and is reused by a later one. Being non-blocking, it cannot hang
  // the handler when full, and it lets the loop that empties it end.
  if (pipe_ends[0] < 0 && pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  notifier_ = new QSocketNotifier(pipe_ends[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char bytes[16];
    // Signals that arrive close together can end in a single Received.
    while (read(pipe_ends[0], bytes, sizeof bytes) > 0) {
    }
    emit Received();
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
  return true;
}

QuitOnSignal::~QuitOnSignal() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}
