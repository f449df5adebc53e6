// The settings store: the named texts of setting_names.h under the
// program's key.
#pragma once

#include "settings/setting_names.h"

inline constexpr int SETTING_SIZE = 256;  // buffer size for ReadSetting

inline constexpr const char* SETTINGS_KEY = "Software\\PlaudoWin32";

// Fills buffer (SETTING_SIZE bytes) with the value's text; empty when it
// cannot be read. A value whose write failed in this run reads as written.
void ReadSetting(const char* name, char* buffer);
// A failed write is kept for the rest of the run; the first one of a run
// tells the user, once, that the settings cannot be saved.
void WriteSetting(const char* name, const char* text);

// Only the exact text "True" means on.
bool IsFlagOn(const char* text);
