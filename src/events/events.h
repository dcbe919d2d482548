/*
 * events.h -- event delivery: the socket table and the watcher thread that
 * reports sockets to their owners, the one-time start-up and per-thread
 * state, and the per-thread event source that queues datagrams and serves
 * reads.
 */
#ifndef UDP_EVENTS_H
#define UDP_EVENTS_H

#include <atomic>

#include "../base/tclcompat.h"
#include "../base/sockinfo.h"

/* The receive scratch of one receiving thread (receive.cpp). */
struct UdpRecvArea;

/* The watcher's poller: every open socket is registered in it. Never freed. */
extern UdpPoller *udpPoller;

/*
 * UdpInbox -- the readiness reports the watcher hands to one thread. The
 * watcher appends under lock and alerts the thread when the inbox was
 * empty; the thread takes the whole inbox in its check.
 */
struct UdpInbox {
    UdpLock lock;
    UdpSockInfo *head UDP_GUARDED_BY(lock){};
    UdpSockInfo *tail UDP_GUARDED_BY(lock){};
    std::atomic<bool> filled{};      /* head is set; read without the lock */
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

/*
 * UdpOwnerSet -- a thread's own set of sockets, shared with the watcher.
 * While the owner waits in its notifier, the notifier wakes it for the set
 * and the set's registration in the watcher's poller is disarmed; while
 * the owner is away from its wait (running scripts), the registration is
 * armed and the watcher receives for the members, so a burst is kept then.
 * Either way one thread is woken by an arrival.
 */
struct UdpOwnerSet {
    UdpLock lock;                    /* held by the watcher while it takes and serves
                                      * members, by the owner to add or take out one */
    UdpLevelSet *levels{};           /* the members, keyed by UdpMemberKey */
    std::uint64_t key{};             /* the set's key in the watcher's poller */
    UdpThreadData *owner{};          /* fixed for the set's life */
    Tcl_ThreadId ownerThread{};
    std::atomic<bool> away{true};    /* the owner is out of its notifier's wait */
    UdpOwnerSet *next UDP_GUARDED_BY(udpListLock){};    /* the table's list of sets */
};

/* A member's key in its owner's set is its record's address. */
inline std::uint64_t
UdpMemberKey(UdpSockInfo *info) noexcept
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(info));
}
inline UdpSockInfo *
UdpMemberOf(std::uint64_t key) noexcept
{
    return reinterpret_cast<UdpSockInfo *>(static_cast<std::uintptr_t>(key));
}

struct UdpThreadData {
    int initialised;               /* the inbox has been constructed */
    int sourceCreated;             /* this thread's event source exists */
    UdpRecvArea *recvArea;         /* the owner's own receive scratch, or NULL */
    UdpSockInfo *readyHead;        /* owner only: channels whose readable event */
    UdpSockInfo *readyTail;        /* goes into the event queue at the next check */
    UdpServiceFrame *serving;      /* innermost readable event being handled */
    UdpOwnerSet *ownerSet;         /* the sockets this thread's notifier waits on */
    bool ownerSetTried;            /* found impossible: the notifier cannot wait on it */
    int ownerSetMembers;           /* sockets in it */
    bool ownerSetTaken;            /* this pass's check took from it already */
    bool exiting;                  /* the thread's exit handlers have run */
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

/*
 * Owner sets in the table: UdpSetInsert gives the set its key and registers
 * it, armed, in the poller (-1 when refused); after UdpSetRemove no report
 * finds it. UdpSetKey tells a set's key from a socket's; UdpSetFind gives
 * the set listed under a key, or NULL.
 */
int UdpSetInsert(UdpOwnerSet *set) noexcept UDP_EXCLUDES(udpListLock);
void UdpSetRemove(UdpOwnerSet *set) noexcept UDP_EXCLUDES(udpListLock);
bool UdpSetKey(std::uint64_t key) noexcept;
UdpOwnerSet *UdpSetFind(std::uint64_t key) noexcept UDP_REQUIRES(udpListLock);

/*
 * Readies the calling thread once: its event source, and the exit handler
 * that removes the source and frees the thread's receive area.
 * UdpThreadRelease frees the thread's own set of sockets once it has no
 * member left (a thread's channels close after its exit handlers, so the
 * last close frees it then): a thread without channels holds no
 * descriptor of the package's.
 */
void UdpThreadStartup() noexcept;
void UdpThreadRelease(UdpThreadData *tsd) noexcept;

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
 * Receiving. The watcher receives into a channel's queue whenever its
 * socket turns readable and its owner is set, so a burst is kept while the
 * owner runs scripts; where the owner's own notifier can wait on sockets
 * (UdpOwnerWatch), the owner receives, woken by the system itself, and the
 * watcher only while the owner is away from its wait (UdpOwnerSet).
 * UdpRecvResume starts receiving for a socket the calling thread has just
 * taken (or leaves it full); UdpRecvHalt stops it before the socket is
 * closed or handed away, and drops a report made to reporter, the owner
 * the watcher knew until then.
 */
void UdpRecvResume(UdpSockInfo *info) noexcept UDP_EXCLUDES(info->queueLock);

/*
 * UdpQueueTake takes the oldest queued datagram (with nonEmpty, only one of
 * at least a byte), sets the channel's peer to its sender, and resumes
 * receiving when that brings a full queue below its limit; NULL when there
 * is none. The caller owns the datagram.
 */
UdpDatagram *UdpQueueTake(UdpSockInfo *info, bool nonEmpty) noexcept UDP_EXCLUDES(info->queueLock);
void UdpRecvHalt(UdpSockInfo *info, UdpThreadData *reporter) noexcept
    UDP_EXCLUDES(info->recvLock, info->queueLock);
void UdpOwnerWatch(UdpSockInfo *info) noexcept;

/*
 * The owner's comings and goings, from its event source: UdpOwnerSetHome
 * as it goes into a wait that may block, UdpOwnerSetAway as it comes back.
 */
void UdpOwnerSetHome(UdpOwnerSet *set) noexcept;
void UdpOwnerSetAway(UdpThreadData *tsd) noexcept;

/* The queue limit in force: UDP_QUEUE_LIMIT, or a test's smaller one. */
std::size_t UdpQueueLimit() noexcept;

/*
 * The receive scratch: one slot of the largest size per datagram of a
 * call, and the senders' addresses. Only the pages datagrams touch take
 * memory. UdpReceive takes up to budget datagrams into the queue.
 */
UdpRecvArea *UdpNewRecvArea() noexcept;
struct UdpReceived {
    int count;            /* datagrams queued */
    bool empty;           /* the socket had no more (or the call failed) */
    bool watched;         /* receiving goes on: not full, not halted */
};
UdpReceived UdpReceive(UdpSockInfo *info, UdpRecvArea *area, int budget) noexcept
    UDP_REQUIRES(info->recvLock) UDP_EXCLUDES(info->queueLock);

/* Gives the receive lock back, arming the socket when the watcher left it so. */
void UdpRecvUnlock(UdpSockInfo *info) noexcept UDP_RELEASE(info->recvLock)
    UDP_EXCLUDES(info->queueLock);

/* Arms the socket in the poller while receiving goes on, or unparks it in
 * its owner's set when that stands for it. */
void UdpRecvArm(UdpSockInfo *info) noexcept UDP_EXCLUDES(info->queueLock);

/*
 * The owner's receive (receive.cpp): from one of its sockets, unless a
 * receive is under way there; false once receiving has stopped (the queue
 * is full, or the socket is leaving). UdpOwnerUnwatch stops the thread's
 * notifier from waiting on the socket.
 */
bool UdpOwnerReceive(UdpThreadData *tsd, UdpSockInfo *info) noexcept;
void UdpOwnerUnwatch(UdpSockInfo *info) noexcept;

/*
 * A member of an owner's set that nobody may receive from (its queue is
 * full, or its read side shut) reports nothing until a read makes room
 * (UdpRecvResume unparks it): else the set would stay readable, and its
 * owner or the watcher would spin on it.
 */
void UdpSetPark(UdpOwnerSet *set, UdpSockInfo *info) noexcept UDP_EXCLUDES(info->queueLock);
/* Parks a member whatever its state: its receive lock is held by another. */
void UdpSetParkAll(UdpOwnerSet *set, UdpSockInfo *info) noexcept UDP_EXCLUDES(info->queueLock);

/*
 * The owner's lists (inbox.cpp). UdpInboxAdd appends info to owner's
 * inbox (more: the socket may hold more than was taken), true when the
 * owner needs an alert; UdpInboxDrop takes it out;
 * UdpInboxTake moves the calling thread's inbox to its ready list, whose
 * channels UdpReadyAdd and UdpReadyRemove put on and take off.
 */
bool UdpInboxAdd(UdpThreadData *owner, UdpSockInfo *info, bool more) noexcept;
void UdpInboxDrop(UdpThreadData *reporter, UdpSockInfo *info) noexcept;
void UdpInboxTake(UdpThreadData *tsd) noexcept;
void UdpReadyAdd(UdpThreadData *tsd, UdpSockInfo *info) noexcept;
void UdpReadyRemove(UdpThreadData *tsd, UdpSockInfo *info) noexcept;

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

/* Releases every datagram still queued on the record, and its reader (at close). */
void UdpQueueRelease(UdpSockInfo *info) noexcept UDP_EXCLUDES(info->queueLock);

#endif /* UDP_EVENTS_H */
