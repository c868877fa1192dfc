#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "line.h"

namespace gpsupload::sim {

// One wait for many lines: each owner (a receiver's line, the stop signal) says which
// handles it waits on, and a wait tells which of them are ready. On Linux it stands on
// epoll, so a thousand idle lines cost nothing per wait; on Windows on WSAPoll.
class EventLoop {
 public:
  struct Ready {
    std::size_t owner = 0;
    Watch watch;  // the handle, and what was found on it
  };

  static std::unique_ptr<EventLoop> Create(std::string& error);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // What `owner` waits on from now: handles it listed before and not now are dropped.
  void Update(std::size_t owner, std::span<const Watch> watches);
  // Waits until a handle is ready or `timeout` has passed (none: no limit); what is
  // ready goes to `ready`. False when the wait itself failed.
  bool Wait(std::optional<std::chrono::nanoseconds> timeout, std::vector<Ready>& ready);

 private:
  struct Registered {
    std::size_t owner = 0;
    unsigned events = 0;
    std::uint64_t serial = 0;
  };
  explicit EventLoop(IoHandle system_handle) : system_handle_(system_handle) {}
  // Brings the system's registration of `watch` in line; false when it already was.
  void Register(std::size_t owner, const Watch& watch, bool known);
  void Unregister(IoHandle handle);

  IoHandle system_handle_;  // epoll's own descriptor; unused with WSAPoll
  std::unordered_map<IoHandle, Registered> registered_;
  std::vector<std::vector<Watch>> by_owner_;
};

}  // namespace gpsupload::sim
