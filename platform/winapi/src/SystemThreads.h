// The system threads under CreateThread. A system thread whose job has ended
// waits a while for the next one, polling at first, so starting a thread
// costs neither the creation and end of a system thread nor, soon after
// another thread ended, a wake-up.
#pragma once

#include <functional>

namespace winapi {

// Runs `job` on an idle system thread, or on a new one; throws
// std::system_error when none can be started.
void RunOnSystemThread(std::function<void()> job);

}  // namespace winapi
