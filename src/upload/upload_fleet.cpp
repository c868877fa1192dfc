#include "upload/upload_fleet.h"

#include <exception>
#include <thread>

UploadFleet::UploadFleet(const std::vector<Upload>& uploads) : uploads_(uploads) {
  controls_.reserve(uploads.size());
  for (const Upload& upload : uploads) {
    controls_.push_back(
        std::make_unique<UploadControl>(upload.state, upload.clock, upload.feedback, upload.settings));
  }
}

bool UploadFleet::Start() {
  if (uploads_.empty()) return true;
  // A lone upload reads its image at its transfer, as the window's does:
  // there is no other receiver whose bytes it must match.
  if (uploads_.size() == 1) return controls_.front()->StartUpload();
  const std::string name = uploads_.front().settings.ImageFile();
  const std::shared_ptr<const OpenImageFile> image = OpenImageFile::Open(name);
  // Read before any receiver is searched for: refused as the front end's
  // check refuses it, no receiver left waiting in upload mode.
  image_refusal_ = image ? ImageSizeProblem(name, image->Size()) : std::string();
  if (!image_refusal_.empty()) return false;
  bool all_started = true;
  for (size_t i = 0; i < controls_.size(); ++i) {
    // Set before this upload's worker starts. A null image (the file went
    // between the front end's check and now) fails every upload alike.
    uploads_[i].state.RunImage = image;
    if (!controls_[i]->StartUpload()) all_started = false;
  }
  return all_started;
}

void UploadFleet::Stop() {
  // One upload needs no thread of its own to stop.
  if (controls_.size() == 1) {
    controls_.front()->StopUpload();
    return;
  }
  std::vector<std::thread> stops;
  size_t started = 0;
  try {
    stops.reserve(controls_.size());
    for (; started < controls_.size(); ++started) {
      stops.emplace_back([&control = *controls_[started]] { control.StopUpload(); });
    }
  } catch (const std::exception&) {
    // The system is out of threads (or memory): the uploads left are
    // stopped here, one after another. Each still gets its end frame, only
    // a stalled line costs its limit once more.
  }
  for (size_t i = started; i < controls_.size(); ++i) controls_[i]->StopUpload();
  for (std::thread& stop : stops) stop.join();
}

bool UploadFleet::WaitIdle(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (auto& control : controls_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (!control->WaitIdle(left.count() > 0 ? left : std::chrono::milliseconds(0))) return false;
  }
  return true;
}
