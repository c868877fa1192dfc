#include "upload/upload_fleet.h"

#include <thread>

UploadFleet::UploadFleet(const std::vector<Upload>& uploads) {
  controls_.reserve(uploads.size());
  for (const Upload& upload : uploads) {
    controls_.push_back(
        std::make_unique<UploadControl>(upload.state, upload.clock, upload.feedback, upload.settings));
  }
}

void UploadFleet::Start() {
  for (auto& control : controls_) control->StartUpload();
}

void UploadFleet::Stop() {
  std::vector<std::thread> stops;
  stops.reserve(controls_.size());
  for (auto& control : controls_) {
    stops.emplace_back([&control] { control->StopUpload(); });
  }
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
