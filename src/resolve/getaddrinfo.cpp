/*
 * getaddrinfo.cpp -- ::udp::getaddrinfo: the system resolver's forward
 * lookup, every answer returned as a list of six key/value pairs.
 *
 * The command touches no channel, no socket record and no lock; all it
 * keeps lives on the stack of one call.
 */
#include "resolve.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <memory>

namespace {

/* The options, in the order the lookup message lists them. */
const char *const udpAddrInfoOptions[] = {
    "-hostname", "-ipv4", "-ipv6", "-port",
    "-server", "-service", "-tcp", "-udp",
    nullptr
};

enum UdpAddrInfoOption {
    UDP_AI_HOSTNAME, UDP_AI_IPV4, UDP_AI_IPV6, UDP_AI_PORT,
    UDP_AI_SERVER, UDP_AI_SERVICE, UDP_AI_TCP, UDP_AI_UDP,
    UDP_AI_OPTION_COUNT
};

static_assert(std::size(udpAddrInfoOptions) == UDP_AI_OPTION_COUNT + 1,
              "udpAddrInfoOptions and UdpAddrInfoOption disagree");

const char udpAddrInfoUsage[] =
    "?-hostname name? ?-port|-service id? ?-ipv4|-ipv6? ?-server? ?-tcp|-udp?";

/* Every answer holds these six pairs, in this order. */
constexpr int UDP_AI_ENTRY_WORDS = 12;

/* Room for any IPv4 or IPv6 address in text form. */
constexpr std::size_t UDP_AI_ADDRESS_SIZE = 65;

/*
 * True for a service written as a number that no port can hold. The
 * resolver reads a numeric service with strtoul and keeps its low 16 bits,
 * so 65536 would come back as port 0 and 65589 as port 53.
 */
bool
UdpServiceOutOfRange(const char *service) noexcept
{
    if (service == nullptr || *service == '\0') {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    unsigned long port = std::strtoul(service, &end, 10);
    return *end == '\0' && (errno == ERANGE || port > 65535);
}

struct UdpAddrInfoFree {
    void operator()(addrinfo *answers) const noexcept { UdpFreeAddrInfo(answers); }
};
using UdpAddrInfoList = std::unique_ptr<addrinfo, UdpAddrInfoFree>;

/*
 *----------------------------------------------------------------------
 *
 * UdpProtocolNameObj --
 *
 *	The protocol database's official name for a protocol number. The
 *	lookup is re-entrant, so lookups running at the same time in other
 *	threads cannot change it.
 *
 * Results:
 *	A new object: the name, or the number in decimal when the database
 *	has no entry for it (or there is no database at all).
 *
 * Side effects:
 *	Reads the protocol database.
 *
 *----------------------------------------------------------------------
 */

Tcl_Obj *
UdpProtocolNameObj(int protocol) noexcept
{
    char name[256];
    if (UdpProtocolName(protocol, name, sizeof name) == 0) {
        return Tcl_NewStringObj(name, -1);
    }
    /* No entry for this number: the number itself stands for the name. */
    return Tcl_NewIntObj(protocol);
}

const char *
UdpSockTypeName(int sockType) noexcept
{
    switch (sockType) {
    case 0:           return "any";
    case SOCK_STREAM: return "tcp";
    case SOCK_DGRAM:  return "udp";
    case SOCK_RAW:    return "raw";
    default:          return "other";
    }
}

const char *
UdpProtocolKind(int protocol) noexcept
{
    switch (protocol) {
    case IPPROTO_TCP: return "tcp";
    case IPPROTO_UDP: return "udp";
    default:          return "other";
    }
}

/*
 *----------------------------------------------------------------------
 *
 * UdpAddrInfoEntry --
 *
 *	Describes one resolver answer. Family, address and port come from
 *	the answer's socket address, not from its ai_family.
 *
 * Results:
 *	A new list: family, address, port, type, protocol and protocol2,
 *	each key followed by its value.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

Tcl_Obj *
UdpAddrInfoEntry(const addrinfo *answer) noexcept
{
    const char *family = "other";
    char address[UDP_AI_ADDRESS_SIZE] = "";
    int port = 0;
    const sockaddr *sa = answer->ai_addr;

    if (sa != nullptr && sa->sa_family == AF_INET) {
        const auto *sin = reinterpret_cast<const sockaddr_in *>(sa);
        family = "ipv4";
        if (inet_ntop(AF_INET, &sin->sin_addr, address, sizeof address) == nullptr) {
            address[0] = '\0';
        }
        port = ntohs(sin->sin_port);
    } else if (sa != nullptr && sa->sa_family == AF_INET6) {
        const auto *sin6 = reinterpret_cast<const sockaddr_in6 *>(sa);
        family = "ipv6";
        if (inet_ntop(AF_INET6, &sin6->sin6_addr, address, sizeof address) == nullptr) {
            address[0] = '\0';
        }
        port = ntohs(sin6->sin6_port);
    }

    /* Some resolvers (Windows') leave the protocol 0 when the hints give
     * none; the socket type tells it then. */
    int protocol = answer->ai_protocol;
    if (protocol == 0 && answer->ai_socktype == SOCK_DGRAM) {
        protocol = IPPROTO_UDP;
    } else if (protocol == 0 && answer->ai_socktype == SOCK_STREAM) {
        protocol = IPPROTO_TCP;
    }

    Tcl_Obj *words[UDP_AI_ENTRY_WORDS] = {
        Tcl_NewStringObj("family", -1),    Tcl_NewStringObj(family, -1),
        Tcl_NewStringObj("address", -1),   Tcl_NewStringObj(address, -1),
        Tcl_NewStringObj("port", -1),      Tcl_NewIntObj(port),
        Tcl_NewStringObj("type", -1),
        Tcl_NewStringObj(UdpSockTypeName(answer->ai_socktype), -1),
        Tcl_NewStringObj("protocol", -1),  UdpProtocolNameObj(protocol),
        Tcl_NewStringObj("protocol2", -1),
        Tcl_NewStringObj(UdpProtocolKind(protocol), -1),
    };
    return Tcl_NewListObj(UDP_AI_ENTRY_WORDS, words);
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * UdpGetAddrInfoObjCmd --
 *
 *	::udp::getaddrinfo ?-hostname name? ?-port|-service id?
 *	?-ipv4|-ipv6? ?-server? ?-tcp|-udp?
 *
 *	Builds the resolver's hints from the options (spelled in full; a
 *	repeated option acts again), calls getaddrinfo once and describes
 *	every answer in the resolver's order.
 *
 * Results:
 *	TCL_OK with the list of answers as result, or TCL_ERROR with a
 *	message.
 *
 * Side effects:
 *	Blocks the calling thread while the resolver works, which may ask
 *	the network.
 *
 *----------------------------------------------------------------------
 */

int
UdpGetAddrInfoObjCmd(void * /*clientData*/, Tcl_Interp *interp, int objc,
                     Tcl_Obj *const objv[]) noexcept
{
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME | AI_ADDRCONFIG | AI_V4MAPPED;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = 0;
    hints.ai_protocol = 0;
    const char *node = nullptr;
    const char *service = nullptr;

    Tcl_ResetResult(interp);
    if (objc < 2 || objc > 8) {
        Tcl_WrongNumArgs(interp, 1, objv, udpAddrInfoUsage);
        return TCL_ERROR;
    }

    for (int i = 1; i < objc; i++) {
        int index;
        if (Tcl_GetIndexFromObjStruct(interp, objv[i], udpAddrInfoOptions,
                sizeof(char *), "option", TCL_EXACT, &index) != TCL_OK) {
            return TCL_ERROR;
        }
        switch (static_cast<UdpAddrInfoOption>(index)) {
        case UDP_AI_HOSTNAME:
            if (i + 1 >= objc) {
                Tcl_SetObjResult(interp, Tcl_NewStringObj("No hostname", -1));
                return TCL_ERROR;
            }
            node = Tcl_GetString(objv[++i]);
            break;
        case UDP_AI_PORT:
        case UDP_AI_SERVICE:
            if (i + 1 >= objc) {
                Tcl_SetObjResult(interp, Tcl_NewStringObj("No port/service", -1));
                return TCL_ERROR;
            }
            service = Tcl_GetString(objv[++i]);
            break;
        case UDP_AI_IPV4:
            hints.ai_family = AF_INET;
            break;
        case UDP_AI_IPV6:
            hints.ai_family = AF_INET6;
            hints.ai_flags |= AI_V4MAPPED | AI_ALL;
            break;
        case UDP_AI_SERVER:
            hints.ai_flags |= AI_PASSIVE;
            break;
        case UDP_AI_TCP:
            hints.ai_socktype = SOCK_STREAM;
            break;
        case UDP_AI_UDP:
            hints.ai_socktype = SOCK_DGRAM;
            break;
        case UDP_AI_OPTION_COUNT:
        default:
            Tcl_Panic("UdpGetAddrInfoObjCmd: option index %d out of range", index);
        }
    }

    addrinfo *first = nullptr;
    int code = UdpServiceOutOfRange(service) ? EAI_SERVICE
        : UdpGetAddrInfo(node, service, &hints, &first);
    if (code != 0) {
        UdpSetResolverError(interp, "Get address info returned error: ", code);
        return TCL_ERROR;
    }
    UdpAddrInfoList answers(first);

    Tcl_Obj *result = Tcl_NewListObj(0, nullptr);
    for (const addrinfo *answer = answers.get(); answer != nullptr;
         answer = answer->ai_next) {
        Tcl_ListObjAppendElement(nullptr, result, UdpAddrInfoEntry(answer));
    }
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}
