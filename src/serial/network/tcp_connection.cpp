/*
 * Resolves a host name and tries its addresses in turn until one attempt settles the outcome. The
 * lookup and the attempts share one deadline and one stop, so time spent on the name is taken from
 * the time left to connect. Socket start-up, the single attempt and the error texts are left to
 * each platform's functions.
 */
#include "serial/network/tcp_connection.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#endif

#include <optional>

#include "serial/network/address_lookup.h"

ConnectOutcome TcpConnection::Connect(const std::string& host, uint16_t port, const Deadline& deadline,
                                      const StopSignal* stop) {
  // A reused object gives up its earlier connection first, even when the new attempt then fails.
  Close();
  if (const std::string failure = StartSockets(); !failure.empty()) {
    return {ConnectOutcome::End::Failed, {}, failure};
  }
  AddressLookup lookup;
  switch (lookup.Run(host, port, deadline, stop)) {
    case AddressLookup::End::Found: break;
    case AddressLookup::End::Unknown: return {ConnectOutcome::End::NameUnknown, {}, lookup.FailureText()};
    case AddressLookup::End::TimedOut: return {ConnectOutcome::End::NameTimedOut, {}, {}};
    case AddressLookup::End::Stopped: return {ConnectOutcome::End::Stopped, {}, {}};
  }
  // The addresses in the system's order; a refusal or a failure moves on to
  // the next, an address that does not answer uses up the time.
  std::optional<Attempt> last;
  for (const addrinfo* address = lookup.First(); address != nullptr; address = address->ai_next) {
    const Attempt attempt = ConnectTo(*address, deadline, stop);
    switch (attempt.end) {
      case ConnectOutcome::End::Connected:
      case ConnectOutcome::End::NoAnswer:
      case ConnectOutcome::End::Stopped:
        return {attempt.end, NumericAddress(*address), {}};
      default:
        // Each failure replaces the one before: if the first address refuses and the second fails
        // otherwise, the caller gets the second's end and text.
        last = attempt;
        break;
    }
  }
  if (!last) return {ConnectOutcome::End::Failed, {}, "the name has no address"};
  return {last->end, {}, ErrorText(last->error)};
}
