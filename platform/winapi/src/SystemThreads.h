// The system threads under CreateThread. A system thread whose job has ended
// waits a while for the next one, so starting a thread mostly costs a
// wake-up instead of the creation and end of a system thread.
#pragma once

#include <functional>

namespace winapi {

// Runs `job` on an idle system thread, or on a new one; throws
// std::system_error when none can be started.
void RunOnSystemThread(std::function<void()> job);

}  // namespace winapi
