/*
 * lookup.cpp -- turning a destination or multicast group host into a
 * socket address of the socket's family.
 */
#include "address.h"

#include <cstring>

namespace {

/*
 * The length of the address for a family: the one thing copied out of a
 * resolver answer, so a longer answer can never overrun the storage.
 */
socklen_t
UdpAddressLength(int family)
{
    return family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

/* The first answer of the system resolver for one family, or -1. */
int
UdpLookupFirst(int family, const char *host, sockaddr_storage *addr)
{
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = family;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;

    addrinfo *answers = nullptr;
    if (UdpGetAddrInfo(host, nullptr, &hints, &answers) != 0 || answers == nullptr) {
        if (answers != nullptr) {
            UdpFreeAddrInfo(answers);
        }
        return -1;
    }
    socklen_t length = answers->ai_addrlen;
    if (length > UdpAddressLength(family)) {
        length = UdpAddressLength(family);
    }
    std::memcpy(addr, answers->ai_addr, length);
    UdpFreeAddrInfo(answers);
    return 0;
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * UdpResolveHost --
 *
 *	Resolves host for a socket of the given family. A host written in
 *	square brackets, as -peer reports IPv6 senders, is looked up by the
 *	text inside them (which may carry a %scope). On an IPv4 socket dotted
 *	text (inet_addr's forms, and 255.255.255.255, which it cannot tell
 *	from its error), and on an IPv6 socket an address without a scope, is
 *	converted without a lookup; anything else goes to the resolver, whose
 *	first answer is taken.
 *
 * Results:
 *	0 with *addr holding a sockaddr_in or sockaddr_in6 of the family
 *	with port 0 (flow information and scope from the answer), or -1 when
 *	nothing was found.
 *
 * Side effects:
 *	May block for a name lookup.
 *
 *----------------------------------------------------------------------
 */
int
UdpResolveHost(int family, const char *host, sockaddr_storage *addr) noexcept
{
    std::memset(addr, 0, sizeof *addr);

    Tcl_DString inner;
    Tcl_DStringInit(&inner);
    std::size_t length = std::strlen(host);
    if (length >= 2 && host[0] == '[' && host[length - 1] == ']') {
        host = Tcl_DStringAppend(&inner, host + 1, static_cast<Tcl_Size>(length - 2));
    }

    int result = 0;
    in_addr_t dotted = INADDR_NONE;
    if (family == AF_INET
        && inet_pton(AF_INET, host, &reinterpret_cast<sockaddr_in *>(addr)->sin_addr) == 1) {
        /* Four plain decimal parts, as -peer reports them: what inet_addr
         * would make of them, at a fraction of its cost. */
    } else if (host[0] == '\0') {
        /* No host: some resolvers (Windows') would answer the machine's own addresses. */
        result = -1;
    } else if (family == AF_INET && (dotted = inet_addr(host)) != INADDR_NONE) {
        reinterpret_cast<sockaddr_in *>(addr)->sin_addr.s_addr = dotted;
    } else if (family == AF_INET6
               && inet_pton(AF_INET6, host, &reinterpret_cast<sockaddr_in6 *>(addr)->sin6_addr) == 1) {
        /* A plain IPv6 address is what the resolver would answer for it:
         * no scope, no flow information. Replies to -peer take this path. */
    } else {
        result = UdpLookupFirst(family, host, addr);
    }
    Tcl_DStringFree(&inner);

    if (result == 0) {
        /* The answer's own port is dropped: the caller sets the port. */
        if (family == AF_INET6) {
            auto *sin6 = reinterpret_cast<sockaddr_in6 *>(addr);
            sin6->sin6_family = AF_INET6;
            sin6->sin6_port = 0;
        } else {
            auto *sin = reinterpret_cast<sockaddr_in *>(addr);
            sin->sin_family = AF_INET;
            sin->sin_port = 0;
        }
    }
    return result;
}
