/*
 * socket.cpp -- creating, configuring and closing datagram sockets.
 */
#include "platform.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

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
