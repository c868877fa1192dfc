// The Win32 backend's own parts: port names, the registry's port list, the
// line settings, opening, and the stop-aware overlapped I/O (on a named pipe,
// which takes overlapped reads, writes and cancels as a port does).

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "serial/comm_timeouts.h"
#include "serial/runtime/stop_signal.h"
#include "serial/win32/win32_device_parameters.h"
#include "serial/win32/win32_port_names.h"
#include "serial/win32/win32_serial_device.h"
#include "serial/win32/win32_wait.h"
#include "support/delayed_stop.h"

namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// A made-up SERIALCOMM key under the user's own hive.
class RegistryPortsTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = L"Software\\gpsupload-test-" + std::to_wstring(GetCurrentProcessId());
    key_path_ = root_ + L"\\SERIALCOMM";
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key_path_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &key_, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    if (key_ != nullptr) RegCloseKey(key_);
    RegDeleteTreeW(HKEY_CURRENT_USER, root_.c_str());
  }
  void AddPort(const std::wstring& device, const std::wstring& port) {
    ASSERT_EQ(RegSetValueExW(key_, device.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                             static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }

  std::wstring root_;
  std::wstring key_path_;
  HKEY key_ = nullptr;
};

TEST_F(RegistryPortsTest, ListsEachRegisteredPortOnceInNaturalOrder) {
  AddPort(L"\\Device\\Serial0", L"COM1");
  AddPort(L"\\Device\\ProlificSerial0", L"COM10");
  AddPort(L"\\Device\\VCP0", L"COM4");
  AddPort(L"\\Device\\VCP1", L"COM4");  // a port two drivers claim
  const DWORD number = 7;
  ASSERT_EQ(RegSetValueExW(key_, L"not a port", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                           sizeof number),
            ERROR_SUCCESS);
  EXPECT_EQ(ListSerialPortsIn(HKEY_CURRENT_USER, key_path_),
            (std::vector<std::string>{"COM1", "COM4", "COM10"}));
}

TEST_F(RegistryPortsTest, NoKeyOrNoPortsListsNothing) {
  EXPECT_TRUE(ListSerialPortsIn(HKEY_CURRENT_USER, key_path_).empty());
  EXPECT_TRUE(ListSerialPortsIn(HKEY_CURRENT_USER, root_ + L"\\missing").empty());
}

// A device's parameters as an FTDI driver keeps them, on a made-up key.
TEST_F(RegistryPortsTest, TheLatencyTimerIsReadFromTheDevicesParameters) {
  HKEY reading = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key_path_.c_str(), 0, KEY_QUERY_VALUE, &reading), ERROR_SUCCESS);
  AddPort(L"PortName", L"COM4");
  EXPECT_EQ(LatencyTimerIn(reading), std::nullopt);  // no such value: not an FTDI driver's device
  const auto set_timer = [this](DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetValueExW(key_, L"LatencyTimer", 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  };
  const DWORD sixteen = 16;
  set_timer(REG_DWORD, &sixteen, sizeof sixteen);
  EXPECT_EQ(LatencyTimerIn(reading), 16u);
  const DWORD one = 1;
  set_timer(REG_DWORD, &one, sizeof one);
  EXPECT_EQ(LatencyTimerIn(reading), 1u);
  const wchar_t text[] = L"16";
  set_timer(REG_SZ, text, sizeof text);
  EXPECT_EQ(LatencyTimerIn(reading), std::nullopt);
  RegCloseKey(reading);
}

TEST(Win32LineConfigTest, SetsRateFramingAndNoFlowControl) {
  struct Case {
    LineConfig config;
    BYTE parity;
    BYTE stop_bits;
  };
  const Case cases[] = {
      {{4800, 8, LineConfig::Parity::None, 1}, NOPARITY, ONESTOPBIT},
      {{115200, 8, LineConfig::Parity::None, 1}, NOPARITY, ONESTOPBIT},
      {{9600, 7, LineConfig::Parity::Even, 2}, EVENPARITY, TWOSTOPBITS},
      {{1200, 5, LineConfig::Parity::Odd, 1}, ODDPARITY, ONESTOPBIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DescribeLineConfig(c.config));
    // A line some other program left with every kind of flow control on.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    dcb.fParity = dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = dcb.fDsrSensitivity = TRUE;
    dcb.fOutX = dcb.fInX = dcb.fErrorChar = dcb.fNull = dcb.fAbortOnError = TRUE;
    dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    ASSERT_TRUE(SetLineConfig(c.config, dcb));
    EXPECT_EQ(dcb.BaudRate, c.config.rate);
    EXPECT_EQ(dcb.ByteSize, c.config.data_bits);
    EXPECT_EQ(dcb.Parity, c.parity);
    EXPECT_EQ(dcb.StopBits, c.stop_bits);
    EXPECT_TRUE(dcb.fBinary);
    EXPECT_FALSE(dcb.fParity);
    EXPECT_FALSE(dcb.fOutxCtsFlow);
    EXPECT_FALSE(dcb.fOutxDsrFlow);
    EXPECT_FALSE(dcb.fDsrSensitivity);
    EXPECT_FALSE(dcb.fOutX);
    EXPECT_FALSE(dcb.fInX);
    EXPECT_FALSE(dcb.fErrorChar);
    EXPECT_FALSE(dcb.fNull);
    EXPECT_FALSE(dcb.fAbortOnError);
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
  }
}

TEST(Win32LineConfigTest, ASettingWithoutAFormIsRefusedAndTheLineLeftAlone) {
  for (const LineConfig& config : {LineConfig{0, 8, LineConfig::Parity::None, 1},
                                   LineConfig{4800, 9, LineConfig::Parity::None, 1},
                                   LineConfig{4800, 8, LineConfig::Parity::None, 3}}) {
    SCOPED_TRACE(DescribeLineConfig(config));
    DCB dcb{};
    dcb.BaudRate = 2400;
    dcb.ByteSize = 8;
    dcb.fOutX = TRUE;
    EXPECT_FALSE(SetLineConfig(config, dcb));
    EXPECT_EQ(dcb.BaudRate, 2400u);
    EXPECT_TRUE(dcb.fOutX);
  }
}

TEST(Win32SerialDeviceOpenTest, WhatIsNoPortIsRefusedWithItsReason) {
  const std::pair<const char*, OpenFailure> cases[] = {
      {"COM200", OpenFailure::NotFound},
      {"NoSuchDevice", OpenFailure::NotFound},
      // A file by its path, or a bare name that a file in the current folder
      // has: never opened as a port.
      {"C:\\windows\\win.ini", OpenFailure::NotFound},
      // A character device that is no serial port.
      {"NUL", OpenFailure::NotASerialPort},
  };
  for (const auto& [name, failure] : cases) {
    SCOPED_TRACE(name);
    Win32SerialDevice device;
    EXPECT_FALSE(device.Open(name, nullptr));
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(device.LastOpenFailure(), failure);
    EXPECT_FALSE(device.LastOpenError().empty());
    EXPECT_EQ(device.Configure({4800, 8, LineConfig::Parity::None, 1}, nullptr), LineResult::Broken);
  }
}

// Windows refuses a second open of a port (access denied) and of a file
// another program holds for itself (a sharing violation); either is the
// port being busy. A file stands in for the port here: Wine does not refuse
// a second open of a serial device.
TEST(Win32SerialDeviceOpenTest, WhatAnotherProgramHoldsIsBusy) {
  std::string path = ::testing::TempDir();
  if (path.back() != '\\') path += '\\';  // a \\?\ name takes no doubled separator
  path += "held-port-" + std::to_string(GetCurrentProcessId());
  const HANDLE held = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Win32SerialDevice device;
  EXPECT_FALSE(device.Open("\\\\?\\" + path, nullptr));
  EXPECT_EQ(device.LastOpenFailure(), OpenFailure::Busy);
  EXPECT_FALSE(device.LastOpenError().empty());
  CloseHandle(held);
}

TEST(Win32LineErrorsTest, EachErrorTheDriverReportsIsNamedForTheTrace) {
  const auto notes_for = [](DWORD errors) {
    LineNotes notes;
    notes.Add(LineErrorsOf(errors));
    return notes.Take();
  };
  EXPECT_TRUE(notes_for(0).empty());
  const std::vector<std::string> notes = notes_for(CE_OVERRUN | CE_FRAME | CE_RXPARITY);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_NE(notes[0].find("overrun"), std::string::npos);
  EXPECT_NE(notes[1].find("framing"), std::string::npos);
  EXPECT_NE(notes[2].find("parity"), std::string::npos);
  // Not line errors: a full output buffer is the write's business.
  EXPECT_TRUE(notes_for(CE_TXFULL).empty());
}

// A named pipe: the overlapped end is the one under test, the test plays
// the far end on the other.
class OverlappedPipeTest : public testing::Test {
 protected:
  static constexpr DWORD kPipeBuffer = 4096;

  void SetUp() override {
    const std::wstring name = L"\\\\.\\pipe\\gpsupload-test-" + std::to_wstring(GetCurrentProcessId());
    near_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, kPipeBuffer, kPipeBuffer, 0,
                             nullptr);
    ASSERT_NE(near_, INVALID_HANDLE_VALUE);
    far_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(far_, INVALID_HANDLE_VALUE);
    event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event_, nullptr);
  }
  void TearDown() override {
    CloseFar();
    if (near_ != INVALID_HANDLE_VALUE) CloseHandle(near_);
    if (event_ != nullptr) CloseHandle(event_);
  }
  void CloseFar() {
    if (far_ != INVALID_HANDLE_VALUE) CloseHandle(far_);
    far_ = INVALID_HANDLE_VALUE;
  }
  void FarWrite(const std::vector<uint8_t>& bytes) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(far_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
  }

  HANDLE near_ = INVALID_HANDLE_VALUE;
  HANDLE far_ = INVALID_HANDLE_VALUE;
  HANDLE event_ = nullptr;
};

TEST_F(OverlappedPipeTest, AReadBringsWhatTheFarEndSent) {
  FarWrite({0x8E, 0x00, 0x01});
  uint8_t buffer[16] = {};
  const IoOutcome got = ReadOrStop(near_, event_, buffer, sizeof buffer, milliseconds(1000), nullptr);
  EXPECT_EQ(got.result, WaitResult::Ready);
  ASSERT_EQ(got.bytes, 3u);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), (std::vector<uint8_t>{0x8E, 0x00, 0x01}));
}

TEST_F(OverlappedPipeTest, AReadThatGetsNothingIsCancelledAtItsTimeAndTakesNothingLater) {
  uint8_t buffer[16] = {};
  const auto start = SteadyClock::now();
  const IoOutcome got = ReadOrStop(near_, event_, buffer, sizeof buffer, milliseconds(200), nullptr);
  const int64_t elapsed = MsSince(start);
  EXPECT_EQ(got.result, WaitResult::TimedOut);
  EXPECT_EQ(got.bytes, 0u);
  EXPECT_GE(elapsed, 190);
  EXPECT_LT(elapsed, 1500);

  // The cancelled read is over: what comes next goes to the next read.
  FarWrite({0xAA});
  const IoOutcome next = ReadOrStop(near_, event_, buffer, sizeof buffer, milliseconds(1000), nullptr);
  EXPECT_EQ(next.result, WaitResult::Ready);
  ASSERT_EQ(next.bytes, 1u);
  EXPECT_EQ(buffer[0], 0xAA);
}

TEST_F(OverlappedPipeTest, AStopEndsAWaitingReadAtOnce) {
  StopSignal stop;
  uint8_t buffer[16] = {};
  DelayedStop stopper(stop, milliseconds(100));
  const IoOutcome got = ReadOrStop(near_, event_, buffer, sizeof buffer, kNoTimeLimit, &stop);
  const auto returned_at = SteadyClock::now();
  EXPECT_EQ(got.result, WaitResult::Stopped);
  EXPECT_EQ(got.bytes, 0u);
  EXPECT_GE(returned_at - stopper.RequestedAt(), milliseconds(0));
  EXPECT_LT(returned_at - stopper.RequestedAt(), milliseconds(500));
  // A stop that was requested before is not even started.
  EXPECT_EQ(ReadOrStop(near_, event_, buffer, sizeof buffer, kNoTimeLimit, &stop).result, WaitResult::Stopped);
}

TEST_F(OverlappedPipeTest, AStopEndsAWriteToAFarEndThatDoesNotRead) {
  StopSignal stop;
  const std::vector<uint8_t> data(1 << 20, 0xA5);  // far more than the pipe holds
  DelayedStop stopper(stop, milliseconds(100));
  const IoOutcome wrote = WriteOrStop(near_, event_, data.data(), static_cast<DWORD>(data.size()),
                                      kNoTimeLimit, &stop);
  const auto returned_at = SteadyClock::now();
  EXPECT_EQ(wrote.result, WaitResult::Stopped);
  EXPECT_LT(wrote.bytes, data.size());
  EXPECT_GE(returned_at - stopper.RequestedAt(), milliseconds(0));
  EXPECT_LT(returned_at - stopper.RequestedAt(), milliseconds(500));
}

TEST_F(OverlappedPipeTest, AFarEndThatHasGoneBreaksTheRead) {
  CloseFar();
  uint8_t buffer[16] = {};
  const auto start = SteadyClock::now();
  const IoOutcome got = ReadOrStop(near_, event_, buffer, sizeof buffer, milliseconds(2000), nullptr);
  EXPECT_EQ(got.result, WaitResult::Broken);
  EXPECT_EQ(got.bytes, 0u);
  EXPECT_LT(MsSince(start), 1000);  // told at once, not at the time limit
}

// The device itself on the pipe. What every backend promises (time-outs,
// stops, hang-ups, bounds) is in the contract suite; here what is the
// Win32 device's own.
class PipeDeviceTest : public OverlappedPipeTest {
 protected:
  void SetUp() override {
    OverlappedPipeTest::SetUp();
    ASSERT_TRUE(device_.AdoptHandle(TakeNear(), rate_));
    device_.SetTimeouts(CommTimeouts{0, 0, 3000, 0, 0});
  }

  // The near end, the device's from now on.
  HANDLE TakeNear() {
    const HANDLE handle = near_;
    near_ = INVALID_HANDLE_VALUE;
    return handle;
  }

  uint32_t rate_ = 115200;  // what the write bound counts with
  Win32SerialDevice device_;
};

TEST_F(PipeDeviceTest, BytesGoBothWaysWithTheirResults) {
  FarWrite({0xAA, 0x55});
  uint8_t value = 0;
  ASSERT_EQ(device_.ReadByte(value, nullptr), LineResult::Done);
  EXPECT_EQ(value, 0xAA);
  ASSERT_EQ(device_.ReadByte(value, nullptr), LineResult::Done);
  EXPECT_EQ(value, 0x55);

  const uint8_t frame[] = {0x02, 0x01, 0x00, 0x03};
  ASSERT_EQ(device_.Write(frame, sizeof frame, nullptr), LineResult::Done);
  uint8_t got[8] = {};
  DWORD count = 0;
  ASSERT_TRUE(ReadFile(far_, got, sizeof frame, &count, nullptr));
  EXPECT_EQ(std::vector<uint8_t>(got, got + count), std::vector<uint8_t>(frame, frame + sizeof frame));
}

// A driver that runs 115200 bit/s as 57600 (as an adapter may round a rate
// it cannot run at) and, when told to, will not take the old settings back:
// its line state is the test's, the pipe under it carries no settings.
class RoundingPipeDevice : public Win32SerialDevice {
 public:
  explicit RoundingPipeDevice(DWORD put_back_error) : put_back_error_(put_back_error) {
    state_.DCBlength = sizeof state_;
    state_.BaudRate = 4800;
    state_.ByteSize = 8;
    state_.Parity = NOPARITY;
    state_.StopBits = TWOSTOPBITS;
  }
  DCB state_{};              // the driver's settings
  std::vector<DWORD> handed;  // the rate of every setting handed to the driver

 protected:
  bool ReadLineState(DCB& dcb) override {
    dcb = state_;
    return true;
  }
  bool WriteLineState(const DCB& dcb) override {
    const bool putting_back = !handed.empty() && handed.back() == 115200;
    handed.push_back(dcb.BaudRate);
    if (putting_back && put_back_error_ != 0) {
      SetLastError(put_back_error_);
      return false;
    }
    state_ = dcb;
    if (dcb.BaudRate == 115200) state_.BaudRate = 57600;
    return true;
  }

 private:
  DWORD put_back_error_;
};

// A rate the driver took only in part is refused with the line as it was;
// a driver that will not take the old settings back leaves a line whose
// rate is neither, and the port is not used again.
TEST_F(OverlappedPipeTest, ARateTakenOnlyInPartPutsTheLineBackOrSaysItCannot) {
  struct Case {
    const char* name;
    DWORD put_back_error;
    LineResult result;
    DWORD rate_after;
  };
  const Case cases[] = {
      {"put back", 0, LineResult::Refused, 4800},
      {"refused back", ERROR_INVALID_PARAMETER, LineResult::Broken, 57600},
      {"gone meanwhile", ERROR_BAD_COMMAND, LineResult::Broken, 57600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    RoundingPipeDevice device(c.put_back_error);
    ASSERT_TRUE(device.AdoptHandle(near_, 4800));
    near_ = INVALID_HANDLE_VALUE;

    EXPECT_EQ(device.Configure({115200, 8, LineConfig::Parity::None, 1}, nullptr), c.result);
    EXPECT_EQ(device.handed, (std::vector<DWORD>{115200, 4800}));
    EXPECT_EQ(device.state_.BaudRate, c.rate_after);
    if (c.result == LineResult::Refused) {
      EXPECT_EQ(device.state_.StopBits, TWOSTOPBITS);  // the framing as it was too
      EXPECT_TRUE(device.LastNotes().empty());
      EXPECT_EQ(device.Configure({9600, 8, LineConfig::Parity::None, 1}, nullptr), LineResult::Done);
    } else {
      ASSERT_EQ(device.LastNotes().size(), 1u);
      EXPECT_EQ(device.LastNotes()[0].rfind("the line's settings before could not be put back: ", 0), 0u)
          << device.LastNotes()[0];
      // Nothing more goes through it until it is opened again.
      const uint8_t frame[2] = {0x55, 0x6A};
      uint8_t value = 0;
      EXPECT_EQ(device.Write(frame, sizeof frame, nullptr), LineResult::Broken);
      EXPECT_EQ(device.ReadByte(value, nullptr), LineResult::Broken);
      EXPECT_EQ(device.Configure({9600, 8, LineConfig::Parity::None, 1}, nullptr), LineResult::Broken);
    }
  }
}

// An adapter pulled out whose driver keeps the read pending: only a query
// of the line tells, and the driver's answer to it says the port is gone.
class PullablePipeDevice : public Win32SerialDevice {
 public:
  std::atomic<bool> pulled{false};

 protected:
  bool QueryLine(DWORD& errors, COMSTAT& status) override {
    if (!pulled) return Win32SerialDevice::QueryLine(errors, status);
    SetLastError(ERROR_BAD_COMMAND);  // what a removed USB adapter answers
    return false;
  }
};

TEST_F(OverlappedPipeTest, AnAdapterPulledOutUnderAPendingReadIsSeenAtOnce) {
  PullablePipeDevice device;
  ASSERT_TRUE(device.AdoptHandle(near_, 115200));
  near_ = INVALID_HANDLE_VALUE;
  device.SetTimeouts(CommTimeouts{0, 0, 3000, 0, 0});

  // Still there: a byte comes through, and a silent line times out.
  FarWrite({0xAA});
  uint8_t value = 0;
  ASSERT_EQ(device.ReadByte(value, nullptr), LineResult::Done);
  EXPECT_EQ(value, 0xAA);

  const auto start = SteadyClock::now();
  std::thread pull([&device] {
    std::this_thread::sleep_for(milliseconds(300));
    device.pulled = true;
  });
  const LineResult result = device.ReadByte(value, nullptr);
  const int64_t elapsed = MsSince(start);
  pull.join();
  EXPECT_EQ(result, LineResult::Broken);
  EXPECT_GE(elapsed, 300);
  EXPECT_LT(elapsed, 1000);  // the read time-out is 3 s
  EXPECT_EQ(value, 0xAA);

  // The read was ended with it: what the far end sends now is no one's.
  FarWrite({0x55});
  EXPECT_EQ(device.ReadByte(value, nullptr), LineResult::Broken);
  EXPECT_EQ(value, 0xAA);
}

// A cancelled I/O that the driver never ends is given up at the bound: its
// end is not waited for for ever.
TEST(Win32IoEndTest, AnIoStillPendingIsGivenUpAtTheBound) {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  OVERLAPPED pending{};
  pending.hEvent = event;
  pending.Internal = STATUS_PENDING;  // as the system marks an I/O it has not ended
  BOOL result = FALSE;
  DWORD bytes = 0;
  const auto start = SteadyClock::now();
  EXPECT_FALSE(IoEnded(INVALID_HANDLE_VALUE, pending, milliseconds(150), result, bytes));
  const int64_t elapsed = MsSince(start);
  EXPECT_GE(elapsed, 140);
  EXPECT_LT(elapsed, 1000);
  CloseHandle(event);
}

TEST(Win32PauseTest, APauseLastsItsTimeOrEndsAtTheStop) {
  StopSignal stop;
  auto start = SteadyClock::now();
  PauseOrStop(milliseconds(150), &stop);
  EXPECT_GE(MsSince(start), 150);

  DelayedStop stopper(stop, milliseconds(100));
  PauseOrStop(kNoTimeLimit, &stop);
  const auto returned_at = SteadyClock::now();
  EXPECT_GE(returned_at - stopper.RequestedAt(), milliseconds(0));
  EXPECT_LT(returned_at - stopper.RequestedAt(), milliseconds(500));
}

}  // namespace
