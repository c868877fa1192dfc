/*
 * Picks the advice for a failed port open by one switch on its typed cause, in most cases the
 * system's reason followed by what to try, and formats a hint as a log line.
 */
#include "domain/open_failure_hint.h"

#include "serial/ports/port_refusal_advice.h"

std::string OpenFailureHint(const PortOpenFailed& failure, bool port_named, HintReader reader) {
  const std::string& reason = failure.reason;
  switch (failure.failure) {
    case OpenFailure::PermissionDenied:
      return reason + ": " + PermissionDeniedAdvice();
    case OpenFailure::Busy:
      return reason + ": " + PortBusyAdvice();
    case OpenFailure::NotASerialPort:
      return reason + ": not a serial port";
    case OpenFailure::NotFound:
      // The reason is left out: a port the user named gives "no such device", one the search
      // merely tried gives the empty hint.
      return port_named ? "no such device" : "";
    case OpenFailure::Other:
      return reason;
    case OpenFailure::HostNotFound:
      return reason + ": the host name does not resolve; check its spelling or give the "
             "machine's address";
    case OpenFailure::ConnectionRefused:
      return reason + ": nothing takes connections at that port; check the port number "
             "and that the serial port server (such as ser2net) runs there with this port set up";
    case OpenFailure::NoAnswer:
      return reason + ": check the address, that the machine is on and that no firewall "
             "drops the connection; a raw TCP port gives no Telnet answer: name it socket://";
    case OpenFailure::NoLineControl:
      // Only this case depends on `reader`; the choice needs its parentheses because + binds
      // tighter than ?:.
      return reason + ": the server offers no line control on this port (ser2net: "
             "accepter telnet(rfc2217),tcp,PORT); or name it socket:// and use " +
             (reader == HintReader::Window ? "the repair box (\"!\")" : "--repair");
    case OpenFailure::ConnectionClosed:
      return reason + ": its serial port may be in use by another connection or missing "
             "on that machine";
    // With no default label, a compiler can warn of a cause that has no case here.
    case OpenFailure::None:
      break;
  }
  return {};
}


// The prefix goes on even an empty hint, so test for that before the call.
std::string OpenFailureHintLine(const std::string& hint) { return "  hint: " + hint; }
