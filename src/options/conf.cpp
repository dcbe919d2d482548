/*
 * conf.cpp -- udp_conf: query or set a UDP channel's options by their
 * full names, and the short form that sets the destination.
 */
#include "options.h"

namespace {

constexpr const char *UDP_CONF_USAGE =
    "chanId [host port]|[-myport|-remote \"host port\"|-peer|-family|"
    "-mcastadd \"groupaddr ?netwif?\"|-mcastdrop \"groupaddr ?netwif?\"|"
    "-mcastgroups|-mcastloop ?boolean?|-broadcast ?boolean?|-ttl ?count?]";

/* The options this command never sets. */
bool
UdpIsReadOnly(int index)
{
    return index == UDP_OPT_FAMILY || index == UDP_OPT_MCASTGROUPS
        || index == UDP_OPT_MYPORT || index == UDP_OPT_PEER;
}

/* Replaces the result with prefix, the option's full name and a quote. */
int
UdpConfRefuse(Tcl_Interp *interp, const char *prefix, int index)
{
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, prefix, udpOptionNames[index], "\"", nullptr);
    return TCL_ERROR;
}

/*
 * udp_conf chanId host port: sets -remote to the two words joined by one
 * space, passed on whole so a long host name keeps its port; the -remote
 * setting itself keeps at most 255 bytes of the host.
 */
int
UdpConfShortRemote(Tcl_Interp *interp, Tcl_Channel channel, Tcl_Obj *hostObj,
                   Tcl_Obj *portObj)
{
    Tcl_DString text;
    Tcl_DStringInit(&text);
    Tcl_DStringAppend(&text, Tcl_GetString(hostObj), -1);
    Tcl_DStringAppend(&text, " ", 1);
    Tcl_DStringAppend(&text, Tcl_GetString(portObj), -1);
    int result = Tcl_SetChannelOption(interp, channel, "-remote", Tcl_DStringValue(&text));
    Tcl_DStringFree(&text);
    return result;
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * UdpConfObjCmd --
 *
 *	udp_conf chanId option
 *	udp_conf chanId host port
 *	udp_conf chanId option value ?option value ...?
 *
 *	Option words are the eleven UDP option names or unique prefixes of
 *	them, passed on in full. Pairs are set from left to right; what an
 *	earlier pair set stays set when a later one fails.
 *
 * Results:
 *	TCL_OK with the queried value or what the last setting left, or
 *	TCL_ERROR with a message.
 *
 * Side effects:
 *	Whatever the settings change.
 *
 *----------------------------------------------------------------------
 */
int
UdpConfObjCmd(void * /*clientData*/, Tcl_Interp *interp, int objc,
              Tcl_Obj *const objv[]) noexcept
{
    Tcl_ResetResult(interp);
    if (objc < 3 || objc > 12) {
        Tcl_WrongNumArgs(interp, 1, objv, UDP_CONF_USAGE);
        return TCL_ERROR;
    }

    Tcl_Channel channel = Tcl_GetChannel(interp, Tcl_GetString(objv[1]), nullptr);
    if (channel == nullptr) {
        return TCL_ERROR;
    }
    if (Tcl_GetChannelInstanceData(channel) == nullptr) {
        return TCL_ERROR;
    }

    int index;
    if (objc == 3) {
        if (UdpLookupOption(interp, objv[2], &index) != TCL_OK) {
            return TCL_ERROR;
        }
        Tcl_DString value;
        Tcl_DStringInit(&value);
        if (Tcl_GetChannelOption(interp, channel, udpOptionNames[index], &value) != TCL_OK) {
            Tcl_DStringFree(&value);
            return TCL_ERROR;
        }
        Tcl_DStringResult(interp, &value);
        return TCL_OK;
    }

    if (objc == 4 && UdpLookupOption(nullptr, objv[2], &index) != TCL_OK) {
        return UdpConfShortRemote(interp, channel, objv[2], objv[3]);
    }

    for (int i = 2; i < objc; i += 2) {
        if (UdpLookupOption(interp, objv[i], &index) != TCL_OK) {
            return TCL_ERROR;
        }
        if (UdpIsReadOnly(index)) {
            return UdpConfRefuse(interp, "Read-only option \"", index);
        }
        if (i + 1 >= objc) {
            return UdpConfRefuse(interp, "No value for option \"", index);
        }
        if (Tcl_SetChannelOption(interp, channel, udpOptionNames[index],
                                 Tcl_GetString(objv[i + 1])) != TCL_OK) {
            return TCL_ERROR;
        }
    }
    return TCL_OK;
}
