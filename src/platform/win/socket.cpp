/*
 * socket.cpp -- starting Winsock, and creating, configuring and closing
 * datagram sockets. Every failure leaves errno set from WSAGetLastError.
 */
#include "../platform.h"

#include <cerrno>
#include <cstring>
#include <mswsock.h>
#include <windows.h>

#ifndef SIO_UDP_CONNRESET
#  define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

int
UdpNetworkInit()
{
    /* Called once, under the start-up lock; Winsock counts its start-ups. */
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        return -1;
    }
    if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != 2) {
        WSACleanup();
        return -1;
    }
    return 0;
}

UdpSocket
UdpSocketCreate(int family)
{
    /* Not inheritable from its creation, so no process started by another
     * thread can inherit the handle in between. */
    SOCKET sock = WSASocketW(family, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                             WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (sock == INVALID_SOCKET) {
        UdpWsaFailed();
        return INVALID_SOCKET;
    }
    /*
     * A datagram sent to a port where nobody listens makes Windows fail
     * the socket's next receive with WSAECONNRESET. Like POSIX systems'
     * unconnected sockets, these sockets do not report it; where the
     * system lacks the switch, the receive skips the report.
     */
    BOOL report = FALSE;
    DWORD returned = 0;
    WSAIoctl(sock, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned,
             nullptr, nullptr);
    return sock;
}

int
UdpSocketSetNonBlocking(UdpSocket sock)
{
    u_long on = 1;
    return ioctlsocket(sock, FIONBIO, &on) != 0 ? UdpWsaFailed() : 0;
}

int
UdpSocketClose(UdpSocket sock)
{
    return closesocket(sock) != 0 ? UdpWsaFailed() : 0;
}

int
UdpSocketShutdown(UdpSocket sock, int how)
{
    struct sockaddr_storage peer;
    int length = sizeof peer;
    if (getpeername(sock, reinterpret_cast<struct sockaddr *>(&peer), &length) != 0) {
        return UdpWsaFailed();    /* WSAENOTCONN, as shutdown itself would answer */
    }
    return shutdown(sock, how) != 0 ? UdpWsaFailed() : 0;
}

int
UdpSocketReceive(UdpSocket sock, UdpRecvSlot *slots, int count)
{
    int n = 0;
    while (n < count) {
        UdpRecvSlot &slot = slots[n];
        int fromLength = (int) slot.fromCapacity;
        int got = recvfrom(sock, static_cast<char *>(slot.data), (int) slot.capacity, 0,
                           static_cast<struct sockaddr *>(slot.from), &fromLength);
        if (got < 0) {
            int code = WSAGetLastError();
            if (code == WSAEMSGSIZE) {
                got = (int) slot.capacity;    /* cut to the buffer, as POSIX does */
            } else if (code == WSAECONNRESET || code == WSAENETRESET) {
                continue;                     /* an ICMP report, not a datagram */
            } else if (n > 0) {
                break;
            } else {
                return UdpWsaFailed();
            }
        }
        slot.length = (std::size_t) got;
        slot.fromLength = (unsigned int) fromLength;
        n++;
    }
    return n;
}

int
UdpSocketBind(UdpSocket sock, const struct sockaddr *addr, socklen_t length)
{
    return bind(sock, addr, length) != 0 ? UdpWsaFailed() : 0;
}

int
UdpSocketName(UdpSocket sock, struct sockaddr *addr, socklen_t *length)
{
    return getsockname(sock, addr, length) != 0 ? UdpWsaFailed() : 0;
}

int
UdpSocketSetOption(UdpSocket sock, int level, int option, const void *value,
                   socklen_t length)
{
    return setsockopt(sock, level, option, static_cast<const char *>(value), length) != 0
        ? UdpWsaFailed() : 0;
}

int
UdpSocketGetOption(UdpSocket sock, int level, int option, void *value, socklen_t *length)
{
    return getsockopt(sock, level, option, static_cast<char *>(value), length) != 0
        ? UdpWsaFailed() : 0;
}

int
UdpSocketSendTo(UdpSocket sock, const void *data, std::size_t length,
                const struct sockaddr *to, socklen_t toLength)
{
    int sent = sendto(sock, static_cast<const char *>(data), (int) length, 0, to, toLength);
    return sent == SOCKET_ERROR ? UdpWsaFailed() : sent;
}

int
UdpSocketMembership(UdpSocket sock, int family, const struct sockaddr_storage *group,
                    int ifIndex, bool join)
{
    if (family == AF_INET) {
        /* Windows takes an interface index in place of the interface's
         * address when it is given as 0.0.0.index. */
        struct ip_mreq request;
        std::memset(&request, 0, sizeof request);
        request.imr_multiaddr = reinterpret_cast<const sockaddr_in *>(group)->sin_addr;
        request.imr_interface.s_addr = htonl((u_long) ifIndex);
        return UdpSocketSetOption(sock, IPPROTO_IP,
                                  join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP,
                                  &request, sizeof request);
    }
    struct ipv6_mreq request;
    std::memset(&request, 0, sizeof request);
    request.ipv6mr_multiaddr = reinterpret_cast<const sockaddr_in6 *>(group)->sin6_addr;
    request.ipv6mr_interface = (ULONG) ifIndex;
    return UdpSocketSetOption(sock, IPPROTO_IPV6,
                              join ? IPV6_ADD_MEMBERSHIP : IPV6_DROP_MEMBERSHIP,
                              &request, sizeof request);
}
