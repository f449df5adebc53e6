// Keeping the history: the message log as it stands, saved to a text file
// the user picks.
#pragma once

// "Verlauf speichern...": the system's save dialog, then the log written in
// the system's form for text. A file that cannot be written is reported;
// the log stays as it is.
void SaveHistory();
