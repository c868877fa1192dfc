// The network client's connection on Winsock. The socket's network events
// are signalled on an event of its own, waited for beside the stop's event;
// select() with no wait tells what is ready now, since the events only say
// that something happened.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>

#include <algorithm>
#include <climits>

#include "serial/network/address_lookup.h"
#include "serial/runtime/stop_signal.h"
#include "serial/network/tcp_connection.h"
#include "serial/win32/win32_text.h"
#include "serial/win32/win32_wait.h"

namespace {

// Winsock is started once for the program and left for its end.
int StartWinsock() {
  static const int error = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return error;
}

ConnectOutcome::End EndForConnectError(int error) {
  switch (error) {
    case WSAECONNREFUSED: return ConnectOutcome::End::Refused;
    case WSAETIMEDOUT: return ConnectOutcome::End::NoAnswer;
    default: return ConnectOutcome::End::Failed;
  }
}

SOCKET Socket(intptr_t value) { return static_cast<SOCKET>(value); }

}  // namespace

// getaddrinfo returns Winsock's error numbers, in the system's message table.
std::string LookupErrorText(int error, int /*system_error*/) { return SystemErrorText(static_cast<unsigned long>(error)); }

std::string TcpConnection::StartSockets() {
  const int error = StartWinsock();
  return error == 0 ? std::string() : ErrorText(error);
}

std::string TcpConnection::ErrorText(int error) { return SystemErrorText(static_cast<unsigned long>(error)); }

TcpConnection::Attempt TcpConnection::ConnectTo(const addrinfo& address, const Deadline& deadline,
                                                const StopSignal* stop) {
  const SOCKET handle = socket(address.ai_family, address.ai_socktype, address.ai_protocol);
  if (handle == INVALID_SOCKET) return {ConnectOutcome::End::Failed, WSAGetLastError()};
  // No program this one starts inherits the connection.
  SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
  socket_ = static_cast<intptr_t>(handle);
  event_ = WSACreateEvent();
  // The event makes the socket non-blocking as well.
  if (event_ == WSA_INVALID_EVENT || WSAEventSelect(handle, event_, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) != 0) {
    const int error = WSAGetLastError();
    Close();
    return {ConnectOutcome::End::Failed, error};
  }
  int error = 0;
  if (connect(handle, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
    error = WSAGetLastError();
    while (error == WSAEWOULDBLOCK) {
      switch (WaitIoOrStop(event_, deadline.Left(), stop)) {
        case WaitResult::Stopped: Close(); return {ConnectOutcome::End::Stopped, 0};
        case WaitResult::TimedOut: Close(); return {ConnectOutcome::End::NoAnswer, 0};
        case WaitResult::Broken: error = static_cast<int>(GetLastError()); break;
        case WaitResult::Ready: {
          WSANETWORKEVENTS events{};
          if (WSAEnumNetworkEvents(handle, event_, &events) != 0) {
            error = WSAGetLastError();
          } else if ((events.lNetworkEvents & FD_CONNECT) != 0) {
            error = events.iErrorCode[FD_CONNECT_BIT];
          }
          break;
        }
      }
    }
  }
  if (error != 0) {
    Close();
    return {EndForConnectError(error), error};
  }
  // Each piece of a frame goes out as it is written, not held back to be
  // joined with the next.
  const BOOL one = TRUE;
  setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  // And every segment that comes is acknowledged at once (see
  // AcknowledgeNow). A system that does not know the request (older ones,
  // Wine) keeps its delay.
  TCP_ACK_FREQUENCY_PARAMETERS frequency{1};
  DWORD returned = 0;
  WSAIoctl(handle, SIO_TCP_SET_ACK_FREQUENCY, &frequency, sizeof frequency, nullptr, 0, &returned, nullptr, nullptr);
  return {ConnectOutcome::End::Connected, 0};
}

bool TcpConnection::IsOpen() const { return socket_ != -1; }

TcpConnection::Moved TcpConnection::Receive(uint8_t* buffer, size_t size) {
  const int count = recv(Socket(socket_), reinterpret_cast<char*>(buffer),
                         static_cast<int>(std::min<size_t>(size, INT_MAX)), 0);
  if (count > 0) return {Moved::Result::Moved, static_cast<size_t>(count)};
  if (count == 0) return {Moved::Result::Closed, 0};
  if (WSAGetLastError() == WSAEWOULDBLOCK) return {Moved::Result::Moved, 0};
  return {Moved::Result::Failed, 0};
}

TcpConnection::Moved TcpConnection::Send(const uint8_t* data, size_t size) {
  const int sent = send(Socket(socket_), reinterpret_cast<const char*>(data),
                        static_cast<int>(std::min<size_t>(size, INT_MAX)), 0);
  if (sent >= 0) return {Moved::Result::Moved, static_cast<size_t>(sent)};
  if (WSAGetLastError() == WSAEWOULDBLOCK) return {Moved::Result::Moved, 0};
  return {Moved::Result::Failed, 0};
}

namespace {

// What the socket is ready for now, without waiting: Ready, Broken, or
// TimedOut for nothing.
WaitResult ReadyNow(SOCKET handle, bool to_send) {
  fd_set readable;
  fd_set writable;
  fd_set failed;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(handle, &readable);
  FD_SET(handle, &failed);
  if (to_send) FD_SET(handle, &writable);
  timeval now{0, 0};
  if (select(0, &readable, to_send ? &writable : nullptr, &failed, &now) == SOCKET_ERROR) return WaitResult::Broken;
  // A closed connection is readable: the read then tells.
  if (FD_ISSET(handle, &readable) || (to_send && FD_ISSET(handle, &writable))) return WaitResult::Ready;
  if (FD_ISSET(handle, &failed)) return WaitResult::Broken;
  return WaitResult::TimedOut;
}

}  // namespace

WaitResult TcpConnection::Wait(bool to_send, std::chrono::microseconds timeout, const StopSignal* stop) {
  // The stop comes first, as in every wait: a far end that keeps the socket
  // ready (a flood) must not hide it.
  if (stop != nullptr && stop->Requested()) return WaitResult::Stopped;
  const SOCKET handle = Socket(socket_);
  const Deadline deadline = timeout.count() < 0 ? Deadline::Never() : Deadline::After(timeout);
  for (;;) {
    if (const WaitResult now = ReadyNow(handle, to_send); now != WaitResult::TimedOut) return now;
    // Nothing is ready: the records of what happened go, and the event with
    // them, and the socket is asked once more, so that what came in between
    // is not missed; what comes after sets the event again.
    WSANETWORKEVENTS happened{};
    if (WSAEnumNetworkEvents(handle, event_, &happened) != 0) return WaitResult::Broken;
    if (const WaitResult now = ReadyNow(handle, to_send); now != WaitResult::TimedOut) return now;
    const std::chrono::microseconds left = deadline.Left();
    if (left.count() == 0) return WaitResult::TimedOut;
    const WaitResult waited = WaitIoOrStop(static_cast<HANDLE>(event_), left, stop);
    if (waited != WaitResult::Ready) return waited;
  }
}

size_t TcpConnection::Arrived() const {
  u_long queued = 0;
  if (ioctlsocket(Socket(socket_), FIONREAD, &queued) != 0) return 0;
  return queued;
}

// Asked once for the whole connection when it was made.
void TcpConnection::AcknowledgeNow() {}

void TcpConnection::EndSending() { shutdown(Socket(socket_), SD_SEND); }

void TcpConnection::Close() {
  if (IsOpen()) closesocket(Socket(socket_));
  socket_ = -1;
  if (event_ != nullptr && event_ != WSA_INVALID_EVENT) WSACloseEvent(event_);
  event_ = nullptr;
}
