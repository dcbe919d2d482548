/*
 * output.cpp -- the output operation of the udp channel type: every block
 * the channel layer hands over leaves as one datagram to -remote.
 */
#include "channel.h"

#include <cerrno>
#include <cstring>

#include "../address/address.h"

/*
 *----------------------------------------------------------------------
 *
 * UdpChanOutput --
 *
 *	Sends buf as one datagram to the destination held in the record.
 *	The destination is resolved afresh for every block, so a change of
 *	-remote applies to the next write.
 *
 * Results:
 *	The count sendto reports, or -1 with *errorCodePtr set: EOVERFLOW
 *	for a block above 65535 bytes, EHOSTUNREACH when the destination
 *	host cannot be resolved, otherwise sendto's errno. 0 for an empty
 *	block.
 *
 * Side effects:
 *	One datagram sent; a host name costs one lookup per datagram. An
 *	empty block sends nothing: a script cannot write one (an empty puts
 *	hands none over), so the one Tcl hands over at the flush after an
 *	fcopy is no datagram a script meant.
 *
 *----------------------------------------------------------------------
 */
int
UdpChanOutput(void *instanceData, const char *buf, int toWrite,
              int *errorCodePtr) noexcept
{
    auto *info = static_cast<UdpSockInfo *>(instanceData);
    *errorCodePtr = 0;

    if (toWrite == 0) {
        return 0;
    }
    if (toWrite > UDP_MAX_DATAGRAM) {
        *errorCodePtr = EOVERFLOW;
        return -1;
    }

    sockaddr_storage addr;
    if (UdpResolveHost(info->family, info->remoteHost, &addr) != 0) {
        /* The resolver leaves no errno; this one makes the write fail
         * at once rather than be retried. */
        *errorCodePtr = EHOSTUNREACH;
        return -1;
    }

    socklen_t length;
    if (info->family == AF_INET6) {
        reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_port = info->remotePort;
        length = sizeof(sockaddr_in6);
    } else {
        reinterpret_cast<sockaddr_in *>(&addr)->sin_port = info->remotePort;
        length = sizeof(sockaddr_in);
    }

    int sent = UdpSocketSendTo(info->sock, buf, static_cast<std::size_t>(toWrite),
                               reinterpret_cast<sockaddr *>(&addr), length);
    if (sent < 0) {
        *errorCodePtr = errno;
        return -1;
    }
    return sent;
}
