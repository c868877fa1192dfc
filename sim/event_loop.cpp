/*
 * Keeps a table of which handle belongs to which owner and has the system wait on all of them,
 * through WSAPoll on Windows and epoll elsewhere. Update compares an owner's new list with its
 * previous one and calls Register or Unregister just for the differences; Wait looks ready handles
 * up in the same table to report their owner and serial. The serial tells two uses of one handle
 * number apart, since the system gives a number out again after a close.
 */
#include "event_loop.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <algorithm>
#include <array>

namespace gpsupload::sim {

void EventLoop::Update(std::size_t owner, std::span<const Watch> watches) {
  // Grown before the reference below is taken, because a resize may move the lists.
  if (owner >= by_owner_.size()) by_owner_.resize(owner + 1);
  std::vector<Watch>& before = by_owner_[owner];
  for (const Watch& old : before) {
    // Same number with another serial counts as a different handle. If an owner replaces handle 7,
    // serial 1, by handle 7, serial 2, this loop unregisters the old one and the next loop
    // registers the new one from scratch.
    const bool kept = std::any_of(watches.begin(), watches.end(), [&](const Watch& watch) {
      return watch.handle == old.handle && watch.serial == old.serial;
    });
    if (kept) continue;
    // Only if the handle is still ours: another owner may have been given its number.
    const auto found = registered_.find(old.handle);
    if (found != registered_.end() && found->second.owner == owner && found->second.serial == old.serial) {
      Unregister(old.handle);
    }
  }
  for (const Watch& watch : watches) {
    const auto found = registered_.find(watch.handle);
    const bool known = found != registered_.end();
    // An unchanged watch is skipped and costs no system call; a changed event mask or owner goes
    // to Register as a known handle.
    if (known && found->second.owner == owner && found->second.serial == watch.serial &&
        found->second.events == watch.events) {
      continue;
    }
    Register(owner, watch, known);
  }
  before.assign(watches.begin(), watches.end());
}

#ifdef _WIN32

std::unique_ptr<EventLoop> EventLoop::Create(std::string&) {
  return std::unique_ptr<EventLoop>(new EventLoop(kNoHandle));
}

EventLoop::~EventLoop() = default;

void EventLoop::Register(std::size_t owner, const Watch& watch, bool) {
  registered_[watch.handle] = {owner, watch.events, watch.serial};
}

void EventLoop::Unregister(IoHandle handle) { registered_.erase(handle); }

bool EventLoop::Wait(std::optional<std::chrono::nanoseconds> timeout, std::vector<Ready>& ready) {
  // Built afresh from the table on each wait, so Register and Unregister have nothing but the
  // table to keep up to date here.
  std::vector<WSAPOLLFD> polled;
  polled.reserve(registered_.size());
  for (const auto& [handle, registered] : registered_) {
    SHORT events = 0;
    if ((registered.events & kReadable) != 0) events |= POLLRDNORM;
    if ((registered.events & kWritable) != 0) events |= POLLWRNORM;
    polled.push_back({static_cast<SOCKET>(handle), events, 0});
  }
  // -1 waits without limit. A timeout of 1 ns becomes (1 + 999'999) / 1'000'000 = 1 ms, and one
  // already past becomes 0, which only looks.
  int milliseconds = -1;
  if (timeout) {
    // Rounded up: a wake before the time would only wait again.
    milliseconds = static_cast<int>(std::max<std::int64_t>(0, (timeout->count() + 999'999) / 1'000'000));
  }
  // WSAPoll refuses an empty set, so with nothing to watch the timeout is slept through.
  if (polled.empty()) {
    Sleep(milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds));
    return true;
  }
  if (WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), milliseconds) < 0) return false;
  for (const WSAPOLLFD& each : polled) {
    if (each.revents == 0) continue;
    unsigned events = 0;
    if ((each.revents & POLLRDNORM) != 0) events |= kReadable;
    if ((each.revents & POLLWRNORM) != 0) events |= kWritable;
    if ((each.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) events |= kBroken;
    const auto handle = static_cast<IoHandle>(each.fd);
    // The polled handles were taken from this table above, so at() finds them.
    const Registered& registered = registered_.at(handle);
    ready.push_back({registered.owner, {handle, events, registered.serial}});
  }
  return true;
}

#else

std::unique_ptr<EventLoop> EventLoop::Create(std::string& error) {
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  if (epoll < 0) {
    error = std::string("epoll_create1: ") + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<EventLoop>(new EventLoop(epoll));
}

EventLoop::~EventLoop() { close(static_cast<int>(system_handle_)); }

void EventLoop::Register(std::size_t owner, const Watch& watch, bool known) {
  epoll_event event{};
  if ((watch.events & kReadable) != 0) event.events |= EPOLLIN;
  if ((watch.events & kWritable) != 0) event.events |= EPOLLOUT;
  event.data.fd = static_cast<int>(watch.handle);
  const int epoll = static_cast<int>(system_handle_);
  const int fd = static_cast<int>(watch.handle);
  // The system forgets a handle when it is closed: a number known here may be new to it.
  if (!known || epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &event) != 0) {
    // EEXIST means epoll still holds a descriptor that the table did not list; its event mask is
    // then replaced instead.
    if (epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) != 0 && errno == EEXIST) {
      epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &event);
    }
  }
  registered_[watch.handle] = {owner, watch.events, watch.serial};
}

void EventLoop::Unregister(IoHandle handle) {
  // A handle already closed is gone from epoll by itself; the error is expected then.
  epoll_ctl(static_cast<int>(system_handle_), EPOLL_CTL_DEL, static_cast<int>(handle), nullptr);
  registered_.erase(handle);
}

bool EventLoop::Wait(std::optional<std::chrono::nanoseconds> timeout, std::vector<Ready>& ready) {
  // At most 256 handles are reported per call. Registrations are level-triggered, so those left
  // over are still ready at the next wait.
  std::array<epoll_event, 256> events{};
  timespec wait{};
  if (timeout) {
    const std::int64_t nanoseconds = std::max<std::int64_t>(0, timeout->count());
    // Split into whole seconds and the rest: 1'500'000'000 ns becomes 1 s and 500'000'000 ns.
    wait = timespec{static_cast<time_t>(nanoseconds / 1'000'000'000), static_cast<long>(nanoseconds % 1'000'000'000)};
  }
  const int epoll = static_cast<int>(system_handle_);
  int count = epoll_pwait2(epoll, events.data(), static_cast<int>(events.size()), timeout ? &wait : nullptr, nullptr);
  if (count < 0 && errno == ENOSYS) {
    // A kernel before 5.11: milliseconds, rounded up.
    const int milliseconds =
        timeout ? static_cast<int>((std::max<std::int64_t>(0, timeout->count()) + 999'999) / 1'000'000) : -1;
    count = epoll_wait(epoll, events.data(), static_cast<int>(events.size()), milliseconds);
  }
  // A signal that interrupts the wait is no failure: the caller gets true with nothing added to
  // ready.
  if (count < 0) return errno == EINTR;
  for (int i = 0; i < count; ++i) {
    const auto found = registered_.find(events[i].data.fd);
    if (found == registered_.end()) continue;
    unsigned found_events = 0;
    if ((events[i].events & EPOLLIN) != 0) found_events |= kReadable;
    if ((events[i].events & EPOLLOUT) != 0) found_events |= kWritable;
    // epoll reports these two unasked, so even a watch with an empty event mask learns of a
    // hangup.
    if ((events[i].events & (EPOLLHUP | EPOLLERR)) != 0) found_events |= kBroken;
    ready.push_back({found->second.owner, {found->first, found_events, found->second.serial}});
  }
  return true;
}

#endif

}  // namespace gpsupload::sim
