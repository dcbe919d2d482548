/*
 * socket.cpp -- creating, configuring and closing datagram sockets.
 */
#include "../platform.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/uio.h>

#include <cstring>
#include <net/if.h>

int
UdpNetworkInit()
{
    return 0;    /* POSIX sockets need no start-up */
}

UdpSocket
UdpSocketCreate(int family)
{
    /* Close-on-exec is set atomically, so no child started by another
     * thread can inherit the descriptor in between. */
    return socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

int
UdpSocketSetNonBlocking(UdpSocket sock)
{
    int flags = fcntl(sock, F_GETFL, 0);
    if (flags < 0) {
        return -1;
    }
    return fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0 ? -1 : 0;
}

int
UdpSocketClose(UdpSocket sock)
{
    /* On Linux the descriptor is released even when close reports EINTR,
     * so it must not be closed a second time. */
    return close(sock);
}

int
UdpSocketShutdown(UdpSocket sock, int how)
{
    /* The direction is shut even when the answer is ENOTCONN. */
    if (shutdown(sock, how) != 0 && errno != ENOTCONN) {
        return -1;
    }
    return 0;
}

int
UdpSocketReceive(UdpSocket sock, UdpRecvSlot *slots, int count)
{
    constexpr int UDP_RECV_MAX = 64;
    struct mmsghdr msgs[UDP_RECV_MAX];
    struct iovec iov[UDP_RECV_MAX];
    if (count > UDP_RECV_MAX) {
        count = UDP_RECV_MAX;
    }
    for (int i = 0; i < count; i++) {
        iov[i].iov_base = slots[i].data;
        iov[i].iov_len = slots[i].capacity;
        msgs[i].msg_hdr = {};
        msgs[i].msg_hdr.msg_name = slots[i].from;
        msgs[i].msg_hdr.msg_namelen = slots[i].fromCapacity;
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
        msgs[i].msg_len = 0;
    }
    /* One call takes what is queued; it stops at the first would-block. */
    int n = recvmmsg(sock, msgs, (unsigned int) count, MSG_DONTWAIT, nullptr);
    for (int i = 0; i < n; i++) {
        slots[i].length = msgs[i].msg_len;
        slots[i].fromLength = msgs[i].msg_hdr.msg_namelen;
    }
    return n;
}

int
UdpSocketBind(UdpSocket sock, const struct sockaddr *addr, socklen_t length)
{
    return bind(sock, addr, length);
}

int
UdpSocketName(UdpSocket sock, struct sockaddr *addr, socklen_t *length)
{
    return getsockname(sock, addr, length);
}

int
UdpSocketSetOption(UdpSocket sock, int level, int option, const void *value,
                   socklen_t length)
{
    return setsockopt(sock, level, option, value, length);
}

int
UdpSocketGetOption(UdpSocket sock, int level, int option, void *value, socklen_t *length)
{
    return getsockopt(sock, level, option, value, length);
}

int
UdpSocketSendTo(UdpSocket sock, const void *data, std::size_t length,
                const struct sockaddr *to, socklen_t toLength)
{
    return (int) sendto(sock, data, length, 0, to, toLength);
}

int
UdpSocketMembership4(UdpSocket sock, const struct sockaddr_in *group, int ifIndex, bool join)
{
    /* ip_mreqn names the interface by index, as IPv6 does. */
    struct ip_mreqn request;
    std::memset(&request, 0, sizeof request);
    request.imr_multiaddr = group->sin_addr;
    request.imr_address.s_addr = htonl(INADDR_ANY);
    request.imr_ifindex = ifIndex;
    return setsockopt(sock, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP,
                      &request, sizeof request);
}
