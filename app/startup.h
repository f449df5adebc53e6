// The program's start from its stored settings, and the save at its
// orderly exit.
#pragma once

// Fills the main window from the stored settings (writing the default of
// every value that is missing), starts the relay thread when the settings
// ask for it and connects when they ask for that.
void StartWithStoredSettings();
// Stores the main window's server, port and ticks and the pop-up flag.
void SaveSettings();
