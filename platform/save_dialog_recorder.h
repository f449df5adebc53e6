// The save dialog's test seam, shared by every backend's GetSaveFileNameA:
// while a test has set a recorder (plat::test::SetSaveDialogRecorder), the
// recorder answers in place of the system's dialog.
#pragma once

#include <string>

#include "platform/files.h"

namespace plat::test {

// True when a recorder is set; path is then what it answered (empty for
// Cancel).
bool RecordedSaveDialog(const OPENFILENAMEA& dialog, std::string* path);

}  // namespace plat::test
