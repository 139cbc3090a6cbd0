#pragma once

// The program that hosts an app's background service: it listens on the service's socket, activates the
// service's class once for each client through the package's activation factory, runs it as a background
// task on that client's connection, and ends soon after the last client has gone.
namespace platform::winrt {

// The host program's whole life. Arguments: --family F --service S [--ready-fd N]; it writes one byte 'R'
// to the ready descriptor once it listens. Returns the process's exit status.
int RunBackgroundTaskHost(int argc, char** argv);

} // namespace platform::winrt
