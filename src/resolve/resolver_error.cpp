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

    /*
     * glibc's gai_strerror hands back constant strings (translated, when
     * a locale is set, into storage that is never rewritten), so no other
     * thread can overwrite the text; it is still copied into the result
     * object at once, before anything else runs.
     */
    Tcl_Obj *message = Tcl_NewStringObj(prefix, -1);
    Tcl_AppendToObj(message, gai_strerror(code), -1);
    Tcl_SetObjResult(interp, message);
}
