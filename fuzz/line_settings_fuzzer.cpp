// The rate reader (ParsePlainRate), the line settings a rate item gives the
// port (LineConfigForRate) and the definition the log names them by
// (DeviceControlDefinition), fed any text. The input is read two ways: as a
// rate item of "COM1" as a whole, and as a port name and a rate item split
// at the first NUL byte (the search builds its definitions from both).
//
// What must hold:
// - a rate item reads exactly when it is decimal digits with no leading
//   zero and a value below 2^32 (counted here on its own), and then it is
//   written back as exactly its text;
// - the port gets 8N1 at that rate, and nothing at all for an item that
//   does not read;
// - the rate the log names (the item as written) is the rate the port was
//   set to;
// - the definition the log shows holds the port name and the rate item
//   unchanged between its fixed parts, whatever they hold, so the item read
//   back out of it gives the same line settings.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "domain/device_control.h"

namespace {

constexpr std::string_view kRateKey = ": baud=";
constexpr std::string_view kFraming = " parity=N data=8 stop=1";

[[noreturn]] void Fail(const std::string& what, std::string_view name, std::string_view rate_text) {
  std::fprintf(stderr, "line settings: %s\n  port: \"%.*s\"\n  rate item: \"%.*s\"\n", what.c_str(),
               static_cast<int>(name.size()), name.data(), static_cast<int>(rate_text.size()),
               rate_text.data());
  std::abort();
}

// The rate a plain decimal item names, worked out apart from the reader.
std::optional<uint32_t> ExpectedRate(std::string_view text) {
  if (text.empty() || text.front() == '0') return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint32_t rate = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return rate;
}

void Check(std::string_view name, std::string_view rate_text) {
  const std::optional<uint32_t> rate = ParsePlainRate(rate_text);
  if (rate != ExpectedRate(rate_text)) {
    Fail(rate ? "read as " + std::to_string(*rate) + ", which it does not name" : "a plain rate not read",
         name, rate_text);
  }

  const std::optional<LineConfig> line = LineConfigForRate(rate_text);
  if (!rate) {
    if (line) Fail("line settings from a rate item that does not read", name, rate_text);
  } else {
    if (!line) Fail("no line settings from a rate item that reads", name, rate_text);
    if (line->rate != *rate || line->data_bits != 8 || line->parity != LineConfig::Parity::None ||
        line->stop_bits != 1) {
      Fail("line settings other than 8N1 at the rate read", name, rate_text);
    }
    // The log names the rate item; it must be the rate the port was set to.
    const std::string applied = std::to_string(line->rate);
    if (applied != rate_text) Fail("the port gets " + applied + " for this item", name, rate_text);
  }

  // The definition read back: the rate item between the port name and the
  // framing gives the same line settings as the item itself.
  const std::string definition = DeviceControlDefinition(name, rate_text);
  std::string_view shown(definition);
  if (!shown.starts_with(name) || !shown.substr(name.size()).starts_with(kRateKey) ||
      !shown.ends_with(kFraming) || shown.size() < name.size() + kRateKey.size() + kFraming.size()) {
    Fail("the definition is \"" + definition + "\"", name, rate_text);
  }
  shown.remove_prefix(name.size() + kRateKey.size());
  shown.remove_suffix(kFraming.size());
  if (shown != rate_text || LineConfigForRate(shown) != line) {
    Fail("the definition \"" + definition + "\" reads back otherwise", name, rate_text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Check("COM1", text);
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) Check(text.substr(0, nul), text.substr(nul + 1));
  return 0;
}
