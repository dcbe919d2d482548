/*
 * netdb.cpp -- re-entrant look-ups in the services database.
 */
#include "platform.h"

#include <netdb.h>

int
UdpServicePort(const char *name, const char *proto, unsigned short *portNet)
{
    struct servent entry;
    struct servent *found = nullptr;
    char buf[1024];
    if (getservbyname_r(name, proto, &entry, buf, sizeof buf, &found) != 0
            || found == nullptr) {
        return -1;
    }
    *portNet = (unsigned short) found->s_port;
    return 0;
}
