/*
 * events.h -- event delivery: the socket table and the watcher thread that
 * reports sockets to their owners, the one-time start-up and per-thread
 * state, and the per-thread event source that queues datagrams and serves
 * reads.
 */
#ifndef UDP_EVENTS_H
#define UDP_EVENTS_H

#include <atomic>
#include <mutex>

#include "../base/tclcompat.h"
#include "../base/sockinfo.h"

/* The watcher's poller: every open socket is registered in it. Never freed. */
extern UdpPoller *udpPoller;

/*
 * UdpInbox -- the readiness reports the watcher hands to one thread. The
 * watcher appends under lock and alerts the thread when the inbox was
 * empty; the thread takes the whole inbox in its check.
 */
struct UdpInbox {
    std::mutex lock;
    UdpSockInfo *head;               /* guarded by lock */
    UdpSockInfo *tail;               /* guarded by lock */
    std::atomic<bool> filled;        /* head is set; read without the lock */
};

/*
 * UdpThreadData -- per-thread state under udpDataKey, zero-filled by the
 * interpreter on a thread's first request and freed when the thread ends,
 * after its channels have been closed.
 */
/*
 * UdpServiceFrame -- a readable event being handled, on the handling
 * thread's stack. A close or hand-off of the channel from inside its
 * handler clears info, so the event knows not to touch the record after.
 */
struct UdpServiceFrame {
    UdpSockInfo *info;
    UdpServiceFrame *outer;          /* the event this one runs inside of */
};

struct UdpThreadData {
    int initialised;               /* the inbox has been constructed */
    int sourceCreated;             /* this thread's event source exists */
    unsigned char *recvBuffer;     /* the event source's receive scratch, or NULL */
    UdpSockInfo *drainHead;        /* owner only: sockets to receive from */
    UdpSockInfo *drainTail;
    UdpSockInfo *readyHead;        /* owner only: channels whose readable event */
    UdpSockInfo *readyTail;        /* goes into the event queue at the next check */
    UdpServiceFrame *serving;      /* innermost readable event being handled */
    UdpInbox inbox;
};

/* The calling thread's UdpThreadData. */
UdpThreadData *UdpGetThreadData() noexcept;

/*
 * UdpReadableEvent -- tells the owner thread that a datagram was queued.
 * The header must come first: the interpreter handles it as a Tcl_Event.
 */
struct UdpReadableEvent {
    Tcl_Event header;
    Tcl_Channel channel;             /* finds the events to delete at close */
    UdpSockInfo *sockInfo;
};

/* Set once the start-up has been attempted; its outcome. Startup-only. */
extern int udpStartupDone;
extern int udpSocketsAvailable;

/*
 * Starts sockets for the process once: the lock, the poller and the
 * watcher thread. Returns 0 when sockets can be used, 1 when not (with a
 * message in interp, when one is given).
 */
int UdpNetworkStartup(Tcl_Interp *interp) noexcept;

/*
 * Publishes a complete record: lists it in the socket table with the
 * calling thread as owner and registers its socket, armed, in the poller.
 * Returns 0, or -1 with errno set when the poller refused the socket.
 */
int UdpListInsert(UdpSockInfo *info) noexcept UDP_EXCLUDES(udpListLock);

/*
 * Takes a record out of the table and the poller; no report reaches it
 * after. Returns the owner state the watcher reported it to until now.
 */
UdpThreadData *UdpListRemove(UdpSockInfo *info) noexcept UDP_EXCLUDES(udpListLock);

/* The record listed under a poller key, or NULL when that socket is gone. */
UdpSockInfo *UdpListFind(std::uint64_t key) noexcept UDP_REQUIRES(udpListLock);

/* Set by the first process exit handler: the process is going away. */
bool UdpProcessExiting() noexcept;
void UdpMarkProcessExiting() noexcept;

/* The watcher's entry; never returns. */
void UdpWatcherThread() noexcept UDP_EXCLUDES(udpListLock);

/* Event source. */
void UdpEventSetup(void *clientData, int flags) noexcept;
void UdpEventCheck(void *clientData, int flags) noexcept;
int UdpReadableEventProc(Tcl_Event *evPtr, int flags) noexcept;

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

/*
 * Readiness is a level: while datagrams are queued and the channel layer
 * waits for readability, the channel's readable event is queued at every
 * pass of the event loop that finds none queued. UdpReadableNotice puts
 * the channel on the thread's ready list, whose events the next check
 * queues; UdpReadableCancel takes it off, deletes its queued event and
 * forgets handlers of the channel that are running, when the channel
 * closes or leaves the thread.
 */
void UdpReadableNotice(UdpSockInfo *info) noexcept;
void UdpReadableCancel(UdpSockInfo *info) noexcept;

/* Releases every datagram still queued on the record (at close). */
void UdpQueueRelease(UdpSockInfo *info) noexcept;

#endif /* UDP_EVENTS_H */
