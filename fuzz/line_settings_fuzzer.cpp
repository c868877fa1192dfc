// The line-settings reader (ParseDeviceControl) and the rate reader
// (ParsePlainRate), fed any text. The input is read three ways: as a whole
// definition, as a rate, and as the port name and the rate item the search
// builds a definition from (split at the first NUL byte; without one, the
// whole input is the rate item of "COM1").
//
// What must hold:
// - a rate that reads is written back as exactly its text;
// - a definition that reads is written back as exactly its text from the
//   port name (up to the last ": ") and the settings read, and at 8N1 it is
//   the definition the search itself builds from that name and rate, which
//   reads back as the same settings;
// - a definition the search builds reads as 8N1 at the rate its rate item
//   reads as, and not at all when the rate item does not read (unless the
//   rate item itself holds ": ", where the name would end).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "domain/device_control.h"

namespace {

[[noreturn]] void Fail(const std::string& what, std::string_view text) {
  std::fprintf(stderr, "line settings: %s\n  input: \"%.*s\"\n", what.c_str(),
               static_cast<int>(text.size()), text.data());
  std::abort();
}

char ParityLetter(LineConfig::Parity parity) {
  switch (parity) {
    case LineConfig::Parity::None: return 'N';
    case LineConfig::Parity::Even: return 'E';
    case LineConfig::Parity::Odd: return 'O';
  }
  return '?';
}

void CheckRate(std::string_view text) {
  const std::optional<uint32_t> rate = ParsePlainRate(text);
  if (rate && std::to_string(*rate) != text) {
    Fail("rate " + std::to_string(*rate) + " read from other text", text);
  }
}

void CheckDefinition(std::string_view definition) {
  const std::optional<LineConfig> config = ParseDeviceControl(definition);
  if (!config) return;
  const size_t separator = definition.rfind(": ");
  if (separator == std::string_view::npos || separator == 0) Fail("read without a port name", definition);
  const std::string_view name = definition.substr(0, separator);
  if (config->rate == 0 || config->data_bits < 5 || config->data_bits > 8 ||
      (config->stop_bits != 1 && config->stop_bits != 2)) {
    Fail("settings out of range", definition);
  }
  const std::string rate_text = std::to_string(config->rate);
  std::string written(name);
  written += ": baud=" + rate_text + " parity=" + ParityLetter(config->parity) +
             " data=" + std::to_string(config->data_bits) + " stop=" + std::to_string(config->stop_bits);
  if (written != definition) Fail("read as \"" + written + "\"", definition);

  if (*config == LineConfig{config->rate}) {
    const std::string built = DeviceControlDefinition(name, rate_text);
    if (built != definition) Fail("the search writes \"" + built + "\" for these settings", definition);
    if (ParseDeviceControl(built) != config) Fail("the search's own definition reads otherwise", definition);
  }
}

void CheckBuilt(std::string_view name, std::string_view rate_text) {
  if (name.empty() || rate_text.find(": ") != std::string_view::npos) return;
  const std::string definition = DeviceControlDefinition(name, rate_text);
  const std::optional<LineConfig> config = ParseDeviceControl(definition);
  const std::optional<uint32_t> rate = ParsePlainRate(rate_text);
  const std::optional<LineConfig> expected =
      rate ? std::optional<LineConfig>(LineConfig{*rate}) : std::nullopt;
  if (config != expected) Fail("the search's definition reads otherwise than its rate item", definition);
  CheckDefinition(definition);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckRate(text);
  CheckDefinition(text);
  const size_t nul = text.find('\0');
  if (nul == std::string_view::npos) {
    CheckBuilt("COM1", text);
  } else {
    CheckBuilt(text.substr(0, nul), text.substr(nul + 1));
  }
  return 0;
}
