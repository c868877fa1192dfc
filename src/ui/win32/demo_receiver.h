#pragma once

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

// The demo's stand-in for a receiver: gpsupload-sim.exe beside this program
// as a network port on this machine (Windows has no pseudo-terminals),
// taking one upload after another at the pace of a real cable, and a
// sample map image to send to it. The simulator runs without a console
// window, in a job that ends it with this object, and also when this
// program is ended from outside; what it says after each upload goes to
// this program's standard output, if it has one.
class DemoReceiver {
 public:
  DemoReceiver() = default;
  ~DemoReceiver();
  DemoReceiver(const DemoReceiver&) = delete;
  DemoReceiver& operator=(const DemoReceiver&) = delete;

  // Starts the simulator and writes the sample image. False, with the
  // reason in `error`, when either fails.
  bool Start(std::string* error);

  // The simulator's port, to be used as the port.
  const std::string& Port() const { return port_; }
  std::wstring SampleImagePath() const { return image_path_.wstring(); }

 private:
  bool StartSimulator(const std::wstring& program, std::string* error);
  bool ReadPort(std::string* error);
  void ForwardOutput(std::string already_read);

  std::filesystem::path dir_;
  std::filesystem::path image_path_;
  HANDLE job_ = nullptr;
  HANDLE process_ = nullptr;
  HANDLE output_ = nullptr;  // our end of the simulator's standard output
  std::atomic<bool> ending_{false};
  std::thread forward_;
  std::string port_;
};
