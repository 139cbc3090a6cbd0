#pragma once

// The terminal that shows the app's window: raw keys in, the window's lines out, and the terminal as it was
// on every way out (a return, an exit, a signal, a failure that ends the app).
namespace platform::ui {

bool HaveTerminal();
// Runs the UI thread until the user quits; the app is suspended before it returns.
void RunTerminal();

} // namespace platform::ui
