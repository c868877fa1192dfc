#include "serial/network_serial_device.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "serial/line_rates.h"
#include "serial/network_port_name.h"
#include "serial/posix_wait.h"
#include "serial/stop_signal.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// The line time of bytes written before any rate was confirmed is counted
// at the slowest rate a search uses.
constexpr uint32_t kUnknownLineRate = 1200;
// Unread input beyond this is dropped, as a full receive buffer would.
constexpr size_t kMaxPending = 64 * 1024;
// Answers to the server's negotiation wait to be sent up to this much; a
// server that keeps asking and never reads gets no more (it has had its
// answer to each option already).
constexpr size_t kMaxQueuedAnswers = 4 * 1024;

std::string SystemText(int error_number) { return std::generic_category().message(error_number); }

std::string Seconds(milliseconds time) {
  const auto ms = time.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// The time left until `deadline`, rounded up; kNoTimeLimit for none.
microseconds Left(SteadyClock::time_point deadline) {
  if (deadline == SteadyClock::time_point::max()) return kNoTimeLimit;
  const auto left = deadline - SteadyClock::now();
  if (left <= SteadyClock::duration::zero()) return microseconds(0);
  return std::chrono::ceil<microseconds>(left);
}

// A name lookup that a stop or a deadline can leave behind: the lookup
// itself cannot be interrupted, so it runs on a thread of its own that
// owns its results and tidies up after itself whenever it ends.
struct Lookup {
  Lookup() : done_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Lookup() {
    if (result != nullptr) freeaddrinfo(result);
    if (done_fd >= 0) close(done_fd);
  }
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;

  int done_fd;
  std::mutex mutex;
  bool done = false;
  int error = 0;
  int system_error = 0;  // errno, for EAI_SYSTEM
  addrinfo* result = nullptr;
};

void RunLookup(Lookup& lookup, const std::string& host, const std::string& service, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags | AI_NUMERICSERV;
  addrinfo* result = nullptr;
  const int error = getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
  const int system_error = errno;
  std::lock_guard lock(lookup.mutex);
  lookup.done = true;
  lookup.error = error;
  lookup.system_error = system_error;
  lookup.result = result;
}

enum class LookupEnd { Found, Failed, TimedOut, Stopped };

// Resolves `host`; numeric addresses at once, names on a helper thread.
LookupEnd Resolve(const std::string& host, uint16_t port, SteadyClock::time_point deadline,
                  const StopSignal* stop, std::shared_ptr<Lookup>& lookup) {
  const std::string service = std::to_string(port);
  lookup = std::make_shared<Lookup>();
  RunLookup(*lookup, host, service, AI_NUMERICHOST);
  if (lookup->error == 0) return LookupEnd::Found;

  lookup = std::make_shared<Lookup>();
  if (lookup->done_fd < 0) {
    RunLookup(*lookup, host, service, 0);
  } else {
    try {
      std::thread([lookup, host, service] {
        RunLookup(*lookup, host, service, 0);
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(lookup->done_fd, &one, sizeof one);
      }).detach();
    } catch (const std::system_error&) {
      RunLookup(*lookup, host, service, 0);
    }
  }
  for (;;) {
    {
      std::lock_guard lock(lookup->mutex);
      if (lookup->done) return lookup->error == 0 ? LookupEnd::Found : LookupEnd::Failed;
    }
    const microseconds left = Left(deadline);
    if (left.count() == 0) return LookupEnd::TimedOut;
    if (WaitReadyOrStop(lookup->done_fd, POLLIN, left, stop) == WaitResult::Stopped) {
      return LookupEnd::Stopped;
    }
  }
}

std::string LookupFailureText(const Lookup& lookup) {
  if (lookup.error == EAI_SYSTEM) return SystemText(lookup.system_error);
  return gai_strerror(lookup.error);
}

std::string NumericAddress(const sockaddr* address, socklen_t length) {
  char host[NI_MAXHOST] = "";
  if (getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return "?";
  return host;
}

OpenFailure FailureForConnectError(int error_number) {
  switch (error_number) {
    case ECONNREFUSED: return OpenFailure::ConnectionRefused;
    case ETIMEDOUT: return OpenFailure::NoAnswer;
    default: return OpenFailure::Other;
  }
}

}  // namespace

NetworkSerialDevice::~NetworkSerialDevice() { Close(); }

bool NetworkSerialDevice::RefuseOpen(OpenFailure failure, const std::string& reason) {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  session_.reset();
  open_failure_ = failure;
  open_error_ = reason;
  return false;
}

bool NetworkSerialDevice::Open(const std::string& name, const StopSignal* stop) {
  Close(stop);
  open_failure_ = OpenFailure::None;
  open_error_.clear();
  notes_.clear();

  const std::optional<NetworkPortName> port = ParseNetworkPortName(name);
  if (!port) {
    return RefuseOpen(OpenFailure::NotFound,
                      std::string("not a network port name (") + kNetworkPortForms + ")");
  }
  const auto deadline = SteadyClock::now() + limits_.connect;
  if (!Connect(port->host, port->port, deadline, stop)) return false;

  // Each piece of a frame goes out as it is written, not held back to be
  // joined with the next.
  const int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  if (port->kind == NetworkPortName::Kind::RawSocket) {
    notes_.push_back("raw TCP: no line control; the far line keeps the settings its server gave it");
    return true;
  }
  session_.emplace(true);
  return Negotiate(stop);
}

bool NetworkSerialDevice::Connect(const std::string& host, uint16_t port,
                                  SteadyClock::time_point deadline, const StopSignal* stop) {
  std::shared_ptr<Lookup> lookup;
  switch (Resolve(host, port, deadline, stop, lookup)) {
    case LookupEnd::Found: break;
    case LookupEnd::Failed: return RefuseOpen(OpenFailure::HostNotFound, LookupFailureText(*lookup));
    case LookupEnd::TimedOut:
      return RefuseOpen(OpenFailure::NoAnswer, "the name " + host + " did not resolve within " +
                                                   Seconds(limits_.connect));
    case LookupEnd::Stopped: return RefuseOpen(OpenFailure::Other, "stopped");
  }

  int last_error = EHOSTUNREACH;
  for (const addrinfo* address = lookup->result; address != nullptr; address = address->ai_next) {
    fd_ = socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                 address->ai_protocol);
    if (fd_ < 0) {
      last_error = errno;
      continue;
    }
    int error = 0;
    if (connect(fd_, address->ai_addr, address->ai_addrlen) != 0) {
      error = errno;
      if (error == EINPROGRESS) {
        switch (WaitReadyOrStop(fd_, POLLOUT, Left(deadline), stop)) {
          case WaitResult::Stopped: return RefuseOpen(OpenFailure::Other, "stopped");
          case WaitResult::TimedOut:
            return RefuseOpen(OpenFailure::NoAnswer,
                              NumericAddress(address->ai_addr, address->ai_addrlen) + " port " +
                                  std::to_string(port) + " did not answer within " +
                                  Seconds(limits_.connect));
          case WaitResult::Ready:
          case WaitResult::Broken: {
            socklen_t length = sizeof error;
            if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
            break;
          }
        }
      }
    }
    if (error == 0) {
      notes_.push_back("connected to " + NumericAddress(address->ai_addr, address->ai_addrlen) +
                       " port " + std::to_string(port));
      return true;
    }
    last_error = error;
    close(fd_);
    fd_ = -1;
  }
  return RefuseOpen(FailureForConnectError(last_error), SystemText(last_error));
}

bool NetworkSerialDevice::Negotiate(const StopSignal* stop) {
  const auto answered = [&] { return session_->NegotiationState() != ComPortSession::Negotiation::Pending; };
  Wait result = Wait::Done;
  const Wait sent = SendAll(session_->Start(), SteadyClock::now() + limits_.answer, stop);
  if (sent != Wait::Done) {
    result = sent;
  } else {
    result = WaitUntil(answered, SteadyClock::now() + limits_.answer, stop);
  }
  switch (result) {
    case Wait::Done: break;
    case Wait::Stopped: return RefuseOpen(OpenFailure::Other, "stopped");
    case Wait::Broken: return RefuseOpen(OpenFailure::ConnectionClosed, "the server closed the connection");
    case Wait::TimedOut:
      return RefuseOpen(OpenFailure::NoAnswer,
                        "no Telnet answer within " + Seconds(limits_.answer));
  }
  if (session_->NegotiationState() == ComPortSession::Negotiation::Refused) {
    return RefuseOpen(OpenFailure::NoLineControl, "the server refused " + session_->RefusedOption());
  }

  // A purge at the start drops what the far line brought before this
  // connection, and shows whether the server answers purges: only then can
  // the data that crossed a later purge on its way be told apart.
  purge_deadline_ = SteadyClock::time_point::max();  // the wait below has its own limit
  switch (SendAll(session_->RequestPurge(), SteadyClock::now() + limits_.answer, stop)) {
    case Wait::Done: break;
    case Wait::Stopped: return RefuseOpen(OpenFailure::Other, "stopped");
    case Wait::Broken: return RefuseOpen(OpenFailure::ConnectionClosed, "the server closed the connection");
    case Wait::TimedOut:
      return RefuseOpen(OpenFailure::NoAnswer, "the server took nothing within " + Seconds(limits_.answer));
  }
  switch (WaitUntil([&] { return !session_->PurgePending(); }, SteadyClock::now() + limits_.answer, stop)) {
    case Wait::Done: purge_answered_ = true; break;
    case Wait::Stopped: return RefuseOpen(OpenFailure::Other, "stopped");
    case Wait::Broken: return RefuseOpen(OpenFailure::ConnectionClosed, "the server closed the connection");
    case Wait::TimedOut: session_->EndPurgeWait(); break;
  }
  pending_.clear();
  pending_pos_ = 0;
  notes_.push_back(std::string("Telnet: BINARY both ways, COM-PORT-OPTION accepted; ") +
                   (purge_answered_ ? "the server answers PURGE-DATA"
                                    : "no answer to PURGE-DATA: input is dropped on this side only"));
  return true;
}

void NetworkSerialDevice::Close(const StopSignal* stop) {
  if (fd_ >= 0) {
    SendWhatFits();
    // The server puts its line back as it found it when the connection
    // ends, at once: the bytes still on their way out (the end frame) would
    // go at the old speed, or not at all. They get their line time first.
    if (!broken_) {
      const auto until = std::min(line_free_at_ + limits_.line_margin, SteadyClock::now() + limits_.close);
      const microseconds left = Left(until);
      if (left.count() > 0) PauseOrStop(left, stop);
    }
    // Input left unread when the socket closes makes the system reset the
    // connection, and a reset drops what has not gone out yet: the end
    // frame. So this side ends its sending, and the server's end is
    // awaited, its bytes read away, for a moment.
    shutdown(fd_, SHUT_WR);
    const auto deadline = SteadyClock::now() + limits_.close;
    for (;;) {
      const microseconds left = Left(deadline);
      if (left.count() == 0 || WaitReadyOrStop(fd_, POLLIN, left, stop) != WaitResult::Ready) break;
      uint8_t buffer[4096];
      const ssize_t count = recv(fd_, buffer, sizeof buffer, 0);
      if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) break;
    }
    close(fd_);
    fd_ = -1;
  }
  broken_ = false;
  session_.reset();
  pending_.clear();
  pending_pos_ = 0;
  unsent_.clear();
  confirmed_.reset();
  line_free_at_ = {};
  purge_answered_ = false;
}

void NetworkSerialDevice::Receive() {
  uint8_t buffer[4096];
  const ssize_t count = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
  if (count == 0) {
    broken_ = true;  // the server has hung up
    return;
  }
  if (count < 0) {
    if (errno != EAGAIN && errno != EINTR) broken_ = true;
    return;
  }
  received_ += static_cast<size_t>(count);
  // What came is acknowledged at once. A server that holds back a small
  // segment until its last one is acknowledged (Nagle) would otherwise keep
  // a reply waiting for the system's delayed acknowledgement, 40 ms, after
  // the answer to the frame's purge. The system leaves this mode by itself,
  // so it is asked for after every read.
  const int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
  if (!HasPending()) {
    pending_.clear();
    pending_pos_ = 0;
  }
  const size_t before = pending_.size();
  if (session_) {
    session_->Receive({buffer, static_cast<size_t>(count)}, pending_);
    const std::vector<uint8_t> answers = session_->TakeOutgoing();
    if (unsent_.size() + answers.size() <= kMaxQueuedAnswers) {
      unsent_.insert(unsent_.end(), answers.begin(), answers.end());
    }
    SendWhatFits();
  } else {
    pending_.insert(pending_.end(), buffer, buffer + count);
  }
  if (pending_.size() - pending_pos_ > kMaxPending) {
    pending_.resize(std::max(before, pending_pos_ + kMaxPending));
  }
}

template <class Done>
NetworkSerialDevice::Wait NetworkSerialDevice::WaitUntil(Done done, SteadyClock::time_point deadline,
                                                         const StopSignal* stop) {
  for (;;) {
    if (done()) return Wait::Done;
    if (fd_ < 0 || broken_) return Wait::Broken;
    auto until = deadline;
    if (session_ && session_->PurgePending()) {
      // A purge's answer that does not come must not hold the data back
      // for longer than any answer may take.
      if (SteadyClock::now() >= purge_deadline_) {
        session_->EndPurgeWait();
        continue;
      }
      until = std::min(until, purge_deadline_);
    }
    const microseconds left = Left(until);
    if (left.count() == 0) {
      if (until == deadline) return Wait::TimedOut;
      continue;
    }
    const short events = static_cast<short>(POLLIN | (unsent_.empty() ? 0 : POLLOUT));
    switch (WaitReadyOrStop(fd_, events, left, stop)) {
      case WaitResult::Stopped: return Wait::Stopped;
      case WaitResult::TimedOut: continue;
      case WaitResult::Broken: broken_ = true; return Wait::Broken;
      case WaitResult::Ready:
        SendWhatFits();
        Receive();
        break;
    }
  }
}

void NetworkSerialDevice::SendWhatFits() {
  size_t done = 0;
  while (done < unsent_.size()) {
    const ssize_t sent = send(fd_, unsent_.data() + done, unsent_.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      done += static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN) broken_ = true;
    break;
  }
  unsent_.erase(unsent_.begin(), unsent_.begin() + static_cast<std::ptrdiff_t>(done));
}

NetworkSerialDevice::Wait NetworkSerialDevice::SendAll(const std::vector<uint8_t>& bytes,
                                                      SteadyClock::time_point deadline,
                                                      const StopSignal* stop) {
  unsent_.insert(unsent_.end(), bytes.begin(), bytes.end());
  for (;;) {
    if (broken_) return Wait::Broken;
    SendWhatFits();
    if (unsent_.empty()) return Wait::Done;
    if (broken_) return Wait::Broken;
    // The connection's buffer is full: wait for room until the deadline.
    // What has not gone by then is dropped, as bytes a line could not take:
    // a server that reads nothing holds no memory here.
    const microseconds left = Left(deadline);
    if (left.count() == 0) {
      unsent_.clear();
      return Wait::TimedOut;
    }
    switch (WaitReadyOrStop(fd_, POLLOUT, left, stop)) {
      case WaitResult::Stopped: return Wait::Stopped;
      case WaitResult::Broken: broken_ = true; return Wait::Broken;
      case WaitResult::TimedOut:
      case WaitResult::Ready: break;
    }
  }
}

microseconds NetworkSerialDevice::LineTime(size_t count) const {
  const uint32_t rate = confirmed_ ? confirmed_->rate : kUnknownLineRate;
  return microseconds(uint64_t{count} * 10'000'000 / rate);
}

void NetworkSerialDevice::CountLineTime(size_t count) {
  const auto start = std::max(SteadyClock::now(), line_free_at_);
  line_free_at_ = start + LineTime(count);
}

LineResult NetworkSerialDevice::Configure(const LineConfig& config, const StopSignal* stop) {
  notes_.clear();
  if (fd_ < 0) return LineResult::Broken;
  if (broken_) {
    notes_.push_back("the connection is gone");
    return LineResult::Broken;
  }
  if (!session_) {
    // Nothing to refuse or confirm: the far line runs at what its server
    // set, which is all a raw port offers (the search is refused on one).
    notes_.push_back("raw TCP has no line control: not applied, the far line keeps its settings");
    return LineResult::Done;
  }
  if (!LineRateSupported(config.rate)) return LineResult::Refused;
  if (confirmed_ == config) return LineResult::Done;

  // The server sets a new speed at once: bytes still on their way out on
  // the far line would go at the new speed, garbled.
  std::string waited;
  if (!confirmed_ || confirmed_->rate != config.rate) {
    const auto until = line_free_at_ + limits_.line_margin;
    const auto now = SteadyClock::now();
    if (until > now) {
      const auto wait = std::chrono::ceil<microseconds>(until - now);
      PauseOrStop(wait, stop);
      if (stop != nullptr && stop->Requested()) return LineResult::Stopped;
      waited = " after " + std::to_string((wait.count() + 999) / 1000) + " ms for the bytes before it";
    }
  }

  confirmed_.reset();
  switch (SendAll(session_->RequestLineSettings(config), SteadyClock::now() + limits_.answer, stop)) {
    case Wait::Done: break;
    case Wait::Stopped: return LineResult::Stopped;
    case Wait::Broken: notes_.push_back("the connection is gone"); return LineResult::Broken;
    case Wait::TimedOut:
      notes_.push_back("the server took nothing within " + Seconds(limits_.answer));
      return LineResult::Refused;
  }
  const auto answered = [&] { return session_->LineSettingsAnswer() != ComPortSession::Answer::Pending; };
  switch (WaitUntil(answered, SteadyClock::now() + limits_.answer, stop)) {
    case Wait::Done: break;
    case Wait::Stopped: return LineResult::Stopped;
    case Wait::Broken: notes_.push_back("the connection is gone"); return LineResult::Broken;
    case Wait::TimedOut:
      notes_.push_back("no answer to " + session_->UnansweredSettings() + " within " +
                       Seconds(limits_.answer));
      return LineResult::Refused;
  }
  if (session_->LineSettingsAnswer() == ComPortSession::Answer::Differs) {
    notes_.push_back("not applied: " + session_->LineSettingsDifference());
    return LineResult::Refused;
  }
  confirmed_ = config;
  notes_.push_back("far line " + DescribeLineConfig(config) + " confirmed by the server" + waited);
  return LineResult::Done;
}

LineResult NetworkSerialDevice::DiscardInput(const StopSignal* /*stop*/) {
  pending_.clear();
  pending_pos_ = 0;
  if (fd_ < 0 || broken_) return LineResult::Broken;
  // What has arrived by now goes, read or not; no more than that, so a
  // server that floods the connection does not keep this loop going.
  int queued = 0;
  if (ioctl(fd_, FIONREAD, &queued) != 0) queued = 0;
  for (size_t dropped = 0; dropped < static_cast<size_t>(queued);) {
    const size_t before = received_;
    Receive();
    pending_.clear();
    pending_pos_ = 0;
    if (broken_) return LineResult::Broken;
    if (received_ == before) break;
    dropped += received_ - before;
  }
  if (!session_) return LineResult::Done;
  // And what the server holds, or has on its way here: dropped until the
  // purge's answer, which comes after it.
  const std::vector<uint8_t> purge = session_->RequestPurge();
  if (purge_answered_) {
    purge_deadline_ = SteadyClock::now() + limits_.answer;
  } else {
    session_->EndPurgeWait();
  }
  unsent_.insert(unsent_.end(), purge.begin(), purge.end());
  SendWhatFits();
  return broken_ ? LineResult::Broken : LineResult::Done;
}

LineResult NetworkSerialDevice::ReadByte(uint8_t& byte, const StopSignal* stop) {
  if (stop != nullptr && stop->Requested()) return LineResult::Stopped;
  if (!HasPending()) {
    const uint64_t timeout_ms = timeouts_.ReadTotalMs(1);
    const auto deadline = timeout_ms == 0
                              ? SteadyClock::time_point::max()
                              : SteadyClock::now() + milliseconds(std::min<uint64_t>(timeout_ms, 1ULL << 40));
    if (fd_ < 0) return LineResult::Broken;
    switch (WaitUntil([&] { return HasPending(); }, deadline, stop)) {
      case Wait::Done: break;
      case Wait::TimedOut: return LineResult::TimedOut;
      case Wait::Stopped: return LineResult::Stopped;
      case Wait::Broken: return LineResult::Broken;
    }
  }
  byte = pending_[pending_pos_++];
  return LineResult::Done;
}

LineResult NetworkSerialDevice::Write(const uint8_t* data, size_t count, const StopSignal* stop) {
  if (fd_ < 0 || broken_) return LineResult::Broken;
  if (count == 0) return LineResult::Done;
  outgoing_.clear();
  if (session_) {
    telnet::AppendData(outgoing_, {data, count});
  } else {
    outgoing_.assign(data, data + count);
  }
  // The connection takes the bytes as fast as the far line sends them, at
  // worst: their line time and the answer limit bound the wait.
  const auto line_time = LineTime(count);
  CountLineTime(count);
  switch (SendAll(outgoing_, SteadyClock::now() + line_time + limits_.answer, stop)) {
    case Wait::Done: return LineResult::Done;
    case Wait::TimedOut: return LineResult::TimedOut;
    case Wait::Stopped: return LineResult::Stopped;
    case Wait::Broken: return LineResult::Broken;
  }
  return LineResult::Broken;
}
