/*
 * membership.cpp -- joining and leaving a multicast group, for every
 * system: the IPv6 request is the same everywhere, the IPv4 one is each
 * system's own (UdpSocketMembership4 in its socket.cpp).
 */
#include "platform.h"

#include <cstring>

int
UdpSocketMembership(UdpSocket sock, int family, const struct sockaddr_storage *group,
                    int ifIndex, bool join)
{
    if (family == AF_INET) {
        return UdpSocketMembership4(sock, reinterpret_cast<const sockaddr_in *>(group),
                                    ifIndex, join);
    }
    struct ipv6_mreq request;
    std::memset(&request, 0, sizeof request);
    request.ipv6mr_multiaddr = reinterpret_cast<const sockaddr_in6 *>(group)->sin6_addr;
    request.ipv6mr_interface = static_cast<unsigned int>(ifIndex);
    return UdpSocketSetOption(sock, IPPROTO_IPV6,
                              join ? IPV6_ADD_MEMBERSHIP : IPV6_DROP_MEMBERSHIP,
                              &request, sizeof request);
}
