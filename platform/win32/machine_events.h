#pragma once

// The layer's side of machine::MachineEvents (layer-internal).
namespace platform::win32 {

// Counts one event and wakes every test that waits for the next one. Takes a lock of its own that nothing is
// taken under, so it may be called with any of the layer's locks held.
void NoteMachineEvent();

} // namespace platform::win32
