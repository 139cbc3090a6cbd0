#pragma once

// Type names of pages.
#include "winrt/Windows.UI.Xaml.h"
