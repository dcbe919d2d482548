/*
 * sendfault.cpp -- a test fixture preloaded into a child interpreter: the
 * first sendto of UDP_TEST_EAGAIN_SIZE bytes fails with EAGAIN, as a send
 * does when the socket's send buffer is full (loopback never fills it).
 */
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace {

using SendtoFn = ssize_t (*)(int, const void *, size_t, int, const struct sockaddr *, socklen_t);

bool fired = false;

} // namespace

extern "C" __attribute__((visibility("default"))) ssize_t
sendto(int fd, const void *buf, size_t len, int flags, const struct sockaddr *to,
       socklen_t toLen)
{
    static SendtoFn real = reinterpret_cast<SendtoFn>(dlsym(RTLD_NEXT, "sendto"));
    const char *size = std::getenv("UDP_TEST_EAGAIN_SIZE");
    if (!fired && size != nullptr && len == std::strtoul(size, nullptr, 10)) {
        fired = true;
        errno = EAGAIN;
        return -1;
    }
    return real(fd, buf, len, flags, to, toLen);
}
