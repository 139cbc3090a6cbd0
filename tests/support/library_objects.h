#pragma once

// The objects of the library under test that are alive: every COM and runtime object made through the
// module's implementation templates counts itself in the module until its last reference goes.
#include <gtest/gtest.h>

#include <wrl/implements.h>
#include <wrl/module.h>

#include "tests/support/wait.h"

namespace test_wait {

inline unsigned long LibraryObjects() {
    return Microsoft::WRL::Module<Microsoft::WRL::InProc>::GetModule().GetObjectCount();
}

// Waits until no more than `left` objects are alive: tasks of the library (a light-sensor read, a reply on its
// way) may hold an object for a moment after the test let its last reference go. Nothing signals a release.
inline ::testing::AssertionResult LibraryObjectsGone(unsigned long left = 0) {
    return WaitFor(
               "every object of the library is released", [left] { return LibraryObjects() <= left; }, Yield)
           << " (" << LibraryObjects() << " alive)";
}

} // namespace test_wait
