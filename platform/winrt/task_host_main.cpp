// The program that runs the app's background service when a client connects to it; the runtime starts it
// and it ends by itself once its clients have gone.
#include "platform/winrt/task_host.h"

int main(int argc, char** argv) {
    return platform::winrt::RunBackgroundTaskHost(argc, argv);
}
