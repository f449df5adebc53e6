// Where the main window opens: its place and size at the end of the last
// run ("Fenster"), kept within the screens there are now; a copy started
// while another one runs opens a little further down and to the right.
#pragma once

// At start, before the window is first shown. A missing or unreadable
// "Fenster" is written with the place the window opens at.
void RestoreWindowPlace();
// At the orderly exit.
void SaveWindowPlace();
