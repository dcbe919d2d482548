/*
 * socket.cpp -- starting Winsock, and creating, configuring and closing
 * datagram sockets. Every failure leaves errno set from WSAGetLastError.
 * Start-up, creation, sends and receives pass the test-only fault switch
 * (fault.cpp) first.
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
    UdpFaultsRead();
    int code = UdpFaultCode(UDP_FAULT_STARTUP);
    if (code >= 0) {
        WSASetLastError(code);
        return UdpWsaFailed();
    }
    WSADATA data;
    code = WSAStartup(MAKEWORD(2, 2), &data);
    if (code != 0) {
        WSASetLastError(code);    /* WSAStartup answers its error, it does not set it */
        return UdpWsaFailed();
    }
    if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != 2) {
        WSACleanup();
        WSASetLastError(WSAVERNOTSUPPORTED);
        return UdpWsaFailed();
    }
    return 0;
}

UdpSocket
UdpSocketCreate(int family)
{
    /* Not inheritable from its creation, so no process started by another
     * thread can inherit the handle in between. */
    int code = UdpFaultCode(UDP_FAULT_SOCKET);
    if (code >= 0) {
        WSASetLastError(code);
        UdpWsaFailed();
        return INVALID_SOCKET;
    }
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
    /* Windows shuts a direction of a datagram socket, connected or not;
     * Wine hands the call to Linux, which shuts it too but answers
     * WSAENOTCONN for an unconnected one: a success as well. */
    if (shutdown(sock, how) != 0 && WSAGetLastError() != WSAENOTCONN) {
        return UdpWsaFailed();
    }
    return 0;
}

int
UdpSocketReceive(UdpSocket sock, UdpRecvSlot *slots, int count)
{
    int n = 0;
    while (n < count) {
        UdpRecvSlot &slot = slots[n];
        int fromLength = (int) slot.fromCapacity;
        int capacity = (int) slot.capacity;
        int code = UdpFaultCode(UDP_FAULT_RECVCUT);
        if (code >= 0 && code < capacity) {
            capacity = code;
        }
        code = UdpFaultCode(UDP_FAULT_RECV);
        int got = code >= 0 ? SOCKET_ERROR
            : recvfrom(sock, static_cast<char *>(slot.data), capacity, 0,
                       static_cast<struct sockaddr *>(slot.from), &fromLength);
        if (got < 0) {
            if (code >= 0) {
                WSASetLastError(code);
            }
            code = WSAGetLastError();
            if (code == WSAEMSGSIZE) {
                got = capacity;               /* cut to the buffer, as POSIX does */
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
    /*
     * Windows lets another socket bind a specific address (127.0.0.1, say)
     * on the port of a wildcard socket that did not ask to share it, and
     * take its unicast datagrams; Linux refuses that bind. A socket that
     * shares nothing (no SO_REUSEADDR) is made exclusive, as Linux's are.
     */
    BOOL reuse = FALSE;
    int reuseLength = sizeof reuse;
    if (getsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<char *>(&reuse),
                   &reuseLength) == 0 && !reuse) {
        BOOL on = TRUE;
        setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&on),
                   sizeof on);
    }
    return bind(sock, addr, length) != 0 ? UdpWsaFailed() : 0;
}

int
UdpSocketName(UdpSocket sock, struct sockaddr *addr, socklen_t *length)
{
    return getsockname(sock, addr, length) != 0 ? UdpWsaFailed() : 0;
}

namespace {

/* True for the hop limits, which Linux sets back to its default when given -1. */
bool
UdpIsHopLimit(int level, int option)
{
    return (level == IPPROTO_IP && (option == IP_TTL || option == IP_MULTICAST_TTL))
        || (level == IPPROTO_IPV6
            && (option == IPV6_UNICAST_HOPS || option == IPV6_MULTICAST_HOPS));
}

/* The system's default of a hop limit: what a fresh socket of the level's family reads. */
int
UdpDefaultHopLimit(int level, int option, int *value)
{
    /* Not inheritable, as every socket here: a process started meanwhile
     * must not keep it. */
    SOCKET fresh = WSASocketW(level == IPPROTO_IP ? AF_INET : AF_INET6, SOCK_DGRAM,
                              IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (fresh == INVALID_SOCKET) {
        return -1;
    }
    int length = sizeof *value;
    int rc = getsockopt(fresh, level, option, reinterpret_cast<char *>(value), &length);
    int code = WSAGetLastError();
    closesocket(fresh);
    WSASetLastError(code);
    return rc;
}

} // namespace

int
UdpSocketSetOption(UdpSocket sock, int level, int option, const void *value,
                   socklen_t length)
{
    /* Windows refuses -1 for a hop limit; Linux takes it for "the default
     * again". The default of a fresh socket gives both the same meaning. */
    int hops;
    if (length == sizeof hops && UdpIsHopLimit(level, option)
            && *static_cast<const int *>(value) == -1) {
        if (UdpDefaultHopLimit(level, option, &hops) != 0) {
            return UdpWsaFailed();
        }
        value = &hops;
    }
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
    int code = UdpFaultCode(UDP_FAULT_SEND, (long) length);
    if (code >= 0) {
        WSASetLastError(code);
        return UdpWsaFailed();
    }
    int sent = sendto(sock, static_cast<const char *>(data), (int) length, 0, to, toLength);
    return sent == SOCKET_ERROR ? UdpWsaFailed() : sent;
}

int
UdpSocketMembership4(UdpSocket sock, const struct sockaddr_in *group, int ifIndex, bool join)
{
    /* Windows takes an interface index in place of the interface's
     * address when it is given as 0.0.0.index. */
    struct ip_mreq request;
    std::memset(&request, 0, sizeof request);
    request.imr_multiaddr = group->sin_addr;
    request.imr_interface.s_addr = htonl((u_long) ifIndex);
    return UdpSocketSetOption(sock, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP,
                              &request, sizeof request);
}
