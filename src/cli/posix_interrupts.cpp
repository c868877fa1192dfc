// Interrupts on POSIX: the signals are blocked on every thread and taken
// with sigwait on the main thread; the other threads' words are signals to
// it (SIGUSR1: the upload is over, SIGUSR2: the output is out).

#include <pthread.h>
#include <signal.h>

#include <ctime>

#include "cli/interrupts.h"

struct Interrupts::System {
  sigset_t signals;
  pthread_t main_thread;
};

Interrupts::Interrupts() : system_(std::make_unique<System>()) {
  sigemptyset(&system_->signals);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2}) {
    sigaddset(&system_->signals, signal_number);
  }
  pthread_sigmask(SIG_BLOCK, &system_->signals, nullptr);
  system_->main_thread = pthread_self();
}

Interrupts::~Interrupts() = default;

void Interrupts::Post(Event event) {
  pthread_kill(system_->main_thread, event == Event::OutputOut ? SIGUSR2 : SIGUSR1);
}

Interrupts::Event Interrupts::Wait() {
  int received = 0;
  sigwait(&system_->signals, &received);
  if (received == SIGUSR1) return Event::UploadOver;
  if (received == SIGUSR2) return Event::OutputOut;
  return Event::Interrupt;
}

void Interrupts::ForgetWaiting() {
  const timespec no_wait{};
  while (sigtimedwait(&system_->signals, nullptr, &no_wait) > 0) {
  }
}
