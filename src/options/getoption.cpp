/*
 * getoption.cpp -- the get-option operation of the udp channel type: one
 * option's value, or the listing of every readable option.
 */
#include "options.h"
#include "../address/address.h"
#include "../base/syserror.h"


namespace {

/* Room for any int in decimal. */
constexpr int UDP_NUMBER_SIZE = 24;

/*
 * Reads one 4-byte socket option. On failure the result is the message
 * for failText and the call's error text.
 */
int
UdpGetSockInt(UdpSockInfo *info, Tcl_Interp *interp, int level, int option,
              const char *failText, int *valuePtr)
{
    int value = 0;
    socklen_t length = sizeof value;
    if (UdpSocketGetOption(info->sock, level, option, &value, &length) < 0) {
        if (interp != nullptr) {
            Tcl_SetObjResult(interp, UdpSysErrorObj(failText));
        }
        return TCL_ERROR;
    }
    *valuePtr = value;
    return TCL_OK;
}

/* A number in decimal, as plain text or as one list element. */
void
UdpAppendNumber(Tcl_DString *dsPtr, long long value, bool element)
{
    char text[UDP_NUMBER_SIZE];
    char *p = text + sizeof text;
    *--p = '\0';
    unsigned long long magnitude = value < 0 ? 0ull - (unsigned long long) value
                                             : (unsigned long long) value;
    do {
        *--p = (char) ('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        *--p = '-';
    }
    if (element) {
        Tcl_DStringAppendElement(dsPtr, p);
    } else {
        Tcl_DStringAppend(dsPtr, p, -1);
    }
}

/* A host and a port as a two-element list, or nothing for an empty host. */
void
UdpAppendHostPort(Tcl_DString *dsPtr, const char *host, unsigned int port)
{
    if (host[0] != '\0') {
        Tcl_DStringAppendElement(dsPtr, host);
        UdpAppendNumber(dsPtr, port, true);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * UdpReadOption --
 *
 *	Builds the value of the option at index into *valuePtr, which the
 *	caller has initialised. optionName is the name as the caller wrote
 *	it, for the message of a set-only option.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with a message when interp is given.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */
int
UdpReadOption(UdpSockInfo *info, Tcl_Interp *interp, int index,
              const char *optionName, Tcl_DString *valuePtr)
{
    const int ipLevel = info->family == AF_INET ? IPPROTO_IP : IPPROTO_IPV6;
    int value;

    switch (static_cast<UdpOption>(index)) {
    case UDP_OPT_BROADCAST:
        if (UdpGetSockInt(info, interp, SOL_SOCKET, SO_BROADCAST,
                          "error getting -broadcast", &value) != TCL_OK) {
            return TCL_ERROR;
        }
        UdpAppendNumber(valuePtr, value, false);
        return TCL_OK;
    case UDP_OPT_FAMILY:
        Tcl_DStringAppend(valuePtr, info->family == AF_INET6 ? "ipv6" : "ipv4", -1);
        return TCL_OK;
    case UDP_OPT_MCASTGROUPS: {
        Tcl_Size count = 0;
        Tcl_Obj **elems = nullptr;
        if (info->groups != nullptr) {
            Tcl_ListObjGetElements(nullptr, info->groups, &count, &elems);
        }
        for (Tcl_Size i = 0; i < count; i++) {
            Tcl_DStringAppendElement(valuePtr, Tcl_GetString(elems[i]));
        }
        return TCL_OK;
    }
    case UDP_OPT_MCASTLOOP:
        if (UdpGetSockInt(info, interp, ipLevel,
                          info->family == AF_INET ? IP_MULTICAST_LOOP : IPV6_MULTICAST_LOOP,
                          "error getting -mcastloop", &value) != TCL_OK) {
            return TCL_ERROR;
        }
        UdpAppendNumber(valuePtr, value, false);
        return TCL_OK;
    case UDP_OPT_MYPORT:
        UdpAppendNumber(valuePtr, ntohs(info->localPort), false);
        return TCL_OK;
    case UDP_OPT_PEER: {
        char host[UDP_TEXT_SIZE];
        int port;
        if (UdpAddressText(&info->peer, host, &port)) {
            UdpAppendHostPort(valuePtr, host, (unsigned int) port);
        }
        return TCL_OK;
    }
    case UDP_OPT_REMOTE:
        UdpAppendHostPort(valuePtr, info->remoteHost, ntohs(info->remotePort));
        return TCL_OK;
    case UDP_OPT_TTL: {
        int level, option;
        UdpHopLimitOption(info, &level, &option);
        if (UdpGetSockInt(info, interp, level, option, "error getting -ttl",
                          &value) != TCL_OK) {
            return TCL_ERROR;
        }
        UdpAppendNumber(valuePtr, static_cast<unsigned int>(value), false);
        return TCL_OK;
    }
    case UDP_OPT_MCASTADD:
    case UDP_OPT_MCASTDROP:
    case UDP_OPT_MCASTIF:
    case UDP_OPT_COUNT:
        break;
    }
    /* -mcastif is reserved: neither read nor set. Its two refusals are those
     * of its neighbours in the table, "set only" here and "get only" when it
     * is set, as the manual page gives them; scripts may match them. */
    if (interp != nullptr) {
        Tcl_AppendResult(interp, "set only option \"", optionName, "\"", nullptr);
    }
    return TCL_ERROR;
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * UdpChanGetOption --
 *
 *	The channel type's get-option operation. With a name, appends that
 *	option's value to dsPtr; without one, appends " -name value" for
 *	every option that can be read, in table order, each value quoted as
 *	one list element.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with a message for one option that cannot be
 *	read (nothing appended then). The listing always succeeds.
 *
 * Side effects:
 *	Resets the interpreter's result.
 *
 *----------------------------------------------------------------------
 */
int
UdpChanGetOption(void *instanceData, Tcl_Interp *interp, const char *optionName,
                 Tcl_DString *dsPtr) noexcept
{
    auto *info = static_cast<UdpSockInfo *>(instanceData);

    if (interp != nullptr) {
        Tcl_ResetResult(interp);
    }

    if (optionName == nullptr) {
        for (int i = 0; i < UDP_OPT_COUNT; i++) {
            Tcl_DString value;
            Tcl_DStringInit(&value);
            /* Each read starts afresh, so only the last one's message
             * can stay behind. */
            if (interp != nullptr) {
                Tcl_ResetResult(interp);
            }
            if (UdpReadOption(info, interp, i, udpOptionNames[i], &value) == TCL_OK) {
                Tcl_DStringAppend(dsPtr, " ", 1);
                Tcl_DStringAppend(dsPtr, udpOptionNames[i], -1);
                Tcl_DStringAppend(dsPtr, " ", 1);
                Tcl_DStringAppendElement(dsPtr, Tcl_DStringValue(&value));
            }
            Tcl_DStringFree(&value);
        }
        return TCL_OK;
    }

    Tcl_Obj *nameObj = Tcl_NewStringObj(optionName, -1);
    Tcl_IncrRefCount(nameObj);
    int index;
    int lookup = UdpLookupOption(interp, nameObj, &index);
    Tcl_DecrRefCount(nameObj);
    if (lookup != TCL_OK) {
        return TCL_ERROR;
    }

    Tcl_DString value;
    Tcl_DStringInit(&value);
    int result = UdpReadOption(info, interp, index, optionName, &value);
    if (result == TCL_OK) {
        Tcl_DStringAppend(dsPtr, Tcl_DStringValue(&value), Tcl_DStringLength(&value));
    }
    Tcl_DStringFree(&value);
    return result;
}
