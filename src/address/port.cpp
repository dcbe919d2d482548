/*
 * port.cpp -- the port parsers UdpParsePort and UdpParsePortNet: a port
 * number or the name of a UDP service.
 */
#include "address.h"

/*
 *----------------------------------------------------------------------
 *
 * UdpParsePort --
 *
 *	Reads a port number or the name of a UDP service. A text that is an
 *	integer is never looked up as a service; a negative number is
 *	accepted.
 *
 * Results:
 *	TCL_OK with the port (host order) in *portPtr, or TCL_ERROR with
 *	the interpreter's integer message or "port number too high" added
 *	to its result.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */
int
UdpParsePort(Tcl_Interp *interp, const char *text, int *portPtr) noexcept
{
    /* Plain decimal, the usual case (every reply to -peer), reads the same
     * in every interpreter and needs neither Tcl's parser nor a lookup. */
    if (text[0] >= '1' && text[0] <= '9') {
        int plain = 0;
        int i = 0;
        while (i < 6 && text[i] >= '0' && text[i] <= '9') {
            plain = plain * 10 + (text[i++] - '0');
        }
        if (text[i] == '\0' && plain <= 65535) {
            *portPtr = plain;
            return TCL_OK;
        }
    }
    int value;
    if (Tcl_GetInt(nullptr, text, &value) != TCL_OK) {
        Tcl_DString ds;
        Tcl_UtfToExternalDString(nullptr, text, -1, &ds);
        unsigned short portNet;
        int found = UdpServicePort(Tcl_DStringValue(&ds), "udp", &portNet);
        Tcl_DStringFree(&ds);
        if (found == 0) {
            *portPtr = ntohs(portNet);
            return TCL_OK;
        }
    }
    if (Tcl_GetInt(interp, text, &value) != TCL_OK) {
        return TCL_ERROR;
    }
    if (value > 65535) {
        if (interp != nullptr) {
            Tcl_AppendResult(interp, "couldn't open socket: port number too high",
                             static_cast<char *>(nullptr));
        }
        return TCL_ERROR;
    }
    *portPtr = value;
    return TCL_OK;
}

/* UdpParsePort, storing the low 16 bits in network order (-1 gives 65535). */
int
UdpParsePortNet(Tcl_Interp *interp, const char *text, unsigned short *portPtr) noexcept
{
    int port;
    int result = UdpParsePort(interp, text, &port);
    if (result == TCL_OK) {
        *portPtr = htons((unsigned short) (port & 0xFFFF));
    }
    return result;
}
