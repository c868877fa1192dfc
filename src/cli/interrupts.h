#pragma once

#include <memory>

// The main thread's wait in the command line: for an interrupt from the
// user or the system (Ctrl-C, SIGTERM and a hang-up of the terminal on
// POSIX; Ctrl-C, Ctrl-Break and a closed console window on Windows), or for
// another thread's word that a phase of the program is over. The main thread
// is the only one that starts and stops uploads, so interrupts are taken
// only here, when it asks for them; those that come meanwhile wait.
class Interrupts {
 public:
  enum class Event { Interrupt, UploadOver, OutputOut };

  // Takes the interrupts from the system. Made on the main thread before any
  // other thread starts, so that none of them receives them instead. One at
  // a time.
  Interrupts();
  ~Interrupts();
  Interrupts(const Interrupts&) = delete;
  Interrupts& operator=(const Interrupts&) = delete;

  // Tells the main thread that a phase is over; from any thread.
  void Post(Event event);
  // The next interrupt or post, waiting for one without limit.
  Event Wait();
  // Forgets every interrupt and post that is waiting: they came while the
  // upload's end was still being made and have done their job.
  void ForgetWaiting();

 private:
  struct System;
  std::unique_ptr<System> system_;
};
