/*
 * Turns inotify notices about one device path into opened and closed events. Create returns either
 * a watch that owns its descriptor or null with an error text; a caller can wait on Fd and then
 * drain the queue with TakeEvents.
 */
#include "port_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace gpsupload::sim {

std::unique_ptr<PortWatch> PortWatch::Create(const std::string& device_path, std::string& error) {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    error = std::string("inotify_init1: ") + std::strerror(errno);
    return nullptr;
  }
  if (inotify_add_watch(fd, device_path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
    // The text is built before close, which may change errno.
    error = "watching " + device_path + ": " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<PortWatch>(new PortWatch(fd));
}

PortWatch::~PortWatch() { close(fd_); }

std::vector<PortWatch::Event> PortWatch::TakeEvents() {
  std::vector<Event> events;
  alignas(inotify_event) std::array<char, 4096> buffer{};
  while (true) {
    const ssize_t count = read(fd_, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    // On this non-blocking descriptor an empty queue reads as EAGAIN, the usual way out of the
    // loop.
    if (count <= 0) return events;
    for (ssize_t at = 0; at < count;) {
      inotify_event event{};
      std::memcpy(&event, buffer.data() + at, sizeof event);
      if ((event.mask & IN_OPEN) != 0) events.push_back(Event::kOpened);
      if ((event.mask & IN_CLOSE) != 0) events.push_back(Event::kClosed);
      // Records vary in length: event.len counts the name bytes that follow the fixed part.
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
}

}  // namespace gpsupload::sim
