#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "upload/upload_control.h"

// Several uploads at once, one receiver each. Every upload keeps what is its
// own (state and port device, clock, feedback, settings, control with its
// worker and stop): nothing passes between them, so a receiver that fails or
// a port that goes away touches no other upload.
class UploadFleet {
 public:
  struct Upload {
    UploadState& state;
    Clock& clock;
    Feedback& feedback;
    Settings& settings;
  };

  explicit UploadFleet(const std::vector<Upload>& uploads);
  UploadFleet(const UploadFleet&) = delete;
  UploadFleet& operator=(const UploadFleet&) = delete;

  // Several uploads: opens the image once for every upload (the name the first upload's
  // settings hold: a run sends one file), then starts every upload. Each
  // reads that one open file, so every receiver gets the same bytes even
  // when the file is replaced meanwhile; a file written to in place ends
  // every upload that has not sent its final frame yet. An image that does
  // not open ends every upload after its handshake ("Cannot open file"),
  // with the end frame. An image that opens but is no image to send by now
  // (emptied since the front end's check, or grown too large) starts no
  // upload at all: nothing has reached a port, and ImageRefusal() says why
  // in the words of the front end's check. A lone upload starts as it is
  // and reads its image at its transfer.
  // False when some upload could not be started (each says so), or none was.
  bool Start();
  // Why Start started nothing; empty when it started the uploads.
  const std::string& ImageRefusal() const { return image_refusal_; }
  // Terminate on every upload still running, all at once: each receiver gets
  // its end-of-transfer frame within its own limit, so a stalled line costs
  // that limit once, not once per receiver. Returns when every worker is
  // done.
  void Stop();
  // Waits until every upload is idle; false when the time ran out.
  bool WaitIdle(std::chrono::milliseconds timeout);

  size_t Size() const { return controls_.size(); }
  UploadControl& Control(size_t index) { return *controls_[index]; }

 private:
  std::vector<Upload> uploads_;
  std::vector<std::unique_ptr<UploadControl>> controls_;
  std::string image_refusal_;
};
