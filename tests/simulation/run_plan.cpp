/*
 * Converts a run plan to one line of text and back, and translates it into options for the
 * simulated receiver. CaseText joins key=value fields with spaces, and ParseCase splits them again
 * and starts from a default RunPlan, so a field left out keeps its default. Writer and reader
 * share one vocabulary and must change together, or a printed case no longer replays as itself.
 * ReceiverOptionsFor takes the same plan but carries over only its form and the receiver's quirks.
 */
#include "simulation/run_plan.h"

#include <charconv>
#include <sstream>

namespace simulation {

namespace {

// Accepts only text that is a decimal number from end to end: "12x", an empty text and a value too
// large for 32 bits all give nullopt.
std::optional<uint32_t> Number(std::string_view text) {
  uint32_t value = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// The parts are views into text, so the caller's characters must outlive them. An empty text gives
// no parts, a doubled separator gives an empty part between, and a separator at the very end adds
// nothing: "a,,b," gives "a", "" and "b".
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return parts;
}

// Names only what differs from the default receiver, so hello_after is left out at 1. With no
// difference the word is "plain", which ParseQuirk accepts without changing anything.
std::string QuirksText(const ReceiverQuirks& q) {
  std::vector<std::string> words;
  if (q.silent) words.push_back("silent");
  if (q.no_ok) words.push_back("no-ok");
  if (q.hello_after != 1) words.push_back("hello-after:" + std::to_string(q.hello_after));
  if (q.no_reply_to) words.push_back("no-reply-to:" + std::to_string(*q.no_reply_to));
  if (q.half_reply_to) words.push_back("half-reply-to:" + std::to_string(*q.half_reply_to));
  if (q.noise) words.push_back("noise");
  if (q.no_final_reply) words.push_back("no-final-reply");
  if (q.hangup_after) words.push_back("hangup-after:" + std::to_string(*q.hangup_after));
  if (q.erase_flood) words.push_back("erase-flood");
  if (q.chatter) words.push_back("chatter");
  if (words.empty()) return "plain";
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : ",") + word;
  return text;
}

// Reads one word of the receiver field into q, leaving what earlier words set. Returns false for
// an unknown name, a number that cannot be read, or a number missing or given where it does not
// belong.
bool ParseQuirk(std::string_view word, ReceiverQuirks& q) {
  const size_t colon = word.find(':');
  const std::string_view name = word.substr(0, colon);
  std::optional<uint32_t> value;
  if (colon != std::string_view::npos) {
    value = Number(word.substr(colon + 1));
    if (!value) return false;
  }
  if (name == "plain" && !value) return true;
  // The assignment's own value, true, is returned as success.
  if (name == "silent" && !value) return q.silent = true;
  if (name == "no-ok" && !value) return q.no_ok = true;
  if (name == "noise" && !value) return q.noise = true;
  if (name == "no-final-reply" && !value) return q.no_final_reply = true;
  if (name == "erase-flood" && !value) return q.erase_flood = true;
  if (name == "chatter" && !value) return q.chatter = true;
  // The names below need a number. A flag given one, such as "silent:1", passes this check,
  // matches no name below and is refused at the end.
  if (!value) return false;
  if (name == "hello-after") {
    q.hello_after = *value;
  } else if (name == "no-reply-to") {
    q.no_reply_to = value;
  } else if (name == "half-reply-to") {
    q.half_reply_to = value;
  } else if (name == "hangup-after") {
    q.hangup_after = value;
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::string FormName(UploadForm form) {
  switch (form) {
    case UploadForm::Standard: return "standard";
    case UploadForm::LegacyPrimary: return "legacy-primary";
    case UploadForm::Repair: return "repair";
  }
  return "?";
}

// Compares against FormName, so the reader cannot drift from the writer; a new form must be in
// kUploadForms to be found.
std::optional<UploadForm> FormNamed(std::string_view name) {
  for (const UploadForm form : kUploadForms) {
    if (FormName(form) == name) return form;
  }
  return std::nullopt;
}

// Spaces separate the fields, so no value may contain one.
std::string CaseText(const RunPlan& plan) {
  std::ostringstream text;
  text << "form=" << FormName(plan.form) << " line=" << LineKindName(plan.line) << " image=" << plan.image.size
       << ":" << plan.image.seed << (plan.image.carries_trailer ? ":trailer" : "") << " tick=" << plan.start_tick
       << " receiver=" << QuirksText(plan.receiver) << " faults=";
  if (plan.faults.empty()) text << "none";
  for (size_t i = 0; i < plan.faults.size(); ++i) text << (i == 0 ? "" : ",") << FaultText(plan.faults[i]);
  text << " stop=" << StopText(plan.stop);
  return text.str();
}

std::optional<RunPlan> ParseCase(std::string_view text, std::string& error) {
  RunPlan plan;
  for (const std::string_view field : Split(text, ' ')) {
    // Doubled or leading spaces give empty fields, which are skipped.
    if (field.empty()) continue;
    const size_t equals = field.find('=');
    if (equals == std::string_view::npos) {
      error = "no '=' in \"" + std::string(field) + "\"";
      return std::nullopt;
    }
    const std::string_view key = field.substr(0, equals);
    const std::string_view value = field.substr(equals + 1);
    bool ok = true;
    if (key == "form") {
      const auto form = FormNamed(value);
      ok = form.has_value();
      if (form) plan.form = *form;
    } else if (key == "line") {
      const auto line = LineKindNamed(value);
      ok = line.has_value();
      if (line) plan.line = *line;
    } else if (key == "image") {
      const auto parts = Split(value, ':');
      // Both numbers are required: "2500" alone splits into one part and is refused, while
      // "2500:1:trailer" gives size 2500, seed 1 and the trailer. A third part other than
      // "trailer" is refused too.
      const auto size = parts.size() >= 2 ? Number(parts[0]) : std::nullopt;
      const auto seed = parts.size() >= 2 ? Number(parts[1]) : std::nullopt;
      ok = size && seed && (parts.size() == 2 || (parts.size() == 3 && parts[2] == "trailer"));
      if (ok) plan.image = {*size, *seed, parts.size() == 3};
    } else if (key == "tick") {
      const auto tick = Number(value);
      ok = tick.has_value();
      if (tick) plan.start_tick = *tick;
    } else if (key == "receiver") {
      // Once a word is refused, ok stays false and the short circuit leaves the remaining words
      // unread.
      for (const std::string_view word : Split(value, ',')) ok = ok && ParseQuirk(word, plan.receiver);
    } else if (key == "faults") {
      if (value != "none") {
        for (const std::string_view word : Split(value, ',')) {
          const auto fault = ParseFault(word);
          // ok is carried along so that a good fault after a bad one cannot hide the refusal.
          ok = ok && fault.has_value();
          if (fault) plan.faults.push_back(*fault);
        }
      }
    } else if (key == "stop") {
      const auto stop = ParseStop(value);
      ok = stop.has_value();
      if (stop) plan.stop = *stop;
    } else {
      ok = false;
    }
    if (!ok) {
      error = "cannot read \"" + std::string(field) + "\"";
      return std::nullopt;
    }
  }
  return plan;
}

gpsupload::sim::ReceiverOptions ReceiverOptionsFor(const RunPlan& plan) {
  gpsupload::sim::ReceiverOptions options;
  options.nmea_rate = 4800;
  options.legacy = plan.form == UploadForm::LegacyPrimary;
  options.start_in_upload_mode = plan.form == UploadForm::Repair;
  // A frame damaged on the way gets no reply, so that the host can tell.
  options.nak_bad = true;
  // Copied field by field: a quirk added to ReceiverQuirks has no effect on the simulator until it
  // is copied here, and does not replay until QuirksText and ParseQuirk know it.
  const ReceiverQuirks& q = plan.receiver;
  options.silent = q.silent;
  options.no_ok = q.no_ok;
  options.hello_after = q.hello_after;
  options.no_reply_to = q.no_reply_to;
  options.half_reply_to = q.half_reply_to;
  options.noise = q.noise;
  options.no_final_reply = q.no_final_reply;
  options.hangup_after = q.hangup_after;
  options.erase_flood = q.erase_flood;
  options.chatter = q.chatter;
  return options;
}

}  // namespace simulation
