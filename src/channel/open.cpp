/*
 * open.cpp -- the udp_open command: a bound, non-blocking socket and the
 * channel around it.
 */
#include "channel.h"

#include <cstdio>
#include <cstring>

#include "../address/address.h"
#include "../base/syserror.h"
#include "../events/events.h"

namespace {

/* The receive buffer asked of the system for every socket. */
constexpr int UDP_SOCKET_BUFFER = 4 << 20;

/* The keywords of udp_open; the index decides the meaning. */
enum UdpOpenKeyword { UDP_KW_IPV4, UDP_KW_IPV6, UDP_KW_REUSE, UDP_KW_COUNT };
const char *const udpOpenKeywords[] = {"ipv4", "ipv6", "reuse", nullptr};
static_assert(sizeof udpOpenKeywords / sizeof udpOpenKeywords[0] == UDP_KW_COUNT + 1,
              "one name per keyword");

constexpr const char *UDP_OPEN_USAGE = "?localport? ?ipv6? ?reuse?";

void
UdpSetResult(Tcl_Interp *interp, const char *text)
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text, -1));
}

/* Binds sock to the family's wildcard address on portNet. */
int
UdpBindWildcard(UdpSocket sock, int family, unsigned short portNet)
{
    if (family == AF_INET6) {
        struct sockaddr_in6 addr;
        std::memset(&addr, 0, sizeof addr);
        addr.sin6_family = AF_INET6;
        addr.sin6_port = portNet;
        addr.sin6_addr = in6addr_any;
        return UdpSocketBind(sock, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr);
    }
    struct sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = portNet;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    return UdpSocketBind(sock, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr);
}

/* The port the system assigned to a socket bound to port 0 (network order). */
unsigned short
UdpBoundPort(UdpSocket sock, int family)
{
    struct sockaddr_storage addr;
    socklen_t len = sizeof addr;
    std::memset(&addr, 0, sizeof addr);
    if (UdpSocketName(sock, reinterpret_cast<struct sockaddr *>(&addr), &len) != 0) {
        return 0;
    }
    if (family == AF_INET6) {
        return reinterpret_cast<struct sockaddr_in6 *>(&addr)->sin6_port;
    }
    return reinterpret_cast<struct sockaddr_in *>(&addr)->sin_port;
}

/* Creates a bound, non-blocking socket, or leaves a message and returns -1. */
UdpSocket
UdpCreateBoundSocket(Tcl_Interp *interp, int family, unsigned short portNet, bool reuse)
{
    UdpSocket sock = UdpSocketCreate(family);
    if (sock == UDP_INVALID_SOCKET) {
        /* Each system's words for the one step that made the socket. */
        Tcl_SetObjResult(interp, UdpSysErrorObj(UDP_SOCKET_CREATE_WORDS));
        return UDP_INVALID_SOCKET;
    }
    if (UdpSocketSetNonBlocking(sock) != 0) {
        Tcl_SetObjResult(interp, UdpSysErrorObj("open failed"));
        UdpSocketClose(sock);
        return UDP_INVALID_SOCKET;
    }
    /* The largest receive buffer the system grants (it cuts the request to
     * its limit, which an ordinary user cannot raise): what waits there
     * while the receiving threads are kept from running is not dropped. A
     * refusal leaves the system's default. */
    int buffer = UDP_SOCKET_BUFFER;
    UdpSocketSetOption(sock, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    if (reuse) {
        int on = 1;
        if (UdpSocketSetOption(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
            Tcl_SetObjResult(interp, UdpSysErrorObj("error setting socket option"));
            UdpSocketClose(sock);
            return UDP_INVALID_SOCKET;
        }
    }
    if (UdpBindWildcard(sock, family, portNet) != 0) {
        Tcl_SetObjResult(interp, UdpSysErrorObj("failed to bind socket to port"));
        UdpSocketClose(sock);
        return UDP_INVALID_SOCKET;
    }
    return sock;
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * UdpOpenObjCmd --
 *
 *	The udp_open command: udp_open ?localport? ?ipv6? ?reuse?
 *
 * Results:
 *	TCL_OK with the new channel's name, or TCL_ERROR with a message.
 *
 * Side effects:
 *	Opens a bound UDP socket, registers its channel in the interpreter
 *	with the calling thread as owner, and lists it for the watcher.
 *
 *----------------------------------------------------------------------
 */
int
UdpOpenObjCmd(void *, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) noexcept
{
    Tcl_ResetResult(interp);
    if (objc > 4) {
        Tcl_WrongNumArgs(interp, 1, objv, UDP_OPEN_USAGE);
        return TCL_ERROR;
    }

    int family = AF_INET;
    unsigned short portNet = 0;
    bool reuse = false;
    for (int i = 1; i < objc; i++) {
        int index;
        if (Tcl_GetIndexFromObjStruct(interp, objv[i], udpOpenKeywords, sizeof(char *),
                                      "option", TCL_EXACT, &index) == TCL_OK) {
            switch (index) {
            case UDP_KW_IPV4: family = AF_INET; break;
            case UDP_KW_IPV6: family = AF_INET6; break;
            case UDP_KW_REUSE: reuse = true; break;
            default: Tcl_Panic("udp_open: keyword index %d", index);
            }
            continue;
        }
        Tcl_ResetResult(interp);

        int port;
        if (Tcl_GetIntFromObj(nullptr, objv[i], &port) == TCL_OK) {
            if (port < 0) {
                UdpSetResult(interp, "couldn't open socket: port number too low");
                return TCL_ERROR;
            }
            if (port > 65535) {
                UdpSetResult(interp, "couldn't open socket: port number too high");
                return TCL_ERROR;
            }
        } else if (UdpParsePort(interp, Tcl_GetString(objv[i]), &port) != TCL_OK) {
            return TCL_ERROR;
        }
        portNet = htons((unsigned short) port);
    }

    UdpSocket sock = UdpCreateBoundSocket(interp, family, portNet, reuse);
    if (sock == UDP_INVALID_SOCKET) {
        return TCL_ERROR;
    }
    if (portNet == 0) {
        portNet = UdpBoundPort(sock, family);
    }

    UdpSockInfo *info = UdpSockInfoNew(sock);
    /* Its receiving starts WATCHED: UdpListInsert arms it. */

    /* Listed before the channel exists: a socket the poller refuses is
     * reported like any other failure to open. */
    if (UdpListInsert(info) != 0) {
        Tcl_SetObjResult(interp, UdpSysErrorObj("open failed"));
        UdpSocketClose(sock);
        UdpSockInfoFree(info);
        return TCL_ERROR;
    }

    /* The handle's value names the channel: a small descriptor number, or
     * a 64-bit handle where the system gives those. */
    char name[32];
    std::snprintf(name, sizeof name, "sock%llu", (unsigned long long) sock);
    info->channel = Tcl_CreateChannel(&udpChannelType, name, info,
                                      TCL_READABLE | TCL_WRITABLE);
    /* Large enough that a flushed block always fits in one datagram. */
    Tcl_SetChannelBufferSize(info->channel, UDP_MAX_DATAGRAM);

    info->groups = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(info->groups);
    info->localPort = portNet;
    info->family = (short) family;
    UdpOwnerWatch(info);
    Tcl_RegisterChannel(interp, info->channel);

    Tcl_SetObjResult(interp, Tcl_NewStringObj(name, -1));
    return TCL_OK;
}
