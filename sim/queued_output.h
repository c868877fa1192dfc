#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

namespace gpsupload::sim {

// Text for an output stream, written out by a thread of its own: a reader
// that is slow, or one that reads only at its end (a pipe to a program that
// first waits for its uploads), holds up that thread, never the receivers
// the event loop serves. Each flush of Stream() hands its text over whole.
// What waits grows with the text not yet read (a line per transfer). Where
// no thread can be started, the text goes straight to the stream.
class QueuedOutput {
 public:
  explicit QueuedOutput(std::ostream& out);
  // Writes out all that waits, then ends the thread.
  ~QueuedOutput();
  QueuedOutput(const QueuedOutput&) = delete;
  QueuedOutput& operator=(const QueuedOutput&) = delete;

  std::ostream& Stream() { return stream_; }

 private:
  class Buffer : public std::stringbuf {
   public:
    explicit Buffer(QueuedOutput& owner) : owner_(owner) {}

   protected:
    int sync() override;

   private:
    QueuedOutput& owner_;
  };

  void Hand(std::string text);
  void WriteOut();

  std::ostream& out_;
  Buffer buffer_{*this};
  std::ostream stream_{&buffer_};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> waiting_;
  bool ending_ = false;
  std::thread writer_;
};

}  // namespace gpsupload::sim
