/*
 * netdb.cpp -- look-ups in the services and protocol databases, and the
 * resolver's error texts. Winsock keeps the answers of getservbyname and
 * getprotobynumber per thread, so the plain calls are safe here.
 */
#include "../platform.h"

#include <cstdio>

int
UdpServicePort(const char *name, const char *proto, unsigned short *portNet)
{
    struct servent *found = getservbyname(name, proto);
    if (found == nullptr) {
        return -1;
    }
    *portNet = (unsigned short) found->s_port;
    return 0;
}

int
UdpProtocolName(int protocol, char *name, std::size_t size)
{
    struct protoent *found = getprotobynumber(protocol);
    if (found == nullptr || found->p_name == nullptr) {
        return -1;
    }
    std::snprintf(name, size, "%s", found->p_name);
    return 0;
}

void
UdpResolverErrorText(int code, char *buf, std::size_t size)
{
    /* The resolver's codes are Winsock error codes (EAI_NONAME is
     * WSAHOST_NOT_FOUND): the system has their texts. */
    UdpErrorText(code, buf, size);
}
