/*
 * syserror.cpp -- UdpSysErrorObj: a failed system call's message, made of
 * the operation's words, ": " and the system's text for the error.
 */
#include "syserror.h"

#include "../platform/platform.h"

/*
 *----------------------------------------------------------------------
 *
 * UdpSysErrorObj --
 *
 *	Builds "text: system text" for the calling thread's last error.
 *	POSIX texts carry no line end, so the whole text is appended in
 *	both builds.
 *
 * Results:
 *	A new string object with a reference count of 0. Never fails.
 *
 * Side effects:
 *	None. Must be called right after the failing call, before any other
 *	system call can change the last error.
 *
 *----------------------------------------------------------------------
 */
Tcl_Obj *
UdpSysErrorObj(const char *text) noexcept
{
    int code = UdpLastError();
    char sysText[256];
    UdpErrorText(code, sysText, sizeof sysText);

    Tcl_Obj *msg = Tcl_NewStringObj(text, -1);
    Tcl_AppendToObj(msg, ": ", 2);
    if constexpr (UDP_ERROR_TEXT_UTF8) {
        Tcl_AppendToObj(msg, sysText, -1);
        return msg;
    }
    /* System texts are in the locale's encoding; bring them into Tcl's. */
    Tcl_DString ds;
    Tcl_ExternalToUtfDString(nullptr, sysText, -1, &ds);
    Tcl_AppendToObj(msg, Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
    Tcl_DStringFree(&ds);
    return msg;
}
