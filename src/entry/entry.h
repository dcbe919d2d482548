/*
 * entry.h -- extension entry: the system error message and the exit handlers.
 */
#ifndef UDP_ENTRY_H
#define UDP_ENTRY_H

#include "../tclcompat.h"

/*
 * A new string object (reference count 0): text, ": " and the system's text
 * for the calling thread's last error. Call it right after the failing call.
 */
Tcl_Obj *UdpSysErrorObj(const char *text) noexcept;

extern "C" {
void UdpThreadExit(void *clientData) noexcept;
void UdpProcessExit(void *clientData) noexcept;
}

/* Set by the first UdpProcessExit: the process is going away. */
bool UdpProcessExiting() noexcept;

#endif /* UDP_ENTRY_H */
