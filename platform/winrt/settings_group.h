#pragma once

// The changes to the app's settings that one app-service request makes reach the file together: from the first
// change to the end of the group they are held in memory (the group's own thread reads them, other threads of the
// process wait for the group to end), and the end writes them in one replacement of the file, so that a crash or
// a full disk leaves all of them or none.
namespace platform::winrt {

class SettingsGroup {
public:
    // Opens a group on the calling thread, unless one is open there already.
    SettingsGroup();
    // Ends the group that this object opened, as FinishSettingsGroup does.
    ~SettingsGroup();
    SettingsGroup(SettingsGroup const&) = delete;
    SettingsGroup& operator=(SettingsGroup const&) = delete;

private:
    bool m_opened = false;
};

// Ends the calling thread's group: writes the changes it holds in one replacement. False when that failed, and
// then none of them is kept; true also when no group is open or it holds nothing.
bool FinishSettingsGroup();

} // namespace platform::winrt
