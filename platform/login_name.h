// The login name of the user running the program.
#pragma once

#include "platform/types.h"

#ifdef _WIN32

namespace plat {
using ::GetUserNameA;
}  // namespace plat

#else

namespace plat {

// size: in, the buffer's size; out, the characters written plus the NUL.
// FALSE when the name is unknown (the buffer then holds an empty text) or
// does not fit.
BOOL GetUserNameA(LPSTR buffer, DWORD* size);

}  // namespace plat

#endif
