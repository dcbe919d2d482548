/*
 * netdb.cpp -- re-entrant look-ups in the services and protocol databases.
 */
#include "../platform.h"

#include <cerrno>
#include <cstdio>
#include <memory>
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

int
UdpProtocolName(int protocol, char *name, std::size_t size)
{
    /* One line of the database fits easily; a line with many aliases
     * makes the lookup ask for more with ERANGE. */
    constexpr std::size_t UDP_PROTO_BUFFER_MAX = 65536;
    char stackBuffer[1024];
    std::unique_ptr<char[]> heapBuffer;
    char *buffer = stackBuffer;
    std::size_t bufferSize = sizeof stackBuffer;

    for (;;) {
        struct protoent entry;
        struct protoent *found = nullptr;
        int code = getprotobynumber_r(protocol, &entry, buffer, bufferSize, &found);
        if (code == ERANGE && bufferSize < UDP_PROTO_BUFFER_MAX) {
            bufferSize *= 2;
            heapBuffer.reset(new (std::nothrow) char[bufferSize]);
            if (heapBuffer == nullptr) {
                return -1;
            }
            buffer = heapBuffer.get();
            continue;
        }
        if (code != 0 || found == nullptr) {
            return -1;
        }
        std::snprintf(name, size, "%s", found->p_name);
        return 0;
    }
}

void
UdpResolverErrorText(int code, char *buf, std::size_t size)
{
    /* glibc's gai_strerror hands back constant strings (translated, when a
     * locale is set, into storage that is never rewritten). */
    std::snprintf(buf, size, "%s", gai_strerror(code));
}

int
UdpGetAddrInfo(const char *node, const char *service, const struct addrinfo *hints,
               struct addrinfo **answers)
{
    return getaddrinfo(node, service, hints, answers);
}

void
UdpFreeAddrInfo(struct addrinfo *answers)
{
    freeaddrinfo(answers);
}

int
UdpGetNameInfo(const struct sockaddr *sa, int length, char *host, std::size_t hostSize,
               int flags)
{
    return getnameinfo(sa, (socklen_t) length, host, (socklen_t) hostSize, nullptr, 0, flags);
}
