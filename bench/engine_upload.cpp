#include "engine_upload.h"

namespace bench {

EngineUpload::EngineUpload(const std::string& port, const std::string& rate,
                           const std::string& image_file, ObservedSerialDevice::Observer port_observer)
    : counting_device_(port_, clock_, nullptr),
      observed_device_(port_observer ? std::make_unique<ObservedSerialDevice>(
                                           counting_device_, std::move(port_observer))
                                     : nullptr),
      state_(Port()),
      control_(state_, clock_, feedback_, settings_) {
  settings_.SetItems(ListControl::ComboBox1, {port});
  settings_.Select(ListControl::ComboBox1, port);
  settings_.SetChecked(CheckControl::CheckBox1, false);
  settings_.Select(ListControl::ComboBox2, rate);
  settings_.SetChecked(CheckControl::CheckBox2, false);
  settings_.SetFileName(image_file);
  feedback_.SetListener([this](RecordingFeedback::Event event, const std::string& text, int) {
    if (event == RecordingFeedback::Event::LogLine) OnLogLine(text);
  });
}

SerialDevice& EngineUpload::Port() {
  if (observed_device_) return *observed_device_;
  return counting_device_;
}

void EngineUpload::Watch(const std::string& prefix) {
  std::lock_guard lock(mutex_);
  watched_.emplace_back(prefix, std::nullopt);
}

void EngineUpload::OnLogLine(const std::string& text) {
  std::lock_guard lock(mutex_);
  bool noted = false;
  for (auto& [prefix, milestone] : watched_) {
    if (milestone || text.compare(0, prefix.size(), prefix) != 0) continue;
    milestone = Milestone{text, std::chrono::steady_clock::now(), ProcessUsageNow()};
    noted = true;
  }
  if (noted) noted_.notify_all();
}

std::optional<EngineUpload::Milestone> EngineUpload::WaitFor(const std::string& prefix,
                                                             std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  std::optional<Milestone> found;
  noted_.wait_for(lock, timeout, [&] {
    for (const auto& [watched, milestone] : watched_) {
      if (watched == prefix && milestone) found = milestone;
    }
    return found.has_value();
  });
  return found;
}

std::chrono::duration<double, std::milli> EngineUpload::Stop() {
  const auto before = std::chrono::steady_clock::now();
  control_.StopUpload();
  return std::chrono::steady_clock::now() - before;
}

}  // namespace bench
