/*
 * syserror.h -- the message of a failed system call.
 */
#ifndef UDP_SYSERROR_H
#define UDP_SYSERROR_H

#include "tclcompat.h"

/*
 * A new string object (reference count 0): text, ": " and the system's text
 * for the calling thread's last error. Call it right after the failing call.
 */
Tcl_Obj *UdpSysErrorObj(const char *text) noexcept;

#endif /* UDP_SYSERROR_H */
