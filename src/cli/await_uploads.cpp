#include "cli/await_uploads.h"

#include <thread>

bool AwaitUploads(Interrupts& interrupts, const std::function<bool(std::chrono::milliseconds)>& wait_idle,
                  const std::function<void()>& stop) {
  // Only the main thread takes interrupts: the uploads' end reaches it as
  // a post from a thread of its own.
  std::thread watcher([&] {
    while (!wait_idle(std::chrono::hours(1))) {
    }
    interrupts.Post(Interrupts::Event::UploadOver);
  });
  const bool interrupted = interrupts.Wait() == Interrupts::Event::Interrupt;
  if (interrupted) stop();
  watcher.join();
  return interrupted;
}
