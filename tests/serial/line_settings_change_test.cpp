/*
 * Drives ChangeLineSettings against a scripted backend, with no real port behind it. Each row of a
 * table fixes how the four backend calls end and what the line reads back as; the function is then
 * asked for 115200 8N1. Three things are compared with the row: the result, the names of the calls
 * in the order they were made, and the notes left for the caller. The order matters as much as the
 * result, since it shows when a put back is tried and when it is left out.
 */
#include "serial/line_settings_change.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Call = LineSettingsCalls::Call;

constexpr LineConfig k115200{115200, 8, LineConfig::Parity::None, 1};

// A backend whose calls end as the case says, and which records them.
class ScriptedCalls : public LineSettingsCalls {
 public:
  Call keep = Call::Done;
  Call apply = Call::Done;
  Call read_back = Call::Done;
  LineConfig read = k115200;
  Call put_back = Call::Done;
  std::vector<std::string> made;

  Call Keep() override { return Made("keep", keep); }
  // The config handed over is ignored, so what the line seems to hold afterwards comes from `read`
  // alone.
  Call Apply(const LineConfig&) override { return Made("apply", apply); }
  Call ReadBack(LineConfig& now) override {
    // Filled in even when the call is scripted to fail. In "read back fails" the value equals the
    // one wanted, so only the call's outcome can lead to Refused.
    now = read;
    return Made("read back", read_back);
  }
  Call PutBack() override { return Made("put back", put_back); }
  // Text comes only with a put back that ends in Gone. A put back that ends in Failed or NoAnswer
  // has none, and its expected note carries no ": " suffix.
  std::string Error() const override { return put_back == Call::Gone ? "gone" : ""; }

 private:
  // Records the name before handing back the outcome, so a failing call counts as made too.
  Call Made(const char* name, Call call) {
    made.emplace_back(name);
    return call;
  }
};

// The one rule every backend changes its settings by: read back what was
// taken, put back what was there when it was not taken whole (or when the
// far end did not say), and a line that is neither is broken.
TEST(ChangeLineSettings, ReadsBackAndPutsBackWhatWasNotTakenWhole) {
  struct Case {
    const char* name;
    Call keep, apply, read_back;
    LineConfig read;
    Call put_back;
    LineResult result;
    std::vector<std::string> made;
    std::vector<std::string> notes;
  };
  const std::vector<std::string> all{"keep", "apply", "read back", "put back"};
  // When Apply fails or gets no answer there is nothing worth reading: the put back follows at
  // once.
  const std::vector<std::string> no_read{"keep", "apply", "put back"};
  const LineConfig rounded{57600, 8, LineConfig::Parity::None, 1};
  // Same rate as wanted, but 2 stop bits instead of 1: comparing rates alone would pass this as
  // Done.
  const LineConfig two_stop{115200, 8, LineConfig::Parity::None, 2};
  const std::string not_back = "the line's settings before could not be put back";
  // Keep decides how far a change may go. After Unknown the settings are still applied, but a
  // refusal has nothing to put back; after Failed nothing is applied at all. Gone or Stopped ends
  // the sequence at that call, without a put back.
  const Case cases[] = {
      {"taken", Call::Done, Call::Done, Call::Done, k115200, Call::Done, LineResult::Done,
       {"keep", "apply", "read back"}, {}},
      {"rate rounded", Call::Done, Call::Done, Call::Done, rounded, Call::Done, LineResult::Refused, all, {}},
      {"framing not taken", Call::Done, Call::Done, Call::Done, two_stop, Call::Done, LineResult::Refused, all, {}},
      {"read back fails", Call::Done, Call::Done, Call::Failed, k115200, Call::Done, LineResult::Refused, all, {}},
      {"refused", Call::Done, Call::Failed, Call::Done, k115200, Call::Done, LineResult::Refused, no_read, {}},
      {"no answer", Call::Done, Call::NoAnswer, Call::Done, k115200, Call::Done, LineResult::Refused, no_read, {}},
      {"not put back", Call::Done, Call::Failed, Call::Done, k115200, Call::Failed, LineResult::Broken, no_read,
       {not_back}},
      {"no answer to the put back", Call::Done, Call::NoAnswer, Call::Done, k115200, Call::NoAnswer,
       LineResult::Broken, no_read, {not_back}},
      {"gone while put back", Call::Done, Call::Failed, Call::Done, k115200, Call::Gone, LineResult::Broken,
       no_read, {not_back + ": gone"}},
      {"stopped while put back", Call::Done, Call::NoAnswer, Call::Done, k115200, Call::Stopped,
       LineResult::Stopped, no_read, {}},
      {"nothing known before", Call::Unknown, Call::Failed, Call::Done, k115200, Call::Done, LineResult::Refused,
       {"keep", "apply"}, {}},
      {"not told what is set", Call::Failed, Call::Done, Call::Done, k115200, Call::Done, LineResult::Refused,
       {"keep"}, {}},
      {"gone before", Call::Gone, Call::Done, Call::Done, k115200, Call::Done, LineResult::Broken, {"keep"}, {}},
      {"gone while applied", Call::Done, Call::Gone, Call::Done, k115200, Call::Done, LineResult::Broken,
       {"keep", "apply"}, {}},
      {"gone while read back", Call::Done, Call::Done, Call::Gone, k115200, Call::Done, LineResult::Broken,
       {"keep", "apply", "read back"}, {}},
      {"stopped while applied", Call::Done, Call::Stopped, Call::Done, k115200, Call::Done, LineResult::Stopped,
       {"keep", "apply"}, {}},
  };
  for (const Case& c : cases) {
    // Made anew for each case, because `made` only grows and is compared whole.
    ScriptedCalls calls;
    calls.keep = c.keep;
    calls.apply = c.apply;
    calls.read_back = c.read_back;
    calls.read = c.read;
    calls.put_back = c.put_back;
    std::vector<std::string> notes;
    EXPECT_EQ(ChangeLineSettings(calls, k115200, notes), c.result) << c.name;
    EXPECT_EQ(calls.made, c.made) << c.name;
    EXPECT_EQ(notes, c.notes) << c.name;
  }
}

}  // namespace
