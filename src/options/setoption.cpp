/*
 * setoption.cpp -- the set-option operation of the udp channel type and
 * its setters for -broadcast, -mcastloop, -ttl and -remote.
 */
#include "options.h"
#include "../address/address.h"
#include "../base/syserror.h"

#include <cstring>

namespace {

/*
 * Sets one 4-byte socket option from a boolean text. On success the
 * result is 0 or 1, whatever boolean form was given.
 */
int
UdpSetFlag(UdpSockInfo *info, Tcl_Interp *interp, const char *newValue,
           int level, int option, const char *failText)
{
    int value;
    if (Tcl_GetBoolean(interp, newValue, &value) != TCL_OK) {
        return TCL_ERROR;
    }
    if (UdpSocketSetOption(info->sock, level, option, &value, sizeof value) != 0) {
        if (interp != nullptr) {
            Tcl_SetObjResult(interp, UdpSysErrorObj(failText));
        }
        return TCL_ERROR;
    }
    if (interp != nullptr) {
        Tcl_SetObjResult(interp, Tcl_NewIntObj(value));
    }
    return TCL_OK;
}

/* -broadcast: the same socket-level option for both families. */
int
UdpSetBroadcast(UdpSockInfo *info, Tcl_Interp *interp, const char *newValue)
{
    return UdpSetFlag(info, interp, newValue, SOL_SOCKET, SO_BROADCAST,
                      "error setting -broadcast");
}

/* -mcastloop: whether the socket's own multicast comes back to it. */
int
UdpSetMcastLoop(UdpSockInfo *info, Tcl_Interp *interp, const char *newValue)
{
    if (info->family == AF_INET) {
        return UdpSetFlag(info, interp, newValue, IPPROTO_IP, IP_MULTICAST_LOOP,
                          "error setting -mcastloop");
    }
    return UdpSetFlag(info, interp, newValue, IPPROTO_IPV6, IPV6_MULTICAST_LOOP,
                      "error setting -mcastloop");
}

/*
 *----------------------------------------------------------------------
 *
 * UdpSetTtl --
 *
 *	Sets the hop limit in force: the unicast one while the socket has
 *	joined no group, the multicast one while it has joined any. The
 *	socket alone decides which values it takes.
 *
 * Results:
 *	TCL_OK with the value as result, or TCL_ERROR with a message.
 *
 * Side effects:
 *	Changes one hop limit of the socket.
 *
 *----------------------------------------------------------------------
 */
int
UdpSetTtl(UdpSockInfo *info, Tcl_Interp *interp, const char *newValue)
{
    int value;
    if (Tcl_GetInt(interp, newValue, &value) != TCL_OK) {
        return TCL_ERROR;
    }
    int level, option;
    UdpHopLimitOption(info, &level, &option);
    if (UdpSocketSetOption(info->sock, level, option, &value, sizeof value) != 0) {
        if (interp != nullptr) {
            Tcl_SetObjResult(interp, UdpSysErrorObj("error setting -ttl"));
        }
        return TCL_ERROR;
    }
    if (interp != nullptr) {
        Tcl_SetObjResult(interp, Tcl_NewIntObj(value));
    }
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * UdpSetRemote --
 *
 *	Stores the destination, a list of a host and an optional port. The
 *	host is kept as text (its first 255 bytes) and resolved at every
 *	send; a host alone keeps the previous port.
 *
 * Results:
 *	TCL_OK with the value as given as result, or TCL_ERROR. A bad port
 *	fails after the new host has been stored.
 *
 * Side effects:
 *	Changes remoteHost and remotePort.
 *
 *----------------------------------------------------------------------
 */
int
UdpSetRemote(UdpSockInfo *info, Tcl_Interp *interp, const char *newValue)
{
    Tcl_Obj *valueObj = Tcl_NewStringObj(newValue, -1);
    Tcl_IncrRefCount(valueObj);

    int result = TCL_ERROR;
    Tcl_Size count;
    Tcl_Obj **elems;
    if (Tcl_ListObjGetElements(interp, valueObj, &count, &elems) != TCL_OK) {
        /* The list parser's message stands. */
    } else if (count != 1 && count != 2) {
        if (interp != nullptr) {
            Tcl_WrongNumArgs(interp, 0, nullptr, "?hostname? ?port?");
        }
    } else {
        std::strncpy(info->remoteHost, Tcl_GetString(elems[0]), UDP_TEXT_SIZE);
        info->remoteHost[UDP_TEXT_SIZE - 1] = '\0';
        if (count == 1
            || UdpParsePortNet(interp, Tcl_GetString(elems[1]), &info->remotePort) == TCL_OK) {
            if (interp != nullptr) {
                Tcl_SetObjResult(interp, valueObj);
            }
            result = TCL_OK;
        }
    }
    Tcl_DecrRefCount(valueObj);
    return result;
}

} // namespace

void
UdpHopLimitOption(const UdpSockInfo *info, int *levelPtr, int *optionPtr) noexcept
{
    if (info->family == AF_INET) {
        *levelPtr = IPPROTO_IP;
        *optionPtr = info->groupCount > 0 ? IP_MULTICAST_TTL : IP_TTL;
    } else {
        *levelPtr = IPPROTO_IPV6;
        *optionPtr = info->groupCount > 0 ? IPV6_MULTICAST_HOPS : IPV6_UNICAST_HOPS;
    }
}

/*
 *----------------------------------------------------------------------
 *
 * UdpChanSetOption --
 *
 *	The channel type's set-option operation, reached through fconfigure
 *	and udp_conf for every option the channel layer does not handle.
 *
 * Results:
 *	TCL_OK with the value now in effect as result, or TCL_ERROR with a
 *	message (when an interpreter is given).
 *
 * Side effects:
 *	Changes the socket or the record as the option says.
 *
 *----------------------------------------------------------------------
 */
int
UdpChanSetOption(void *instanceData, Tcl_Interp *interp, const char *optionName,
                 const char *newValue) noexcept
{
    auto *info = static_cast<UdpSockInfo *>(instanceData);

    Tcl_Obj *nameObj = Tcl_NewStringObj(optionName, -1);
    Tcl_IncrRefCount(nameObj);
    if (interp != nullptr) {
        Tcl_ResetResult(interp);
    }
    int index;
    int lookup = UdpLookupOption(interp, nameObj, &index);
    Tcl_DecrRefCount(nameObj);
    if (lookup != TCL_OK) {
        return TCL_ERROR;
    }

    switch (static_cast<UdpOption>(index)) {
    case UDP_OPT_BROADCAST:
        return UdpSetBroadcast(info, interp, newValue);
    case UDP_OPT_MCASTADD:
        return UdpChangeMembership(info, interp, newValue, UDP_JOIN);
    case UDP_OPT_MCASTDROP:
        return UdpChangeMembership(info, interp, newValue, UDP_LEAVE);
    case UDP_OPT_MCASTLOOP:
        return UdpSetMcastLoop(info, interp, newValue);
    case UDP_OPT_REMOTE:
        return UdpSetRemote(info, interp, newValue);
    case UDP_OPT_TTL:
        return UdpSetTtl(info, interp, newValue);
    case UDP_OPT_FAMILY:
    case UDP_OPT_MCASTGROUPS:
    case UDP_OPT_MCASTIF:
    case UDP_OPT_MYPORT:
    case UDP_OPT_PEER:
    case UDP_OPT_COUNT:
        break;
    }
    if (interp != nullptr) {
        /* The name as the caller wrote it: a prefix stays a prefix. The
         * reserved -mcastif is refused so too (and "set only" when read). */
        Tcl_AppendResult(interp, "get only option \"", optionName, "\"", nullptr);
    }
    return TCL_ERROR;
}
