// Shared inside the Win32 backend only: the program never includes this.
#pragma once

namespace plat::win32 {

// Leads the executable's imports of the host lookups to the tests' name
// server (test::SetHostLookup). Done once, when the test process starts,
// before any code can have taken the system's addresses.
void RedirectHostLookups();

}  // namespace plat::win32
