#pragma once

// Navigation failures of a frame.
#include "winrt/Windows.UI.Xaml.Controls.h"
