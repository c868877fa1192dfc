#include "serial/network/network_serial_device.h"

#include <algorithm>

#include "serial/line_rates.h"
#include "serial/line_settings_change.h"
#include "serial/line_time.h"
#include "serial/wait_until_sent.h"
#include "serial/network/network_port_name.h"
#include "serial/runtime/stop_signal.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Answers to the server's negotiation wait to be sent up to this much; a
// server that keeps asking and never reads gets no more (it has had its
// answer to each option already).
constexpr size_t kMaxQueuedAnswers = 4 * 1024;

std::string Seconds(milliseconds time) {
  const auto ms = time.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

NetworkSerialDevice::~NetworkSerialDevice() { Close(); }

bool NetworkSerialDevice::RefuseOpen(OpenFailure failure, const std::string& reason) {
  connection_.Close();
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
  if (!Connect(port->host, port->port, stop)) return false;

  if (port->kind == NetworkPortName::Kind::RawSocket) {
    notes_.push_back("raw TCP: no line control; the far line keeps the settings its server gave it");
    return true;
  }
  session_.emplace(true);
  return Negotiate(stop);
}

bool NetworkSerialDevice::Connect(const std::string& host, uint16_t port, const StopSignal* stop) {
  const ConnectOutcome outcome = connection_.Connect(host, port, Deadline::After(limits_.connect), stop);
  const std::string where = outcome.address + " port " + std::to_string(port);
  switch (outcome.end) {
    case ConnectOutcome::End::Connected: notes_.push_back("connected to " + where); return true;
    case ConnectOutcome::End::NameUnknown: return RefuseOpen(OpenFailure::HostNotFound, outcome.reason);
    case ConnectOutcome::End::NameTimedOut:
      return RefuseOpen(OpenFailure::NoAnswer,
                        "the name " + host + " did not resolve within " + Seconds(limits_.connect));
    case ConnectOutcome::End::NoAnswer:
      if (outcome.address.empty()) return RefuseOpen(OpenFailure::NoAnswer, outcome.reason);
      return RefuseOpen(OpenFailure::NoAnswer, where + " did not answer within " + Seconds(limits_.connect));
    case ConnectOutcome::End::Refused: return RefuseOpen(OpenFailure::ConnectionRefused, outcome.reason);
    case ConnectOutcome::End::Failed: return RefuseOpen(OpenFailure::Other, outcome.reason);
    case ConnectOutcome::End::Stopped: return RefuseOpen(OpenFailure::Other, "stopped");
  }
  return RefuseOpen(OpenFailure::Other, outcome.reason);
}

bool NetworkSerialDevice::Negotiate(const StopSignal* stop) {
  const auto answered = [&] { return session_->NegotiationState() != ComPortSession::Negotiation::Pending; };
  const auto asked = SteadyClock::now();
  Wait result = SendAll(session_->Start(), Deadline::After(limits_.answer), stop);
  if (result == Wait::Done) result = WaitUntil(answered, Deadline::After(limits_.answer), stop);
  if (result == Wait::Done) NoteAnswerTime(asked);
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
  purge_deadline_ = Deadline::Never();  // the wait below has its own limit
  switch (SendAll(session_->RequestPurge(), Deadline::After(limits_.answer), stop)) {
    case Wait::Done: break;
    case Wait::Stopped: return RefuseOpen(OpenFailure::Other, "stopped");
    case Wait::Broken: return RefuseOpen(OpenFailure::ConnectionClosed, "the server closed the connection");
    case Wait::TimedOut:
      return RefuseOpen(OpenFailure::NoAnswer, "the server took nothing within " + Seconds(limits_.answer));
  }
  switch (WaitUntil([&] { return !session_->PurgePending(); }, Deadline::After(limits_.answer), stop)) {
    case Wait::Done: purge_answered_ = true; break;
    case Wait::Stopped: return RefuseOpen(OpenFailure::Other, "stopped");
    case Wait::Broken: return RefuseOpen(OpenFailure::ConnectionClosed, "the server closed the connection");
    case Wait::TimedOut: session_->EndPurgeWait(); break;
  }
  read_ahead_.Clear();
  notes_.push_back(std::string("Telnet: BINARY both ways, COM-PORT-OPTION accepted; ") +
                   (purge_answered_ ? "the server answers PURGE-DATA"
                                    : "no answer to PURGE-DATA: input is dropped on this side only"));
  return true;
}

void NetworkSerialDevice::Close(const StopSignal* stop) {
  if (connection_.IsOpen()) {
    SendWhatFits();
    // Bytes the connection still cannot take, or a change of settings the
    // server left unanswered (a server that has stopped reading): the last
    // bytes never reach the line, and their line time would be waited for
    // in vain.
    const bool server_takes_bytes = unsent_.empty() && (!session_ || session_->UnansweredSettings().empty());
    // The server puts its line back as it found it when the connection
    // ends, at once: the bytes still on their way out (the end frame) would
    // go at the old speed, or not at all. They get their line time and the
    // margin first, within the close's limit: a stop's close follows its
    // end frame, and the program is to be gone within half a second.
    const Deadline deadline = !broken_ && server_takes_bytes ? LineFree().Sooner(Deadline::After(limits_.close))
                                                             : Deadline::After(milliseconds(0));
    // Input left unread when the socket closes makes the system reset the
    // connection, and a reset drops what has not gone out yet: the end
    // frame. So the server's bytes are read away while the line time runs,
    // and once more as this side ends its sending.
    // What has arrived by now, no more, so that a server that floods the
    // connection cannot hold the close; false once the server has ended
    // its side (nothing to read, though the wait said there was).
    uint8_t buffer[4096];
    const auto read_away = [&] {
      size_t left = connection_.Arrived();
      if (left == 0) return false;
      while (left > 0) {
        const TcpConnection::Moved got = connection_.Receive(buffer, sizeof buffer);
        if (got.result != TcpConnection::Moved::Result::Moved || got.count == 0) return false;
        left -= std::min(left, got.count);
      }
      return true;
    };
    for (;;) {
      const microseconds left = deadline.Left();
      if (left.count() == 0 || connection_.Wait(false, left, stop) != WaitResult::Ready || !read_away()) break;
    }
    connection_.EndSending();
    read_away();
    connection_.Close();
  }
  broken_ = false;
  session_.reset();
  read_ahead_.Clear();
  unsent_.clear();
  framing_.Reset();
  confirmed_.reset();
  asked_rate_ = 0;
  slowest_answer_ = microseconds(0);
  backlog_.Clear();
  purge_answered_ = false;
}

void NetworkSerialDevice::Receive() {
  uint8_t buffer[4096];
  const TcpConnection::Moved got = connection_.Receive(buffer, sizeof buffer);
  if (got.result != TcpConnection::Moved::Result::Moved) {
    broken_ = true;  // the server has hung up, or the connection failed
    return;
  }
  if (got.count == 0) return;
  received_ += got.count;
  // What came is acknowledged at once. A server that holds back a small
  // segment until its last one is acknowledged (Nagle) would otherwise keep
  // a reply waiting for the system's delayed acknowledgement, 40 ms, after
  // the answer to the frame's purge.
  connection_.AcknowledgeNow();
  if (session_) {
    decoded_.clear();
    session_->Receive({buffer, got.count}, decoded_);
    read_ahead_.Append(decoded_.data(), decoded_.size());
    const std::vector<uint8_t> answers = session_->TakeOutgoing();
    if (unsent_.size() + answers.size() <= kMaxQueuedAnswers) {
      unsent_.insert(unsent_.end(), answers.begin(), answers.end());
    }
    SendWhatFits();
  } else {
    read_ahead_.Append(buffer, got.count);
  }
}

template <class Done>
NetworkSerialDevice::Wait NetworkSerialDevice::WaitUntil(Done done, const Deadline& deadline,
                                                         const StopSignal* stop) {
  for (;;) {
    if (done()) return Wait::Done;
    if (!connection_.IsOpen() || broken_) return Wait::Broken;
    Deadline until = deadline;
    if (session_ && session_->PurgePending()) {
      // A purge's answer that does not come must not hold the data back
      // for longer than any answer may take.
      if (purge_deadline_.Passed()) {
        session_->EndPurgeWait();
        continue;
      }
      until = deadline.Sooner(purge_deadline_);
    }
    const microseconds left = until.Left();
    if (left.count() == 0) {
      if (deadline.Passed()) return Wait::TimedOut;
      continue;
    }
    switch (connection_.Wait(!unsent_.empty(), left, stop)) {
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
    const TcpConnection::Moved sent = connection_.Send(unsent_.data() + done, unsent_.size() - done);
    if (sent.result != TcpConnection::Moved::Result::Moved) {
      broken_ = true;
      break;
    }
    if (sent.count == 0) break;  // the connection's buffer is full
    done += sent.count;
  }
  framing_.Sent({unsent_.data(), done});
  unsent_.erase(unsent_.begin(), unsent_.begin() + static_cast<std::ptrdiff_t>(done));
}

NetworkSerialDevice::Wait NetworkSerialDevice::SendAll(const std::vector<uint8_t>& bytes,
                                                      const Deadline& deadline, const StopSignal* stop) {
  unsent_.insert(unsent_.end(), bytes.begin(), bytes.end());
  for (;;) {
    if (broken_) return Wait::Broken;
    SendWhatFits();
    if (unsent_.empty()) return Wait::Done;
    if (broken_) return Wait::Broken;
    // The connection's buffer is full: wait for room until the deadline.
    // What has not gone by then is dropped, as bytes a line could not take:
    // a server that reads nothing holds no memory here.
    const microseconds left = deadline.Left();
    if (left.count() == 0) {
      // Only whole units go: a unit cut in two (the second IAC of a
      // doubled 0xFF) is finished with the next bytes sent.
      const size_t keep = session_ ? framing_.UnitRest(unsent_) : 0;
      unsent_.resize(keep);
      return Wait::TimedOut;
    }
    switch (connection_.Wait(true, left, stop)) {
      case WaitResult::Stopped: return Wait::Stopped;
      case WaitResult::Broken: broken_ = true; return Wait::Broken;
      case WaitResult::TimedOut: break;
      case WaitResult::Ready:
        // Input wakes the wait as well: it is taken, so that the wait for
        // room does not turn into a spin on bytes nobody reads.
        Receive();
        break;
    }
  }
}

Deadline NetworkSerialDevice::LineFree() const { return Deadline::At(backlog_.FreeAt() + kDrainMargin); }

uint32_t NetworkSerialDevice::LineRate() const {
  if (!session_) return asked_rate_;
  return confirmed_ ? confirmed_->rate : 0;
}

LineResult NetworkSerialDevice::WaitUntilSent(const StopSignal* stop) {
  if (!connection_.IsOpen()) return LineResult::Done;  // nothing of ours is on the line
  if (broken_) return LineResult::Broken;
  // The server tells nothing of its line's queue.
  const auto cannot_tell = [] { return OutputQueueState{OutputQueueState::Kind::CannotTell}; };
  const LineResult result = ::WaitUntilSent(cannot_tell, LineRate(), backlog_.FreeAt(), stop);
  return broken_ && result == LineResult::Done ? LineResult::Broken : result;
}

// The server's answers as the calls of a change of line settings: what it
// confirmed is what the far line has.
class NetworkSerialDevice::SettingsCalls : public LineSettingsCalls {
 public:
  SettingsCalls(NetworkSerialDevice& device, const StopSignal* stop) : device_(device), stop_(stop) {}
  Call Keep() override {
    before_ = device_.confirmed_;
    // Until the server confirms again, the far line's settings are not known.
    device_.confirmed_.reset();
    return before_ ? Call::Done : Call::Unknown;
  }
  Call Apply(const LineConfig& config) override {
    asked_ = config;
    return device_.AskForSettings(config, stop_);
  }
  Call ReadBack(LineConfig& now) override {
    now = asked_;  // confirmed value by value by the server's answers
    return Call::Done;
  }
  Call PutBack() override {
    const Call call = device_.AskForSettings(*before_, stop_);
    if (call == Call::Done) {
      device_.confirmed_ = before_;
      device_.notes_.push_back("far line put back to " + DescribeLineConfig(*before_) +
                               ", confirmed by the server");
    }
    return call;
  }
  std::string Error() const override { return {}; }

 private:
  NetworkSerialDevice& device_;
  const StopSignal* stop_;
  std::optional<LineConfig> before_;
  LineConfig asked_;
};

LineResult NetworkSerialDevice::Configure(const LineConfig& config, const StopSignal* stop) {
  notes_.clear();
  if (!connection_.IsOpen()) return LineResult::Broken;
  if (broken_) {
    notes_.push_back("the connection is gone");
    return LineResult::Broken;
  }
  if (!session_) {
    // Nothing to refuse or confirm: the far line runs at what its server
    // set, which is all a raw port offers (the search is refused on one).
    // The rate asked for is the one a working upload implies (the receiver
    // listens at it), so the line time of what is written is counted at it.
    asked_rate_ = config.rate;
    notes_.push_back("raw TCP has no line control: not applied, the far line keeps its settings");
    return LineResult::Done;
  }
  if (!LineRateSupported(config.rate)) return LineResult::Refused;
  if (confirmed_ == config) return LineResult::Done;

  // The server sets a new speed at once: bytes still on their way out on
  // the far line would go at the new speed, garbled.
  std::string waited;
  if (!confirmed_ || confirmed_->rate != config.rate) {
    const microseconds wait = LineFree().Left();
    if (wait.count() > 0) {
      PauseOrStop(wait, stop);
      if (stop != nullptr && stop->Requested()) return LineResult::Stopped;
      waited = " after " + std::to_string((wait.count() + 999) / 1000) + " ms for the bytes before it";
    }
  }

  SettingsCalls calls(*this, stop);
  const LineResult result = ChangeLineSettings(calls, config, notes_);
  if (result == LineResult::Done) {
    confirmed_ = config;
    notes_.push_back("far line " + DescribeLineConfig(config) + " confirmed by the server" + waited);
  }
  return result;
}

void NetworkSerialDevice::NoteAnswerTime(SteadyClock::time_point asked) {
  slowest_answer_ = std::max(slowest_answer_, std::chrono::ceil<microseconds>(SteadyClock::now() - asked));
}

LineSettingsCalls::Call NetworkSerialDevice::AskForSettings(const LineConfig& config, const StopSignal* stop) {
  using Call = LineSettingsCalls::Call;
  const auto asked = SteadyClock::now();
  switch (SendAll(session_->RequestLineSettings(config), Deadline::After(limits_.answer), stop)) {
    case Wait::Done: break;
    case Wait::Stopped: return Call::Stopped;
    case Wait::Broken: notes_.push_back("the connection is gone"); return Call::Gone;
    case Wait::TimedOut:
      notes_.push_back("the server took nothing within " + Seconds(limits_.answer));
      return Call::NoAnswer;
  }
  const auto answered = [&] { return session_->LineSettingsAnswer() != ComPortSession::Answer::Pending; };
  switch (WaitUntil(answered, Deadline::After(limits_.answer), stop)) {
    case Wait::Done: NoteAnswerTime(asked); break;
    case Wait::Stopped: return Call::Stopped;
    case Wait::Broken: notes_.push_back("the connection is gone"); return Call::Gone;
    case Wait::TimedOut:
      notes_.push_back("no answer to " + session_->UnansweredSettings() + " within " +
                       Seconds(limits_.answer));
      return Call::NoAnswer;
  }
  if (session_->LineSettingsAnswer() == ComPortSession::Answer::Differs) {
    notes_.push_back("not applied: " + session_->LineSettingsDifference());
    return Call::Failed;
  }
  return Call::Done;
}

LineAbilities NetworkSerialDevice::Abilities() const {
  LineAbilities abilities;
  abilities.drain_observable = false;
  if (!session_) {
    abilities.line_control = false;
    abilities.rate_known = false;
    return abilities;
  }
  abilities.rate_known = confirmed_.has_value();
  // A server answers a change as fast as it answered before, give or take
  // the network: twice its slowest answer and a margin, within the limit.
  const auto expected = std::chrono::ceil<milliseconds>(2 * slowest_answer_) + milliseconds(100);
  abilities.settings_answer = std::min(expected, limits_.answer);
  return abilities;
}

LineResult NetworkSerialDevice::DiscardInput(const StopSignal* /*stop*/) {
  read_ahead_.Clear();
  if (!connection_.IsOpen() || broken_) return LineResult::Broken;
  // What has arrived by now goes, read or not; no more than that, so a
  // server that floods the connection does not keep this loop going.
  const size_t arrived = connection_.Arrived();
  for (size_t dropped = 0; dropped < arrived;) {
    const size_t before = received_;
    Receive();
    read_ahead_.Clear();
    if (broken_) return LineResult::Broken;
    if (received_ == before) break;
    dropped += received_ - before;
  }
  if (!session_) return LineResult::Done;
  // And what the server holds, or has on its way here: dropped until the
  // purge's answer, which comes after it.
  const std::vector<uint8_t> purge = session_->RequestPurge();
  if (purge_answered_) {
    purge_deadline_ = Deadline::After(limits_.answer);
  } else {
    session_->EndPurgeWait();
  }
  unsent_.insert(unsent_.end(), purge.begin(), purge.end());
  SendWhatFits();
  return broken_ ? LineResult::Broken : LineResult::Done;
}

LineResult NetworkSerialDevice::ReadByte(uint8_t& byte, const StopSignal* stop) {
  return read_ahead_.ReadByte(byte, stop, [this](const StopSignal* s) {
    if (!connection_.IsOpen()) return LineResult::Broken;
    switch (WaitUntil([&] { return read_ahead_.HasByte(); }, Deadline(timeouts_.ReadTotalMs(1)), s)) {
      case Wait::Done: return LineResult::Done;
      case Wait::TimedOut: return LineResult::TimedOut;
      case Wait::Stopped: return LineResult::Stopped;
      case Wait::Broken: return LineResult::Broken;
    }
    return LineResult::Broken;
  });
}

std::vector<std::string> NetworkSerialDevice::TakeLineNotes() {
  return session_ ? session_->TakeLineNotes() : std::vector<std::string>{};
}

LineResult NetworkSerialDevice::Write(const uint8_t* data, size_t count, const StopSignal* stop) {
  if (!connection_.IsOpen() || broken_) return LineResult::Broken;
  // A stop comes before the bytes, even when the connection has room for them.
  if (stop != nullptr && stop->Requested()) return LineResult::Stopped;
  if (count == 0) return LineResult::Done;
  // A server that has hung up still lets the system take one more write:
  // what has arrived is looked at first, so that its end is seen now and
  // the frame is not reported sent to nobody.
  switch (connection_.Wait(false, microseconds(0), nullptr)) {
    case WaitResult::Ready: Receive(); break;
    case WaitResult::Broken: broken_ = true; break;
    default: break;
  }
  if (broken_) return LineResult::Broken;
  outgoing_.clear();
  if (session_) {
    telnet::AppendData(outgoing_, {data, count});
  } else {
    outgoing_.assign(data, data + count);
  }
  // The connection takes the bytes as fast as the far line sends them, at
  // worst: their line time and the answer limit bound the wait.
  const auto line_time = LineTime(count, LineRate());
  backlog_.Written(count, LineRate());
  switch (SendAll(outgoing_, Deadline::After(line_time + limits_.answer), stop)) {
    case Wait::Done: return LineResult::Done;
    case Wait::TimedOut: return LineResult::TimedOut;
    case Wait::Stopped: return LineResult::Stopped;
    case Wait::Broken: return LineResult::Broken;
  }
  return LineResult::Broken;
}
