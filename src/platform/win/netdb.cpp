/*
 * netdb.cpp -- the resolver through its wide calls (Tcl's names are UTF-8;
 * the plain calls take the ANSI code page), look-ups in the services and
 * protocol databases, and the resolver's error texts. Winsock keeps the answers of getservbyname and
 * getprotobynumber per thread, so the plain calls are safe here.
 */
#include "../platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

namespace {

/* UTF-8 to UTF-16; false when the text is no valid UTF-8. */
bool
UdpWide(const char *text, std::wstring &wide)
{
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (n <= 0) {
        return false;
    }
    wide.resize((std::size_t) n);
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, &wide[0], n);
    return true;
}

/* UTF-16 to UTF-8 in a buffer; false when it does not fit. */
bool
UdpNarrow(const wchar_t *wide, char *buf, std::size_t size)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, buf, (int) size, nullptr, nullptr);
    return n > 0;
}

} // namespace

/*
 * The wide answers are copied into an addrinfo list of the plain layout, one
 * allocation per answer holding the record, its address and its name, so
 * the rooms above read the same fields on every system.
 */
int
UdpGetAddrInfo(const char *node, const char *service, const struct addrinfo *hints,
               struct addrinfo **answers)
{
    *answers = nullptr;
    std::wstring wideNode, wideService;
    if ((node != nullptr && !UdpWide(node, wideNode))
        || (service != nullptr && !UdpWide(service, wideService))) {
        return EAI_NONAME;
    }
    ADDRINFOW wideHints = {};
    if (hints != nullptr) {
        wideHints.ai_flags = hints->ai_flags;
        wideHints.ai_family = hints->ai_family;
        wideHints.ai_socktype = hints->ai_socktype;
        wideHints.ai_protocol = hints->ai_protocol;
    }
    ADDRINFOW *wideAnswers = nullptr;
    int code = GetAddrInfoW(node != nullptr ? wideNode.c_str() : nullptr,
                            service != nullptr ? wideService.c_str() : nullptr,
                            hints != nullptr ? &wideHints : nullptr, &wideAnswers);
    if (code != 0) {
        return code;
    }
    struct addrinfo **tail = answers;
    for (ADDRINFOW *w = wideAnswers; w != nullptr; w = w->ai_next) {
        char name[1025] = "";
        bool named = w->ai_canonname != nullptr && UdpNarrow(w->ai_canonname, name, sizeof name);
        std::size_t nameSize = named ? std::strlen(name) + 1 : 0;
        std::size_t size = sizeof(struct addrinfo) + w->ai_addrlen + nameSize;
        struct addrinfo *a = static_cast<struct addrinfo *>(std::calloc(1, size));
        if (a == nullptr) {
            FreeAddrInfoW(wideAnswers);
            UdpFreeAddrInfo(*answers);
            *answers = nullptr;
            return EAI_MEMORY;
        }
        a->ai_flags = w->ai_flags;
        a->ai_family = w->ai_family;
        a->ai_socktype = w->ai_socktype;
        a->ai_protocol = w->ai_protocol;
        a->ai_addrlen = w->ai_addrlen;
        char *rest = reinterpret_cast<char *>(a + 1);
        if (w->ai_addr != nullptr) {
            std::memcpy(rest, w->ai_addr, w->ai_addrlen);
            a->ai_addr = reinterpret_cast<struct sockaddr *>(rest);
        }
        if (named) {
            std::memcpy(rest + w->ai_addrlen, name, nameSize);
            a->ai_canonname = rest + w->ai_addrlen;
        }
        *tail = a;
        tail = &a->ai_next;
    }
    FreeAddrInfoW(wideAnswers);
    return 0;
}

void
UdpFreeAddrInfo(struct addrinfo *answers)
{
    while (answers != nullptr) {
        struct addrinfo *next = answers->ai_next;
        std::free(answers);
        answers = next;
    }
}

int
UdpGetNameInfo(const struct sockaddr *sa, int length, char *host, std::size_t hostSize,
               int flags)
{
    wchar_t wideHost[1025];
    int code = GetNameInfoW(sa, length, wideHost, 1025, nullptr, 0, flags);
    if (code != 0) {
        return code;
    }
    return UdpNarrow(wideHost, host, hostSize) ? 0 : EAI_MEMORY;
}
