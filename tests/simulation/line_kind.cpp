/*
 * Gives each kind of line its name, the way the virtual line moves its bytes, and what its port
 * declares of itself. DeclaredAbilities takes the settings delay from TraitsOf, so a change to
 * that figure reaches both.
 */
#include "simulation/line_kind.h"

namespace simulation {

std::string LineKindName(LineKind kind) {
  switch (kind) {
    case LineKind::AtRate: return "at-rate";
    case LineKind::PseudoTerminal: return "pty";
    case LineKind::NetworkPort: return "network";
    case LineKind::UsbBursts: return "usb";
    case LineKind::AdapterFifo: return "fifo";
  }
  return "?";
}

std::optional<LineKind> LineKindNamed(std::string_view name) {
  // Searching by LineKindName avoids a second list of names, but a kind left out of kLineKinds
  // cannot be found.
  for (const LineKind kind : kLineKinds) {
    if (LineKindName(kind) == name) return kind;
  }
  return std::nullopt;
}

LineTraits TraitsOf(LineKind kind) {
  // Cases set only what differs from the defaults: paced, queue visible, no delay, tick or FIFO.
  LineTraits traits;
  switch (kind) {
    case LineKind::AtRate:
      traits.hardware_fifo = 16;  // a 16550's transmit FIFO
      traits.transmitter_visible = true;
      break;
    case LineKind::PseudoTerminal:
      traits.paced = false;
      traits.hand_over = Micros(30);
      break;
    case LineKind::NetworkPort:
      traits.paced = false;
      traits.hand_over = Micros(500);  // half a round trip on a local network
      traits.queue_visible = false;
      traits.settings_answer = Micros(1000);
      break;
    case LineKind::UsbBursts:
      traits.packet_tick = Micros(16'000);
      traits.hardware_fifo = 256;
      break;
    case LineKind::AdapterFifo:
      traits.hardware_fifo = 256;
      break;
  }
  return traits;
}

LineAbilities DeclaredAbilities(LineKind kind, uint32_t rate) {
  LineAbilities abilities;
  abilities.rate_known = rate != 0;
  if (kind == LineKind::NetworkPort) {
    abilities.drain_observable = false;
    // For an answer of 1000 microseconds: twice that is 2 ms, and 100 more make 102 ms. Rounding
    // up keeps a fraction from shortening the bound.
    abilities.settings_answer = std::chrono::ceil<std::chrono::milliseconds>(2 * TraitsOf(kind).settings_answer) +
                                std::chrono::milliseconds(100);
  }
  return abilities;
}

}  // namespace simulation
