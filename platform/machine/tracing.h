#pragma once

// Event tracing on the described machine: one tracing session that a test or the player points at a
// provider, and the events that reached it.
#include <cstdint>
#include <string>
#include <vector>

#include <guiddef.h>

namespace platform::machine {

// Enables the provider for the session at a level (0: every level) with match-any and match-all keywords
// (a match-any of 0 takes every keyword). Each registration of the provider has its enable callback called,
// on a thread of the tracing service, before this returns; a provider registered later is called back while
// it registers.
void EnableTraceProvider(const GUID& provider, uint8_t level, uint64_t matchAnyKeyword, uint64_t matchAllKeyword = 0);
// Calls the callbacks with the disable code; later events of the provider are not kept.
void DisableTraceProvider(const GUID& provider);

struct TraceEvent {
    GUID provider;
    uint8_t level;
    uint64_t keyword;
    std::string text; // the string event, wide text as UTF-8
};

// The events that reached the session since the last call, oldest first.
std::vector<TraceEvent> TakeTraceEvents();

// Registrations of the provider that are open now.
int TraceRegistrations(const GUID& provider);

} // namespace platform::machine
