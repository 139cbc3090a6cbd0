#pragma once

// The described machine's app model: which package a test process speaks for, services hosted inside the
// test process, the runtime objects alive, and failures of the app's storage.
#include <string>

namespace platform::machine {

// The package family that this process runs as (its settings, folders and services). A process started
// from a package's folder finds its package by itself; a test names it here.
void RunAsPackage(std::string const& familyName);

// Packages that the described machine has installed besides those beside the layer: the package folders
// (each named by its family) under `folder`. Tests install packages broken on purpose this way.
void InstallPackages(std::string const& folder);
void UninstallPackages();

// When on, opening a connection to a service that is not running serves it from a thread of this process
// (same socket, same protocol) instead of starting the service's own program, so that a test can move the
// clock and inject failures on the service side.
void HostServicesInProcess(bool on);
// Stops the in-process services: their connections close and their tasks are cancelled.
void StopInProcessServices();

// The runtime objects that the layer has handed out through the binary interface (connections, operations,
// replies, maps and values) and that are still alive: none once a library that used them let them all go.
int RuntimeObjects();

// The next writes of the app's settings or files fail as on a full disk: the first `after` writes succeed,
// then `count` writes fail.
void FailStorageWrites(int after, int count = 1);

} // namespace platform::machine
