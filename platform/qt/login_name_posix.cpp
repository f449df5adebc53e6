// The login name on POSIX, from the user database, in Windows-1252.
#include "platform/login_name.h"
#include "platform/qt/backend.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace plat {

BOOL GetUserNameA(LPSTR buffer, DWORD* size) {
    if (!size) return FALSE;
    // The name of the real user, from the user database; else what the
    // login records or the environment say.
    QByteArray name;
    {
        long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> scratch(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
        passwd entry{};
        passwd* found = nullptr;
        int rc;
        while ((rc = ::getpwuid_r(::getuid(), &entry, scratch.data(), scratch.size(), &found)) == ERANGE &&
               scratch.size() < (1u << 20))
            scratch.resize(scratch.size() * 2);
        if (rc == 0 && found && found->pw_name) name = found->pw_name;
    }
    if (name.isEmpty()) {
        char login[256];
        if (::getlogin_r(login, sizeof login) == 0) name = login;
    }
    if (name.isEmpty()) {
        if (const char* user = std::getenv("USER")) name = user;
    }
    QByteArray text = qt::ToCp1252(QString::fromLocal8Bit(name));
    bool fits = !text.isEmpty() && text.size() <= 255 && static_cast<DWORD>(text.size()) < *size && buffer;
    if (!fits) {
        if (buffer && *size > 0) buffer[0] = '\0';
        if (!text.isEmpty() && text.size() <= 255) *size = static_cast<DWORD>(text.size() + 1);
        return FALSE;
    }
    std::memcpy(buffer, text.constData(), static_cast<size_t>(text.size()));
    buffer[text.size()] = '\0';
    *size = static_cast<DWORD>(text.size() + 1);
    return TRUE;
}

}  // namespace plat
