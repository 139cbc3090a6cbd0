#pragma once

// A critical section's lifetime, and holding one for a scope.
#include <windows.h>

// Makes the section when constructed and deletes it when destroyed. An owner declares it right after the
// section and before the members that may take the section, so that it ends after them.
class CriticalSectionLifetime {
public:
    explicit CriticalSectionLifetime(CRITICAL_SECTION& section) : m_section(section) {
        InitializeCriticalSectionEx(&m_section, 0, 0);
    }
    ~CriticalSectionLifetime() { DeleteCriticalSection(&m_section); }
    CriticalSectionLifetime(const CriticalSectionLifetime&) = delete;
    CriticalSectionLifetime& operator=(const CriticalSectionLifetime&) = delete;

private:
    CRITICAL_SECTION& m_section;
};

class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CRITICAL_SECTION& section) : m_section(section) { EnterCriticalSection(&m_section); }
    ~CriticalSectionLock() { LeaveCriticalSection(&m_section); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CRITICAL_SECTION& m_section;
};
