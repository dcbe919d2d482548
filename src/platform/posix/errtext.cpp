/*
 * errtext.cpp -- the calling thread's last error and its system text
 * ("unknown error N" where the system has none, as on Windows).
 */
#include "../platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

/* strerror_r comes in two shapes; overloads pick whichever libc gives. */
[[maybe_unused]] const char *
UdpPickText(int rc, const char *buf, int code, char *scratch, std::size_t size)
{
    if (rc != 0) {
        std::snprintf(scratch, size, "unknown error %d", code);
        return scratch;
    }
    return buf;
}

[[maybe_unused]] const char *
UdpPickText(const char *text, const char *, int, char *, std::size_t)
{
    return text;
}

} // namespace

int
UdpLastError()
{
    return errno;
}

void
UdpErrorText(int code, char *buf, std::size_t size)
{
    char scratch[256];
    scratch[0] = '\0';
    const char *text = UdpPickText(strerror_r(code, scratch, sizeof scratch),
                                   scratch, code, buf, size);
    if (text != buf) {
        std::snprintf(buf, size, "%s", text);
    }
}
