#pragma once

#include <string>
#include <vector>

#include "serial/line_config.h"
#include "serial/serial_device.h"

// One backend's own calls for a change of line settings: the driver's
// record of them on a local port, the server's answers on a network port.
// The rule around them is ChangeLineSettings, the same for every backend.
class LineSettingsCalls {
 public:
  enum class Call {
    Done,
    Failed,    // the driver or the server would not
    NoAnswer,  // the far end did not answer in time: what it did is not known
    Gone,      // the port has gone away
    Stopped,   // the caller's stop came first
    Unknown,   // Keep only: the settings in force are not known, so none can be put back
  };
  virtual ~LineSettingsCalls() = default;
  // Keeps the settings in force, to put back.
  virtual Call Keep() = 0;
  // Hands `config` to the driver, or asks the server for it.
  virtual Call Apply(const LineConfig& config) = 0;
  // The rate and framing in force now.
  virtual Call ReadBack(LineConfig& now) = 0;
  // Hands back the settings Keep kept.
  virtual Call PutBack() = 0;
  // The system's words for the last call that failed, or empty.
  virtual std::string Error() const = 0;
};

// The calls of a local driver that keeps its settings in a record of its
// own (termios, a DCB), read and written whole. `Driver` has the system's
// calls: Call Read(Record&), Call Write(const Record&), the rate and
// framing put into a record, Set(const LineConfig&, Record&), and read from
// one, LineConfig Describe(const Record&), and std::string Error().
template <class Record, class Driver>
class RecordSettingsCalls : public LineSettingsCalls {
 public:
  // `blank`: a record as the driver's read wants it handed in.
  RecordSettingsCalls(Driver& driver, const Record& blank) : driver_(driver), blank_(blank), before_(blank) {}
  Call Keep() override { return driver_.Read(before_); }
  Call Apply(const LineConfig& config) override {
    Record line = before_;
    driver_.Set(config, line);
    return driver_.Write(line);
  }
  Call ReadBack(LineConfig& now) override {
    Record line = blank_;
    const Call call = driver_.Read(line);
    if (call == Call::Done) now = driver_.Describe(line);
    return call;
  }
  Call PutBack() override { return driver_.Write(before_); }
  std::string Error() const override { return driver_.Error(); }

 private:
  Driver& driver_;
  const Record blank_;
  Record before_;
};

// Changes the line settings through `calls`: Done when the line reads back
// as `config`. A driver may take part of a setting (round a rate it cannot
// run at) and still say it took it, and a server may set another value or
// not answer at all; then the settings from before are put back, so that
// what follows goes at settings the caller knows: Refused. A far end that
// did not answer is treated as one that may have changed the line: it is
// asked for the old settings too, and only their confirmation makes the
// line known again. When they will not go back, the line is neither as
// asked nor as before: Broken, with a note. Where the settings before were
// not known, a refused change is Refused and nothing is put back.
LineResult ChangeLineSettings(LineSettingsCalls& calls, const LineConfig& config, std::vector<std::string>& notes);
