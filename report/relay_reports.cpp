// The chat program's side of the relay's reports: each failure of the relay
// is a message box on the hosting machine. The notices the relay sends are
// not shown here; the program's own client sees them in its log.
#include "report/report_error.h"
#include "server/relay_events.h"

void ReportRelayError(const char* message) { ReportError(message, Error); }

void NoteRelayNotice(const char*) {}
