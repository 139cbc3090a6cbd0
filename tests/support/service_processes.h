#pragma once

// The companion's service programs that the tests start on demand, found by the home that they serve.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/wait.h"

namespace service_processes {

// The running SXAppService programs beside this test program whose SPECTRANE_HOME is home.
std::vector<pid_t> Serving(const std::string& home);

// Waits until the process has ended, at most `within`; true when it has (or was gone already). The kernel
// wakes the wait when the process ends.
bool Ended(pid_t pid, std::chrono::milliseconds within = test_wait::kBound);

} // namespace service_processes
