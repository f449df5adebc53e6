// Seams for tests. Not used by the program itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/types.h"
#include "platform/window.h"

namespace plat::test {

// A message box as it was asked for: owner, text and caption as the
// program's 8-bit texts, style.
struct MessageBoxCall {
    HWND owner;
    std::string text;
    std::string caption;
    UINT style;
    bool fromUiThread;
};

// While a recorder is set, MessageBoxA hands every box to it (on the calling
// thread) instead of showing it, and returns what it returns (IDOK by
// default). Pass an empty function to show real boxes again.
void SetMessageBoxRecorder(std::function<int(const MessageBoxCall&)> recorder);

// Called for every MoveWindow, before the control moves.
void SetMoveWindowObserver(std::function<void(HWND, int x, int y, int w, int h)> observer);

// Makes the next WSAStartup fail with the given code.
void FailNextWSAStartup(int code);

// While set, host lookups (gethostbyname, WSAAsyncGetHostByName) ask this
// function instead of the system's resolver, on the thread of the lookup:
// it returns 0 and puts the IPv4 address (network order) into *address, or
// returns the WinSock error code of the failure. It may block. Dotted
// addresses are not looked up. Pass an empty function to use the resolver
// again.
void SetHostLookup(std::function<int(const std::string& name, std::uint32_t* address)> lookup);

// Serves the UI thread's events and the posted messages for about ms
// milliseconds or until done() is true, as the program's main loop would:
// messages go through the accelerator table (when given) and are
// dispatched. Returns done() at the end. A quit message ends the wait too;
// it sets *quitCode when quitCode is not null.
bool PumpMessages(int ms, const std::function<bool()>& done = {}, HACCEL accelerators = nullptr,
                  HWND acceleratorWindow = nullptr, int* quitCode = nullptr);

}  // namespace plat::test
