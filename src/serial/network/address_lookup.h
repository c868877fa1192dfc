#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "serial/runtime/deadline.h"

class StopSignal;
struct addrinfo;

// The addresses of a network port's host, for a TCP connection. A numeric
// address is read at once; a name is looked up on a thread of its own, which
// a stop or the deadline leaves behind to end by itself (the lookup itself
// cannot be interrupted), so the results belong to whoever holds them last.
class AddressLookup {
 public:
  enum class End { Found, Unknown, TimedOut, Stopped };

  End Run(const std::string& host, uint16_t port, const Deadline& deadline, const StopSignal* stop);
  // The addresses found, in the system's order; null before Found.
  const addrinfo* First() const;
  // The system's words for why the name did not resolve.
  std::string FailureText() const;

  struct Result;

 private:
  std::shared_ptr<Result> result_;
};

// An address as numbers ("127.0.0.1", "fe80::2"); "?" when it has none.
std::string NumericAddress(const addrinfo& address);

// The system's words for a failed lookup: `error` as getaddrinfo returned
// it, `system_error` the system's error number at its return. Each
// platform's connection file gives it.
std::string LookupErrorText(int error, int system_error);
