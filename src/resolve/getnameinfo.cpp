/*
 * getnameinfo.cpp -- ::udp::getnameinfo: the system resolver's reverse
 * lookup of one numeric IPv4 or IPv6 address.
 *
 * Like ::udp::getaddrinfo it touches no channel and no shared state.
 */
#include "resolve.h"


namespace {

const char udpNameInfoUsage[] = "address ?ipv6?";

/* The resolver writes the host name here. */
constexpr socklen_t UDP_NI_HOST_SIZE = 1024;

/* The address handed to the resolver, zeroed before use so that its port,
 * and for IPv6 its flow information and scope, are 0. */
union UdpNameInfoAddr {
    sockaddr sa;
    sockaddr_in v4;
    sockaddr_in6 v6;
};

/* Sets the result to message followed by the word as typed. */
void
UdpSetInvalidAddress(Tcl_Interp *interp, const char *message, Tcl_Obj *word) noexcept
{
    Tcl_Obj *result = Tcl_NewStringObj(message, -1);
    Tcl_AppendObjToObj(result, word);
    Tcl_SetObjResult(interp, result);
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * UdpGetNameInfoObjCmd --
 *
 *	::udp::getnameinfo address ?ipv6?
 *
 *	With one word the address is IPv4; with two it is IPv6, whatever
 *	the second word says. Asks the resolver for the host name of the
 *	address (port 0, no service, no flags).
 *
 * Results:
 *	TCL_OK with the host name as result (the address's own numeric
 *	text when the resolver finds no name), or TCL_ERROR with a message.
 *
 * Side effects:
 *	Blocks the calling thread while the resolver works, which may ask
 *	the network.
 *
 *----------------------------------------------------------------------
 */

int
UdpGetNameInfoObjCmd(void * /*clientData*/, Tcl_Interp *interp, int objc,
                     Tcl_Obj *const objv[]) noexcept
{
    char hostName[UDP_NI_HOST_SIZE] = {};
    UdpNameInfoAddr addr{};
    socklen_t addrLen;

    Tcl_ResetResult(interp);
    if (objc < 2 || objc > 3) {
        Tcl_WrongNumArgs(interp, 1, objv, udpNameInfoUsage);
        return TCL_ERROR;
    }

    const char *word = Tcl_GetString(objv[1]);
    if (objc == 2) {
        addr.v4.sin_family = AF_INET;
        if (inet_pton(AF_INET, word, &addr.v4.sin_addr) != 1) {
            UdpSetInvalidAddress(interp, "Invalid IPv4 address ", objv[1]);
            return TCL_ERROR;
        }
        addrLen = sizeof addr.v4;
    } else {
        addr.v6.sin6_family = AF_INET6;
        if (inet_pton(AF_INET6, word, &addr.v6.sin6_addr) != 1) {
            UdpSetInvalidAddress(interp, "Invalid IPv6 address ", objv[1]);
            return TCL_ERROR;
        }
        addrLen = sizeof addr.v6;
    }

    int code = UdpGetNameInfo(&addr.sa, (int) addrLen, hostName, sizeof hostName, 0);
    if (code != 0) {
        UdpSetResolverError(interp, "Get name info returned error: ", code);
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewStringObj(hostName, -1));
    return TCL_OK;
}
