/*
 * Drives a set of runners from one thread. Each round picks the runners whose timers are due,
 * steps them along with those whose handles were ready, passes their current handles to the event
 * loop and waits for the nearest wake, a ready handle or a stop. Timers and ready handles both
 * feed `to_step`, which the next round empties. In the event loop a runner's index is its owner
 * number, and the number after the last runner stands for the stop handle.
 */
#include "serve_loop.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

namespace gpsupload::sim {
namespace {

// How long a wait lasts at most when a stop can only be asked for, not waited on.
constexpr std::chrono::milliseconds kStopPoll{100};

}  // namespace

void ServeReceivers(std::span<Runner* const> runners, EventLoop& loop, const ServeOptions& options,
                    const std::function<void(std::size_t, const std::string&)>& log) {
  const std::size_t count = runners.size();
  const std::size_t stop_owner = count;
  std::optional<Nanos> give_up;
  if (options.timeout) give_up = MonotonicNow() + *options.timeout;
  if (options.stop_handle != kNoHandle) {
    const Watch stop{options.stop_handle, kReadable, 0};
    loop.Update(stop_owner, {&stop, 1});
  }

  // Each runner's next wake; the queue may hold older ones, which are passed over.
  std::vector<std::optional<Nanos>> wakes(count);
  using Timer = std::pair<Nanos, std::size_t>;
  std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers;
  // A runner's mark is set while it waits in `to_step`, so one both due and ready is stepped once.
  // All start marked, as all are stepped in the first round.
  std::vector<char> marked(count, 1);
  std::vector<char> counted_out(count, 0);  // ended, and no longer counted as running
  std::vector<std::size_t> to_step(count);
  for (std::size_t i = 0; i < count; ++i) to_step[i] = i;
  std::size_t running = count;
  std::vector<Watch> watches;
  std::vector<EventLoop::Ready> ready;

  const auto stop_all = [&](RunResult::End end, const std::string& why) {
    for (std::size_t i = 0; i < count; ++i) {
      if (runners[i]->Ended()) continue;
      if (!why.empty()) log(i, why);
      runners[i]->Stop(end);
    }
  };

  while (true) {
    const Nanos now = MonotonicNow();
    while (!timers.empty() && timers.top().first <= now) {
      const auto [at, index] = timers.top();
      timers.pop();
      // If a wake moves from 50 to 30, both stay queued; 30 matches and clears it, so 50 counts
      // only if the runner asks for it again.
      if (wakes[index] != at) continue;  // an older wake, since moved
      wakes[index].reset();
      if (!marked[index]) {
        marked[index] = 1;
        to_step.push_back(index);
      }
    }
    for (const std::size_t index : to_step) {
      marked[index] = 0;
      // A runner that has ended must not lower `running` again, which would end the loop while
      // others still run.
      if (counted_out[index]) continue;
      Runner& runner = *runners[index];
      const std::optional<Nanos> wake = runner.Step(now);
      // A wake already queued is not queued again: a busy runner would fill the queue.
      if (wake && wake != wakes[index]) timers.emplace(*wake, index);
      wakes[index] = wake;
      watches.clear();
      if (runner.Ended()) {
        counted_out[index] = 1;
        --running;
      } else {
        runner.Watches(watches);
      }
      loop.Update(index, watches);
    }
    to_step.clear();
    if (running == 0) return;
    // Checked after the steps, so a runner that finishes in this round keeps its own result.
    if (give_up && now >= *give_up) {
      stop_all(RunResult::End::kTimedOut,
               "time-out: no image within " + std::to_string(options.timeout->count()) + " ms");
      return;
    }

    std::optional<Nanos> wake = give_up;
    if (!timers.empty() && (!wake || timers.top().first < *wake)) wake = timers.top().first;
    std::optional<Nanos> wait;
    // The clock is read again because the steps took time: a wake at 100 ms with the clock now at
    // 40 leaves 60.
    if (wake) wait = *wake - MonotonicNow();
    if (options.stop_requested && (!wait || *wait > kStopPoll)) wait = kStopPoll;
    ready.clear();
    if (!loop.Wait(wait, ready)) {
      stop_all(RunResult::End::kLineFailed, "the wait for the lines failed");
      return;
    }
    if (options.stop_requested && options.stop_requested()) {
      stop_all(RunResult::End::kStopped, "stopped");
      return;
    }
    // Each runner gets what was found on its handles at once.
    std::stable_sort(ready.begin(), ready.end(),
                     [](const EventLoop::Ready& a, const EventLoop::Ready& b) { return a.owner < b.owner; });
    const Nanos found = MonotonicNow();
    for (std::size_t first = 0; first < ready.size();) {
      const std::size_t owner = ready[first].owner;
      std::size_t last = first;
      watches.clear();
      while (last < ready.size() && ready[last].owner == owner) watches.push_back(ready[last++].watch);
      first = last;
      // The stop owner sorts last, so runners ready in the same wait are told of it before they
      // are stopped.
      if (owner == stop_owner) {
        stop_all(RunResult::End::kStopped, "stopped");
        return;
      }
      if (owner >= count || counted_out[owner]) continue;
      runners[owner]->OnReady(watches, found);
      if (!marked[owner]) {
        marked[owner] = 1;
        to_step.push_back(owner);
      }
    }
  }
}

}  // namespace gpsupload::sim
