#pragma once

// The companion's service programs that the tests start on demand, found by the home that they serve.
#include <sys/types.h>

#include <string>
#include <vector>

namespace service_processes {

// The running SXAppService programs beside this test program whose SPECTRANE_HOME is home.
std::vector<pid_t> Serving(const std::string& home);

} // namespace service_processes
