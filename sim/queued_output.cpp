/*
 * Moves text from the caller's thread to a writer thread. A flush of the stream runs Buffer::sync,
 * which passes the text to Hand; Hand queues it and wakes WriteOut. The mutex guards the queue and
 * the ending flag, which both threads use.
 */
#include "queued_output.h"

#include <system_error>
#include <utility>

namespace gpsupload::sim {

QueuedOutput::QueuedOutput(std::ostream& out) : out_(out) {
  try {
    // The thread uses the mutex, condition and queue at once; writer_ is declared last so that
    // they exist by then.
    writer_ = std::thread([this] { WriteOut(); });
  } catch (const std::system_error&) {
    // No thread: each flush writes straight through, as without the queue.
  }
}

QueuedOutput::~QueuedOutput() {
  // Unflushed text must be queued before ending_ is set, or the writer could leave without it.
  stream_.flush();
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_one();
  if (writer_.joinable()) writer_.join();
}

int QueuedOutput::Buffer::sync() {
  std::string text = str();
  str(std::string());
  if (!text.empty()) owner_.Hand(std::move(text));
  return 0;
}

void QueuedOutput::Hand(std::string text) {
  if (!writer_.joinable()) {
    out_ << text << std::flush;
    return;
  }
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(text));
  }
  changed_.notify_one();
}

void QueuedOutput::WriteOut() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
    if (waiting_.empty()) return;  // ending, and all written
    std::string text = std::move(waiting_.front());
    waiting_.pop_front();
    // The lock is released for the slow write, so Hand can go on queueing meanwhile.
    lock.unlock();
    out_ << text << std::flush;
    lock.lock();
  }
}

}  // namespace gpsupload::sim
