// With PLAUDO_BENCH_NAGLE=1, requests for TCP_NODELAY made anywhere in the
// process are answered with success and not carried out, so that the
// relay can be measured with Nagle's algorithm on. Otherwise setsockopt is
// handed on unchanged.
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

extern "C" int setsockopt(int fd, int level, int name, const void* value, socklen_t length) {
    using Real = int (*)(int, int, int, const void*, socklen_t);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "setsockopt"));
    static const bool nagle = [] {
        const char* v = std::getenv("PLAUDO_BENCH_NAGLE");
        return v && std::strcmp(v, "1") == 0;
    }();
    if (nagle && level == IPPROTO_TCP && name == TCP_NODELAY) return 0;
    return real(fd, level, name, value, length);
}
