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

/* Event source. */
void UdpEventSetup(void *clientData, int flags) noexcept;
void UdpEventCheck(void *clientData, int flags) noexcept;
int UdpReadableEventProc(Tcl_Event *evPtr, int flags) noexcept;
int UdpEventMatch(Tcl_Event *evPtr, void *clientData) noexcept;

/* Input operation of the channel type. */
int UdpChanInput(void *instanceData, char *buf, int toRead, int *errorCodePtr) noexcept;

/*
 * Receiving for the calling thread. UdpRecvStart puts a socket the thread
 * has just taken on its drain list (or leaves it full); UdpRecvStop takes a
 * socket out of every list of the calling thread and of its reporting owner
 * before the socket is closed or handed away.
 */
void UdpRecvStart(UdpSockInfo *info) noexcept;
void UdpRecvStop(UdpSockInfo *info, UdpThreadData *reporter) noexcept;

/* Releases every datagram still queued on the record (at close). */
void UdpQueueRelease(UdpSockInfo *info) noexcept;

#endif /* UDP_EVENTS_H */
