/*
 * Latches one stop request, then wakes waiters on the system object and the condition variable.
 */
#include "serial/runtime/stop_signal.h"

StopSignal::StopSignal() : wake_(MakeWake()) {}

StopSignal::~StopSignal() { ReleaseWake(); }

void StopSignal::Request() {
  {
    std::lock_guard lock(mutex_);
    if (requested_.exchange(true, std::memory_order_acq_rel)) return;
  }
  SignalWake();
  cv_.notify_all();
}

// Taking the lock first keeps the wake-up from falling between a waiter's check and its sleep.
void StopSignal::Notify() const {
  { std::lock_guard lock(mutex_); }
  cv_.notify_all();
}
