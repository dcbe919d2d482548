/*
 * resolver_error.cpp -- the error message of a failed resolver call: the
 * caller's words followed by the resolver's own text for its error code.
 */
#include "resolve.h"


/*
 *----------------------------------------------------------------------
 *
 * UdpSetResolverError --
 *
 *	Sets the interpreter result to prefix followed by the resolver's
 *	text for code, a non-zero result of getaddrinfo or getnameinfo.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Replaces the interpreter result; does nothing when interp is NULL.
 *
 *----------------------------------------------------------------------
 */

void
UdpSetResolverError(Tcl_Interp *interp, const char *prefix, int code) noexcept
{
    if (interp == nullptr) {
        return;
    }

    /* Copied into the result object at once, before anything else runs. */
    char text[256];
    UdpResolverErrorText(code, text, sizeof text);
    Tcl_Obj *message = Tcl_NewStringObj(prefix, -1);
    Tcl_AppendToObj(message, text, -1);
    Tcl_SetObjResult(interp, message);
}
