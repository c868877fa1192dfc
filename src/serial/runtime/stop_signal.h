#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

// What a platform's wait watches to see a stop: a descriptor that poll()
// finds readable on POSIX, a manual-reset event HANDLE on Windows. Only the
// platform's own wait looks inside.
#ifdef _WIN32
using StopWakeHandle = void*;
#else
using StopWakeHandle = int;
#endif

// A one-way stop request for one upload worker. Every blocking step of the
// worker (a port read, a port write, a pause, a hand-over to the user
// interface) waits on it as well as on its own event, so a stop takes effect
// at once wherever the worker is instead of after the current time-out.
class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Sets the request and wakes every waiter; safe from any thread, idempotent.
  void Request();
  bool Requested() const { return requested_.load(std::memory_order_acquire); }

  // The system object that is signalled once the stop is requested, for
  // waits built on poll() or WaitForMultipleObjects(). Made with the signal:
  // a signal that cannot have one is not made (std::system_error).
  StopWakeHandle WakeHandle() const { return wake_; }

  // Waits until pred() holds, the stop is requested, or the time is up.
  // Returns pred() as it was last seen. Whoever makes pred() true must call
  // Notify() afterwards.
  template <class Pred>
  bool WaitFor(std::chrono::milliseconds timeout, Pred pred) const {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, timeout, [&] { return pred() || Requested(); });
    return pred();
  }
  template <class Pred>
  bool Wait(Pred pred) const {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return pred() || Requested(); });
    return pred();
  }
  // Wakes the waiters so they look at their condition again.
  void Notify() const;

 private:
  // The platform's part: make, signal and release the wake-up object.
  static StopWakeHandle MakeWake();
  void SignalWake();
  void ReleaseWake();

  std::atomic<bool> requested_{false};
  StopWakeHandle wake_;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
};
