#pragma once

#include <chrono>
#include <functional>

#include "cli/interrupts.h"

// The main thread's part while uploads run: it waits until they are over or
// an interrupt comes. An interrupt ends them through `stop` (each sends its
// end frame) and the wait goes on until they are over; interrupts that come
// meanwhile stay waiting. `wait_idle` waits at most its time-out for the
// uploads to be over and says whether they are. True when interrupted.
bool AwaitUploads(Interrupts& interrupts, const std::function<bool(std::chrono::milliseconds)>& wait_idle,
                  const std::function<void()>& stop);
