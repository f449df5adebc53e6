// The program exactly as it starts, with a probe at the first size
// notification of its main window: that notification lays the window out,
// and the first control it moves marks the moment (see startup_probe.h).
#include "platform/testing.h"
#include "startup_probe.h"

// The program's own process entry, under another name.
#define main PlaudoProcessMain
#include "platform/qt/process_main.cpp"
#undef main

int main(int argc, char** argv) {
    plat::test::SetMoveWindowObserver([](plat::HWND, int, int, int, int) { ReportStartup(); });
    return PlaudoProcessMain(argc, argv);
}
