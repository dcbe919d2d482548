/*
 * resolve.h -- the resolver commands ::udp::getaddrinfo and ::udp::getnameinfo.
 */
#ifndef UDP_RESOLVE_H
#define UDP_RESOLVE_H

#include "../base/tclcompat.h"
#include "../platform/platform.h"

int UdpGetAddrInfoObjCmd(void *clientData, Tcl_Interp *interp, int objc,
                         Tcl_Obj *const objv[]) noexcept;
int UdpGetNameInfoObjCmd(void *clientData, Tcl_Interp *interp, int objc,
                         Tcl_Obj *const objv[]) noexcept;

/* Sets interp's result to prefix and the resolver's text for code. */
void UdpSetResolverError(Tcl_Interp *interp, const char *prefix, int code) noexcept;

#endif /* UDP_RESOLVE_H */
