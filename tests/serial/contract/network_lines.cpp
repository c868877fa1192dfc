// The network device's far end for the contract suite: a server on
// 127.0.0.1 that plays ser2net, with line control (Telnet and the
// COM-PORT-OPTION: negotiation accepted, settings and purges answered) or
// as a raw TCP port.

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "serial/network/network_serial_device.h"
#include "support/com_port_wire.h"
#include "support/loopback_socket.h"
#include "contract_line.h"

namespace {

using namespace std::chrono_literals;
using com_port_wire::Bytes;
using com_port_wire::kIac;

constexpr uint8_t kSe = 240, kSb = 250, kWill = 251, kWont = 252, kDo = 253, kDont = 254;
constexpr uint8_t kBinary = 0, kComPort = 44;

// The server's side of Telnet, written apart from the client's decoder:
// a fault there must not hide in both.
class ServerTelnet {
 public:
  explicit ServerTelnet(uint32_t refused_rate) : refused_rate_(refused_rate) {}

  // Takes what the client sent; returns the answers to send.
  Bytes Take(const uint8_t* bytes, size_t count, bool answer_settings) {
    // The state, the verb and the subnegotiation collected so far are members, so a command cut in
    // two by a receive goes on in the next call. Plain data from the client is dropped; what comes
    // back is Telnet answers alone.
    Bytes out;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t byte = bytes[i];
      switch (state_) {
        case State::Data:
          if (byte == kIac) state_ = State::Iac;
          break;
        case State::Iac:
          // The four verbs are consecutive, 251 to 254, so one range check catches them; an option
          // byte must follow each.
          if (byte >= kWill && byte <= kDont) {
            verb_ = byte;
            state_ = State::Option;
          } else if (byte == kSb) {
            sub_.clear();
            state_ = State::Sub;
          } else {
            state_ = State::Data;  // a doubled IAC (data), or a lone command
          }
          break;
        case State::Option:
          Negotiate(verb_, byte, out);
          state_ = State::Data;
          break;
        case State::Sub:
          if (byte == kIac) {
            state_ = State::SubIac;
          } else {
            sub_.push_back(byte);
          }
          break;
        case State::SubIac:
          if (byte == kIac) {
            sub_.push_back(kIac);
            state_ = State::Sub;
          } else {
            // The collected bytes count only once SE closes them. Another command after IAC
            // abandons them unanswered, and the next SB clears the buffer.
            if (byte == kSe) Subnegotiation(answer_settings, out);
            state_ = State::Data;
          }
          break;
      }
    }
    return out;
  }

 private:
  enum class State { Data, Iac, Option, Sub, SubIac };

  // An offer (WILL) of binary or option 44 gets DO, others DONT: WILL 44 is answered DO 44. A
  // request (DO) gets WILL for binary alone, since the server leaves the COM port side to the
  // client. WONT and DONT get no answer.
  static void Negotiate(uint8_t verb, uint8_t option, Bytes& out) {
    const bool wanted = option == kBinary || option == kComPort;
    if (verb == kWill) out.insert(out.end(), {kIac, wanted ? kDo : kDont, option});
    if (verb == kDo) out.insert(out.end(), {kIac, option == kBinary ? kWill : kWont, option});
  }

  void Subnegotiation(bool answer_settings, Bytes& out) {
    // The first byte names the option and the second the command, so anything shorter has no code
    // to act on.
    if (sub_.size() < 2 || sub_[0] != kComPort) return;
    const uint8_t code = sub_[1];
    Bytes value(sub_.begin() + 2, sub_.end());
    // Answered before the check of answer_settings, so a purge is still confirmed while answers to
    // settings are withheld.
    if (code == 12) {  // PURGE-DATA
      const Bytes answer = com_port_wire::ComPort(112, value);
      out.insert(out.end(), answer.begin(), answer.end());
      return;
    }
    if (code < 1 || code > 4 || !answer_settings) return;
    // The rate comes high byte first: 57600 is 00 00 E1 00. The bytes are widened to uint32_t
    // before the shift, as a high byte shifted by 24 could overflow an int.
    if (code == 1 && value.size() == 4 &&
        (uint32_t{value[0]} << 24 | uint32_t{value[1]} << 16 | uint32_t{value[2]} << 8 | value[3]) ==
            refused_rate_) {
      value = {0x00, 0x00, 0x25, 0x80};  // it sets 9600 instead
    }
    // An answer's code is the command's plus 100, so code 1 is answered as 101. The value goes
    // back as it came, which confirms it, unless the refused rate was replaced above.
    const Bytes answer = com_port_wire::ComPort(static_cast<uint8_t>(code + 100), value);
    out.insert(out.end(), answer.begin(), answer.end());
  }

  uint32_t refused_rate_;
  State state_ = State::Data;
  uint8_t verb_ = 0;
  Bytes sub_;
};

class NetworkLine : public ContractLine {
 public:
  explicit NetworkLine(bool line_control) : line_control_(line_control), device_(Limits()) {
    listener_ = test_support::ListenOnLoopback(port_, 4096);
  }
  ~NetworkLine() override {
    // The device closes first, then the server thread is told to end and joined. The join must
    // come before the listener is closed, because Serve may still be accepting on it, and before
    // the members Serve uses are destroyed.
    device_.Close();
    ending_ = true;
    if (server_.joinable()) server_.join();
    if (listener_ != test_support::kNoSocket) test_support::CloseSocket(listener_);
  }

  SerialDevice& Device() override { return device_; }
  bool Open(uint32_t rate) override {
    if (listener_ == test_support::kNoSocket) return false;
    // The server must run before the device opens: Configure waits for answers that Serve sends.
    // Call Open once per line, as assigning over a thread that is still joinable ends the program.
    server_ = std::thread([this] { Serve(); });
    const std::string name = std::string(line_control_ ? "rfc2217" : "socket") + "://127.0.0.1:" +
                             std::to_string(port_);
    return device_.Open(name, nullptr) &&
           device_.Configure({rate, 8, LineConfig::Parity::None, 1}, nullptr) == LineResult::Done;
  }
  // Queues the bytes for Serve and waits until it has emptied the outbox, so that a single thread
  // writes to the connection. Returns false when the connection ends first.
  bool Send(const std::vector<uint8_t>& bytes) override {
    {
      std::lock_guard lock(outbox_mutex_);
      // Data on a Telnet connection doubles its IAC bytes.
      for (const uint8_t byte : bytes) {
        outbox_.push_back(byte);
        // A raw TCP line carries the byte once: 0xFF goes out as FF FF with line control and as FF
        // without.
        if (line_control_ && byte == kIac) outbox_.push_back(kIac);
      }
    }
    while (!ending_ && !hung_up_) {
      {
        std::lock_guard lock(outbox_mutex_);
        if (outbox_.empty()) return true;
      }
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  void StopReading() override { reading_ = false; }
  // Needs a connection that Serve has accepted, since hung_up_ is set after Serve has closed it.
  // On return the server's end is closed.
  void HangUp() override {
    hang_up_ = true;
    while (!hung_up_) std::this_thread::sleep_for(1ms);
  }
  void WithholdAnswers() override { answering_ = false; }
  uint32_t RefusedRate() const override { return 57600; }

 private:
  // Static because the constructor calls it to build device_, before the object is complete.
  static NetworkSerialDevice::Limits Limits() {
    NetworkSerialDevice::Limits limits;
    limits.connect = 2000ms;
    limits.answer = 300ms;
    return limits;
  }

  // Runs on server_ for one connection: each pass sends the outbox, then waits briefly for input
  // and answers it. The short waits let it notice ending_ and hang_up_ soon.
  void Serve() {
    const test_support::SocketHandle connection = test_support::AcceptWithin(listener_, 5000);
    if (connection == test_support::kNoSocket) return;
    ServerTelnet telnet(RefusedRate());
    while (!ending_ && !hang_up_) {
      {
        // The lock is held over both the send and the clear. Otherwise Send could add bytes in
        // between that the clear would lose, or see an empty outbox before the send was made.
        std::lock_guard lock(outbox_mutex_);
        if (!outbox_.empty()) test_support::SendSome(connection, outbox_.data(), outbox_.size());
        outbox_.clear();
      }
      if (!reading_ || !test_support::WaitReadable(connection, 5)) {
        // With reading off there is no wait on the socket, so this sleep keeps the loop from
        // spinning while the outbox is still served.
        if (!reading_) std::this_thread::sleep_for(5ms);
        continue;
      }
      uint8_t buffer[4096];
      const long got = test_support::ReceiveSome(connection, buffer, sizeof buffer);
      if (got <= 0) break;
      if (!line_control_) continue;
      const Bytes answers = telnet.Take(buffer, static_cast<size_t>(got), answering_);
      if (!answers.empty()) test_support::SendSome(connection, answers.data(), answers.size());
    }
    // Close before setting the flag: HangUp returns on the flag and promises a closed connection.
    test_support::CloseSocket(connection);
    hung_up_ = true;
  }

  bool line_control_;
  NetworkSerialDevice device_;
  test_support::SocketHandle listener_ = test_support::kNoSocket;
  uint16_t port_ = 0;
  std::thread server_;
  std::atomic<bool> reading_{true};
  std::atomic<bool> answering_{true};
  // hang_up_ is the request from the test's thread, hung_up_ the server thread's report that the
  // connection is closed.
  std::atomic<bool> hang_up_{false};
  std::atomic<bool> hung_up_{false};
  std::atomic<bool> ending_{false};
  std::mutex outbox_mutex_;
  Bytes outbox_;  // what the far end sends next
};

}  // namespace

// The names are also the keys of kCannotKeep in the contract test: renaming "socket" here alone
// would stop its skipped row from being skipped.
std::vector<ContractBackend> NetworkContractBackends() {
  return {
      {"rfc2217", [] { return std::make_unique<NetworkLine>(true); }},
      {"socket", [] { return std::make_unique<NetworkLine>(false); }},
  };
}
