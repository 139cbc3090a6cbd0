#pragma once

// The described machine's screen and keyboard for the app's pages: a test runs the app without a terminal,
// presses keys, lets the page's work run and reads what the terminal would show.
#include <chrono>
#include <string>
#include <vector>

namespace platform::machine::ui {

enum class Key { Up, Down, Left, Right, Enter, Quit };

// From now on the app runs without a terminal: starting it returns once it is activated, and the test drives
// it with the calls below. Command-line arguments as the app's program would get them.
void RunWithoutTerminal(std::vector<std::string> arguments = {});

// Runs the page's pending work, its due timers and the completions it waits for, until nothing is left; false
// when work is still outstanding after the bound.
bool RunUntilIdle(std::chrono::milliseconds bound = std::chrono::seconds(10));

void Press(Key key);

// How often the app tried to show a dialog while another was showing (the platform refuses that).
int RefusedDialogs();

// The lines that the terminal would show now.
std::vector<std::string> Screen();
std::string ScreenText();

// Ends the app as the quit key does (suspension included) and forgets its window and objects.
void Close();

} // namespace platform::machine::ui
