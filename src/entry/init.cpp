/*
 * init.cpp -- the entry points Udp_Init and Udp_SafeInit, the command
 * table, the placeholder commands, and the thread and process exit handlers.
 */
#include "entry.h"

#include <cstring>

#include "../channel/channel.h"
#include "../events/events.h"
#include "../options/options.h"
#include "../resolve/resolve.h"

#ifndef UDP_BUILD_STRING
#define UDP_BUILD_STRING "1.0.13+UDP_VERSION_UUID"
#endif

namespace {

constexpr const char *UDP_PACKAGE = "udp";
constexpr const char *UDP_VERSION = "1.0.13";

/* The build string that ::udp::build-info reports; one string for both builds. */
const char udpBuildString[] = UDP_BUILD_STRING;

/* The key that ::udp::build-info adds to Tcl's, and its answer: the package's
 * licence (license.terms) by its SPDX identifier. */
constexpr const char *UDP_LICENSE_KEY = "license";
constexpr const char *UDP_LICENSE = "TCL";

/* ::udp::build-info's client data, one per command created. */
struct UdpBuildInfo {
    Tcl_ObjCmdProc *tclProc;	/* ::tcl::build-info's, found at the load */
};

int
UdpPeekObjCmd(void *, Tcl_Interp *interp, int, Tcl_Obj *const[]) noexcept
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj(
        "udp_peek not implemented for this platform", -1));
    return TCL_ERROR;
}

int
UdpNotImplObjCmd(void *, Tcl_Interp *interp, int, Tcl_Obj *const[]) noexcept
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj("E_NOTIMPL", -1));
    return TCL_ERROR;
}

/* ::udp::build-info: the licence for its own key; every other form as
 * ::tcl::build-info answers it for udpBuildString. */
int
UdpBuildInfoObjCmd(void *clientData, Tcl_Interp *interp, int objc,
                   Tcl_Obj *const objv[]) noexcept
{
    if (objc == 2 && std::strcmp(Tcl_GetString(objv[1]), UDP_LICENSE_KEY) == 0) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(UDP_LICENSE, -1));
        return TCL_OK;
    }
    const UdpBuildInfo *build = static_cast<const UdpBuildInfo *>(clientData);
    return build->tclProc(const_cast<char *>(udpBuildString), interp, objc, objv);
}

void
UdpBuildInfoDelete(void *clientData) noexcept
{
    UdpFree(clientData);
}

struct UdpCommand {
    const char *name;
    Tcl_ObjCmdProc *proc;
};

/* Created in this order by every load. */
const UdpCommand udpCommands[] = {
    {"udp_open", UdpOpenObjCmd},
    {"udp_conf", UdpConfObjCmd},
    {"udp_peek", UdpPeekObjCmd},
    {"udp", UdpNotImplObjCmd},
    {"::udp::getaddrinfo", UdpGetAddrInfoObjCmd},
    {"::udp::getnameinfo", UdpGetNameInfoObjCmd},
};

/*
 *----------------------------------------------------------------------
 *
 * UdpProcessExit --
 *
 *	Process exit handler, registered once per load.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Tells the watcher to stop alerting threads, whose notifiers are
 *	about to go away. The lock and the poller stay in place until the
 *	process ends: the watcher still runs and uses them, and channels
 *	closed during finalisation take their sockets out of them.
 *
 *----------------------------------------------------------------------
 */
void
UdpProcessExit(void *) noexcept
{
    UdpMarkProcessExiting();
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Udp_Init --
 *
 *	Loads the package into an interpreter.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with a message in the interpreter.
 *
 * Side effects:
 *	Starts sockets once per process, the event source once per thread,
 *	registers a process exit handler, the ::udp namespace, the commands
 *	and the package.
 *
 *----------------------------------------------------------------------
 */
extern "C" DLLEXPORT int
Udp_Init(Tcl_Interp *interp) noexcept
{
    if (Tcl_InitStubs(interp, UDP_TCL_MIN_VERSION, 0) == nullptr) {
        return TCL_ERROR;
    }
    if (UdpNetworkStartup(interp) != 0) {
        return TCL_ERROR;
    }
    UdpStartNotifier();

    UdpThreadStartup();
    Tcl_CreateExitHandler(UdpProcessExit, nullptr);

    Tcl_CreateNamespace(interp, "::udp", nullptr, nullptr);
    for (const UdpCommand &cmd : udpCommands) {
        Tcl_CreateObjCommand(interp, cmd.name, cmd.proc, nullptr, nullptr);
    }

    /* ::udp::build-info answers as the interpreter's own build-info does. */
    Tcl_CmdInfo info;
    if (Tcl_GetCommandInfo(interp, "::tcl::build-info", &info) && info.objProc != nullptr) {
        UdpBuildInfo *build = static_cast<UdpBuildInfo *>(UdpAlloc(sizeof(UdpBuildInfo)));
        build->tclProc = info.objProc;
        Tcl_CreateObjCommand(interp, "::udp::build-info", UdpBuildInfoObjCmd, build,
                             UdpBuildInfoDelete);
    }

    return Tcl_PkgProvideEx(interp, UDP_PACKAGE, UDP_VERSION, nullptr);
}

/*
 *----------------------------------------------------------------------
 *
 * Udp_SafeInit --
 *
 *	Refuses every safe interpreter. The stubs table is bound first,
 *	since this may be the first entry point the process calls.
 *
 * Results:
 *	TCL_ERROR with "permission denied".
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */
extern "C" DLLEXPORT int
Udp_SafeInit(Tcl_Interp *interp) noexcept
{
    if (Tcl_InitStubs(interp, UDP_TCL_MIN_VERSION, 0) == nullptr) {
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewStringObj("permission denied", -1));
    return TCL_ERROR;
}
