// Where a key of the registry lives, in the words its editor uses.
#include <cstdio>

#include "platform/registry.h"

namespace plat {

void DescribeKeyLocation(HKEY root, LPCSTR subKey, LPSTR buffer, DWORD size) {
    if (!buffer || size == 0) return;
    const char* rootName = root == HKEY_CURRENT_USER    ? "HKEY_CURRENT_USER\\"
                           : root == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE\\"
                                                        : "";
    std::snprintf(buffer, size, "%s%s", rootName, subKey ? subKey : "");
}

}  // namespace plat
