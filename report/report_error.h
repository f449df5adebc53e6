// Every error and notice of the program, shown as a modal message box.
#pragma once

// The box's icon. Another value is handed on to the box as its style.
enum class ReportLevel : int { Plain = 0, Warning = 1, Error = 2, Info = 3 };

inline constexpr int REPORT_BUFFER_SIZE = 1024;
inline constexpr const char* REPORT_CAPTION = "Plaudo";  // every box's caption

// Shows message, its %s replaced by the explanation of the calling thread's
// last socket error, in a box captioned "Plaudo" owned by the main window.
// Returns when the user has closed it.
void ReportError(const char* message, ReportLevel level);
// Shows text as it is, with no explanation put in, in the same box.
void ReportText(const char* text, ReportLevel level);

// The explanation of a socket error code, or null when the code has none.
const char* SocketErrorText(int code);

// The text ReportError shows for a message and an error code, and the box
// style for a level.
void FormatReport(const char* message, int code, char* out, int outSize);
unsigned ReportStyle(ReportLevel level);

// One line for a report that came count more times within a minute after
// it was shown: its text with each run of line breaks one blank, and how
// often it came again.
void FormatRepeats(const char* message, int code, int count, char* out, int outSize);
