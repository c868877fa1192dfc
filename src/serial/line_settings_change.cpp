#include "serial/line_settings_change.h"

namespace {

using Call = LineSettingsCalls::Call;

}  // namespace

LineResult ChangeLineSettings(LineSettingsCalls& calls, const LineConfig& config, std::vector<std::string>& notes) {
  const Call kept = calls.Keep();
  switch (kept) {
    case Call::Done:
    case Call::Unknown: break;
    case Call::Gone: return LineResult::Broken;
    case Call::Stopped: return LineResult::Stopped;
    case Call::Failed:
    case Call::NoAnswer: return LineResult::Refused;  // nothing has been changed yet
  }
  switch (calls.Apply(config)) {
    case Call::Done: {
      LineConfig now;
      const Call read = calls.ReadBack(now);
      if (read == Call::Gone) return LineResult::Broken;
      if (read == Call::Done && now == config) return LineResult::Done;
      break;  // taken in part, or it cannot be told: put back
    }
    case Call::Gone: return LineResult::Broken;
    case Call::Stopped: return LineResult::Stopped;
    case Call::Failed:
    case Call::NoAnswer:
    case Call::Unknown: break;  // the driver may have taken part of it
  }
  if (kept == Call::Unknown) return LineResult::Refused;
  switch (calls.PutBack()) {
    case Call::Done: return LineResult::Refused;
    case Call::Stopped: return LineResult::Stopped;
    default: break;
  }
  // Neither the new settings nor the old: nothing sent now would go at a
  // rate anyone knows.
  const std::string error = calls.Error();
  notes.push_back("the line's settings before could not be put back" + (error.empty() ? "" : ": " + error));
  return LineResult::Broken;
}
