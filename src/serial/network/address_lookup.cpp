/*
 * Resolves a host and port into socket addresses with getaddrinfo, first as a numeric address on
 * the calling thread, then as a name through RunLeavable. Each attempt fills its own shared
 * Result, so a lookup that outlives Run still has somewhere to write. First and FailureText read
 * the Result installed last, under its mutex.
 */
#include "serial/network/address_lookup.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <cerrno>
#include <mutex>

#include "serial/runtime/leavable_task.h"

// Owns the address list: a pointer from First() is good only while some holder keeps this Result
// alive.
struct AddressLookup::Result {
  ~Result() {
    if (addresses != nullptr) freeaddrinfo(addresses);
  }
  std::mutex mutex;
  int error = 0;
  int system_error = 0;
  addrinfo* addresses = nullptr;
};

namespace {

void Resolve(AddressLookup::Result& result, const std::string& host, const std::string& service, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags | AI_NUMERICSERV;
  addrinfo* addresses = nullptr;
  // The lookup runs before the lock is taken, so a slow one does not block First() or
  // FailureText().
  const int error = getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses);
  // Read at once, before a later call can change errno.
  const int system_error = errno;
  std::lock_guard lock(result.mutex);
  result.error = error;
  result.system_error = system_error;
  result.addresses = addresses;
}

}  // namespace

AddressLookup::End AddressLookup::Run(const std::string& host, uint16_t port, const Deadline& deadline,
                                      const StopSignal* stop) {
  const std::string service = std::to_string(port);
  // A numeric address needs no lookup thread; a name may take its time.
  result_ = std::make_shared<Result>();
  Resolve(*result_, host, service, AI_NUMERICHOST);
  if (result_->error == 0) return End::Found;
  // The task holds copies of the pointer and both strings, because it may still run after Run has
  // returned.
  auto result = std::make_shared<Result>();
  result_ = result;
  switch (RunLeavable([result, host, service] { Resolve(*result, host, service, 0); }, deadline, stop)) {
    case TaskEnd::Done: break;
    case TaskEnd::TimedOut: return End::TimedOut;
    case TaskEnd::Stopped: return End::Stopped;
  }
  std::lock_guard lock(result->mutex);
  return result->error == 0 ? End::Found : End::Unknown;
}

const addrinfo* AddressLookup::First() const {
  if (!result_) return nullptr;
  std::lock_guard lock(result_->mutex);
  return result_->addresses;
}

std::string AddressLookup::FailureText() const {
  if (!result_) return {};
  std::lock_guard lock(result_->mutex);
  return LookupErrorText(result_->error, result_->system_error);
}

std::string NumericAddress(const addrinfo& address) {
  char host[NI_MAXHOST] = "";
  if (getnameinfo(address.ai_addr, static_cast<socklen_t>(address.ai_addrlen), host, sizeof host, nullptr, 0,
                  NI_NUMERICHOST) != 0) {
    return "?";
  }
  return host;
}
