// The chat program's side of the relay's reports: each failure of the relay
// is a message box on the hosting machine. Neither the notices the relay
// sends (the program's own client sees them in its log) nor the address it
// listens on are shown here.
#include "report/report_error.h"
#include "server/relay_events.h"

void ReportRelayError(const char* message) { ReportError(message, Error); }

void NoteRelayNotice(const char*) {}

void NoteRelayListening(const plat::sockaddr_in&) {}
