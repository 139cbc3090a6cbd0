#pragma once

// Launch and activation arguments of the app.
#include "winrt/Windows.UI.Xaml.h"
