/*
 * text.cpp -- UdpAddressText: the host text and port -peer reports for a
 * sender's address.
 */
#include "address.h"

#include <cstdio>

namespace {

/* Dotted decimal without the formatter's machinery: -peer is read for
 * every datagram a server answers. */
void
UdpDottedText(const struct in_addr *addr, char *host)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&addr->s_addr);
    char *p = host;
    for (int i = 0; i < 4; i++) {
        unsigned int b = bytes[i];
        if (b >= 100) {
            *p++ = (char) ('0' + b / 100);
        }
        if (b >= 10) {
            *p++ = (char) ('0' + b / 10 % 10);
        }
        *p++ = (char) ('0' + b % 10);
        *p++ = '.';
    }
    p[-1] = '\0';
}

} // namespace

int
UdpAddressText(const UdpAddress *addr, char *host, int *portPtr) noexcept
{
    if (addr->sa.sa_family == AF_INET) {
        UdpDottedText(&addr->in4.sin_addr, host);
        *portPtr = ntohs(addr->in4.sin_port);
        return 1;
    }
    if (addr->sa.sa_family == AF_INET6) {
        char text[INET6_ADDRSTRLEN];
        if (inet_ntop(AF_INET6, &addr->in6.sin6_addr, text, sizeof text) == nullptr) {
            return 0;
        }
        if (addr->in6.sin6_scope_id != 0) {
            std::snprintf(host, UDP_TEXT_SIZE, "[%s%%%u]", text,
                          (unsigned) addr->in6.sin6_scope_id);
        } else {
            std::snprintf(host, UDP_TEXT_SIZE, "[%s]", text);
        }
        *portPtr = ntohs(addr->in6.sin6_port);
        return 1;
    }
    return 0;
}
