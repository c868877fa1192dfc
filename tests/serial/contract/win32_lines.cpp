// The Win32 device's far end for the contract suite: a named pipe, whose
// far end is drained on a thread of its own while it reads (under Wine, as
// on Windows). A pipe carries no line settings: the device counts the
// rate it is given.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "serial/win32/win32_serial_device.h"
#include "contract_line.h"

namespace {

class PipeLine : public ContractLine {
 public:
  PipeLine() {
    static std::atomic<int> count{0};
    // The process id and a running count keep names apart between test processes and between lines
    // of one process.
    const std::wstring name = L"\\\\.\\pipe\\gpsupload-contract-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++count);
    near_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, kPipeBuffer, kPipeBuffer, 0,
                             nullptr);
    if (near_ == INVALID_HANDLE_VALUE) return;
    // The far end opens without the overlapped flag, so its reads and writes block the calling
    // thread.
    far_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    drain_ = std::thread([this] { Drain(); });
  }
  ~PipeLine() override {
    device_.Close();
    StopReading();
    if (far_ != INVALID_HANDLE_VALUE) CloseHandle(far_);
    if (near_ != INVALID_HANDLE_VALUE) CloseHandle(near_);
  }

  SerialDevice& Device() override { return device_; }
  bool Open(uint32_t rate) override {
    if (near_ == INVALID_HANDLE_VALUE || far_ == INVALID_HANDLE_VALUE) return false;
    const HANDLE handle = near_;
    // The handle passes to the device; forgetting it here keeps the destructor from closing it a
    // second time. It also makes a second Open return false.
    near_ = INVALID_HANDLE_VALUE;
    return device_.AdoptHandle(handle, rate);
  }
  bool Send(const std::vector<uint8_t>& bytes) override {
    DWORD written = 0;
    return WriteFile(far_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != FALSE &&
           written == bytes.size();
  }
  // Joins the drain thread, so nobody is using far_ when HangUp or the destructor closes it.
  // Unread bytes then pile up in the pipe until the device's writes find no room. A second call
  // does no harm.
  void StopReading() override {
    reading_ = false;
    if (drain_.joinable()) drain_.join();
  }
  void HangUp() override {
    StopReading();
    CloseHandle(far_);
    far_ = INVALID_HANDLE_VALUE;
  }
  uint32_t RefusedRate() const override { return 14400; }

 private:
  static constexpr DWORD kPipeBuffer = 4096;

  void Drain() {
    while (reading_) {
      DWORD available = 0;
      // Look before reading: a ReadFile on an empty pipe would block, and StopReading would then
      // wait in its join for a thread that never sees reading_ turn false.
      if (!PeekNamedPipe(far_, nullptr, 0, nullptr, &available, nullptr) || available == 0) {
        Sleep(2);
        continue;
      }
      uint8_t buffer[4096];
      DWORD got = 0;
      ReadFile(far_, buffer, available < sizeof buffer ? available : sizeof buffer, &got, nullptr);
    }
  }

  HANDLE near_ = INVALID_HANDLE_VALUE;
  HANDLE far_ = INVALID_HANDLE_VALUE;
  Win32SerialDevice device_;
  std::atomic<bool> reading_{true};
  std::thread drain_;
};

}  // namespace

// The name is the key kCannotKeep looks up, so it must match there. In test names its hyphen
// becomes an underscore.
std::vector<ContractBackend> SystemContractBackends() {
  return {{"win32-pipe", [] { return std::make_unique<PipeLine>(); }}};
}
