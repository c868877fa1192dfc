#pragma once

#include <functional>

#include "serial/runtime/deadline.h"

class StopSignal;

// Runs `work` on a thread of its own and waits for it until the deadline or
// the stop, whichever comes first. Work that cannot be interrupted (a name
// lookup) is left behind then to end by itself, so it must own all it
// touches. Runs it here, to its end, when no thread can be started.
enum class TaskEnd { Done, TimedOut, Stopped };
TaskEnd RunLeavable(std::function<void()> work, const Deadline& deadline, const StopSignal* stop);
