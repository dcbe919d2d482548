/*
 * entry.h -- extension entry: per-thread state and the system error message.
 */
#ifndef UDP_ENTRY_H
#define UDP_ENTRY_H

#include "../tclcompat.h"

/*
 * UdpThreadData -- per-thread state under udpDataKey, zero-filled by the
 * interpreter on a thread's first request and freed when the thread ends.
 */
struct UdpThreadData {
    int sourceCreated;             /* this thread's event source exists */
    unsigned char *recvBuffer;     /* 65536-byte receive scratch, or NULL */
};

/* The calling thread's UdpThreadData. */
UdpThreadData *UdpGetThreadData() noexcept;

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
