#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "serial/serial_device.h"
#include "simulation/virtual_time.h"

namespace simulation {

// The kinds of line an upload meets, by how the bytes written reach the far
// end and what the driver can tell of them.
enum class LineKind {
  // A UART at its rate: every byte takes 10 bits of line time both ways, and
  // the driver says when its transmitter is empty.
  AtRate,
  // A pseudo-terminal: bytes reach the far end almost at once, far faster
  // than the rate the host set; the driver's queue is always empty and it
  // cannot say when a transmitter is empty.
  PseudoTerminal,
  // A network port with line control: bytes reach the far end almost at
  // once, and its server tells nothing of its queue (drain not observable);
  // a change of settings waits for the server's answer.
  NetworkPort,
  // A USB adapter: what the host writes leaves in packets on the adapter's
  // 16 ms latency tick, then at the line's rate, and what the far end sends
  // reaches the host on that tick.
  UsbBursts,
  // An adapter with a FIFO the host fills at once and that drains at the
  // line's rate; the driver cannot tell its transmitter's state.
  AdapterFifo,
};

inline constexpr std::array<LineKind, 5> kLineKinds{LineKind::AtRate, LineKind::PseudoTerminal,
                                                    LineKind::NetworkPort, LineKind::UsbBursts,
                                                    LineKind::AdapterFifo};

// "at-rate", "pty", "network", "usb", "fifo": in case texts and test names.
std::string LineKindName(LineKind kind);
std::optional<LineKind> LineKindNamed(std::string_view name);

// How a kind of line moves bytes, as the virtual line plays it.
struct LineTraits {
  // Bytes take their line time at the rate, both ways.
  bool paced = true;
  // An unpaced line: from a write to the far end, and back.
  Micros hand_over{0};
  // A USB adapter's latency tick (zero: none): bytes move in packets on it.
  Micros packet_tick{0};
  // Bytes the UART or the adapter takes from the driver ahead of the line.
  uint32_t hardware_fifo = 0;
  // The driver keeps a count of its queue (a network server keeps none).
  bool queue_visible = true;
  // The driver says when the last byte has left the transmitter.
  bool transmitter_visible = false;
  // From a change of settings until it is in force (a server's answer).
  Micros settings_answer{0};
};
LineTraits TraitsOf(LineKind kind);

// What a port of this kind declares, as its real backend does: the rate is
// known once one is set, a network server's drain cannot be observed, and a
// change of settings there may take a bound of 100 ms beyond twice its
// answer.
LineAbilities DeclaredAbilities(LineKind kind, uint32_t rate);

}  // namespace simulation
