// Filling the main window from the stored settings, and the exit save.
#pragma once

void ApplyStoredSettings();
void SaveSettings();
