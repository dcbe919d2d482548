/*
 * events.h -- event delivery: the watcher thread and the per-thread event
 * source that queues datagrams and serves reads.
 */
#ifndef UDP_EVENTS_H
#define UDP_EVENTS_H

#include "../tclcompat.h"
#include "../channel/sockinfo/sockinfo.h"

/* The watcher's entry; never returns. */
void UdpWatcherThread() noexcept UDP_EXCLUDES(udpListLock);

/*
 * Waits until the watcher's cycle in progress has ended, interrupting its
 * poll. Afterwards the watcher holds no pointer into any record that was
 * unlinked or detached before the call. Holds no lock while it waits.
 */
void UdpWatcherAwaitCycle() noexcept UDP_EXCLUDES(udpListLock);

/* Event source. */
void UdpEventSetup(void *clientData, int flags) noexcept UDP_EXCLUDES(udpListLock);
void UdpEventCheck(void *clientData, int flags) noexcept UDP_EXCLUDES(udpListLock);
int UdpReadableEventProc(Tcl_Event *evPtr, int flags) noexcept;
int UdpEventMatch(Tcl_Event *evPtr, void *clientData) noexcept;

/* Input operation of the channel type. */
int UdpChanInput(void *instanceData, char *buf, int toRead, int *errorCodePtr) noexcept
    UDP_EXCLUDES(udpListLock);

/* Releases every datagram still queued on the record (at close). */
void UdpQueueRelease(UdpSockInfo *info) noexcept;

#endif /* UDP_EVENTS_H */
