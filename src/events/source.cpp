/*
 * source.cpp -- the per-thread event source: takes the watcher's reports
 * of channels whose queues it filled and keeps one readable event queued
 * for each channel with datagrams waiting; where the thread's notifier
 * waits on sockets itself, it has the owner receive when one turns
 * readable.
 */
#include "events.h"
#include "reader.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace {

/*
 * Handler calls of one channel, one datagram each, in a row within one
 * pass of the event loop. Each goes to the end of the event queue, behind
 * what others have queued; after these the channel waits for the next
 * pass, so other sources (timers among them) have their turn, and an
 * update returns.
 */
constexpr int UDP_CALLS_PER_PASS = 64;

/*
 * Handler calls in a row that read nothing, after which a channel's handler
 * waits for the next arrival: enough for a few handlers that each set the
 * next in its place before one reads, and a handler that never reads costs
 * nothing once they are spent.
 */
constexpr int UDP_QUIET_CALLS = 4;


/*
 * Whether a read of the channel would find something: a queued datagram,
 * or bytes the channel layer holds of the one delivered last.
 */
bool
UdpHasInput(UdpSockInfo *info)
{
    {
        UdpLockGuard guard(info->queueLock);
        if (info->queueHead != nullptr) {
            return true;
        }
    }
    return Tcl_InputBuffered(info->channel) > 0;
}

/*
 * The owner takes note of what arrived since it last looked: -peer shows
 * the newest arrival's sender from the owner's next pass on, never in the
 * middle of a script, whichever thread received it, and never while the
 * channel layer still holds bytes of the datagram read last: -peer names
 * the sender of the bytes a script reads.
 */
void
UdpSeeArrivals(UdpSockInfo *info)
{
    bool reading = Tcl_InputBuffered(info->channel) > 0;
    UdpLockGuard guard(info->queueLock);
    if (info->arrivedFresh) {
        info->arrivedFresh = false;
        info->quietCalls = 0;    /* something new for a handler that read nothing */
    }
    if (info->arrivedNew && !reading) {
        info->arrivedNew = false;
        info->peer = info->arrived;
    }
}

/* Queues the channel's readable event, unless one is queued or it is moot. */
void
UdpQueueReadable(UdpSockInfo *info)
{
    if (info->readablePosted || !(info->watchMask & TCL_READABLE) || !UdpHasInput(info)) {
        return;
    }
    UdpReadableEvent *ev = static_cast<UdpReadableEvent *>(
        static_cast<void *>(Tcl_AttemptAlloc(sizeof(UdpReadableEvent))));
    if (ev == nullptr) {
        UdpReadyAdd(UdpGetThreadData(), info);    /* no memory now: the next check tries again */
        return;
    }
    ev->header.proc = UdpReadableEventProc;
    ev->header.nextPtr = nullptr;
    ev->channel = info->channel;
    ev->sockInfo = info;
    info->readablePosted = true;
    Tcl_QueueEvent(&ev->header, TCL_QUEUE_TAIL);
}

/*
 * An owner woken for a channel the watcher has filled, and left before it
 * found the socket empty, takes what else waits on the socket itself,
 * unless a receive is under way: busy
 * channels of many threads are received by their own threads, not all by
 * the one watcher, and during a burst two threads take from the system.
 */
void
UdpHelpReceive(UdpThreadData *tsd, UdpSockInfo *info)
{
    if (info->ownerSet == nullptr) {    /* else the notifier wakes this thread for it */
        UdpOwnerReceive(tsd, info);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * UdpOwnerReady --
 *
 *	The thread's notifier found a socket of its own readable: receives
 *	from it here, without waiting for the watcher.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Queues datagrams and the channel's readable event. While nobody may
 *	receive (the queue is full, or the read side shut) the socket is
 *	parked in the thread's set, which would otherwise report it
 *	readable at every pass; UdpRecvResume unparks it.
 *
 *----------------------------------------------------------------------
 */
void
UdpOwnerReady(void *clientData, int) noexcept
{
    UdpSockInfo *info = static_cast<UdpSockInfo *>(clientData);
    if (!UdpOwnerReceive(UdpGetThreadData(), info)) {
        /* Parked, not taken out: the set lives as long as its members. */
        UdpSetPark(info->ownerSet, info);
    }
    UdpSeeArrivals(info);
    info->passLeft = UDP_CALLS_PER_PASS;
    UdpQueueReadable(info);
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * UdpEventSetup --
 *
 *	Keeps the notifier from blocking while a channel of this thread
 *	waits for its readable event or the watcher has reported one.
 *	Channels whose datagrams only wait for a handler or a read let it
 *	block.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	May make the notifier's wait return at once.
 *
 *----------------------------------------------------------------------
 */
void
UdpEventSetup(void *, int flags) noexcept
{
    if (!(flags & TCL_FILE_EVENTS)) {
        return;
    }
    UdpThreadData *tsd = UdpGetThreadData();
    if (tsd->readyHead != nullptr || tsd->inbox.filled.load(std::memory_order_acquire)) {
        UdpPollSoon();
    } else if (tsd->ownerSet != nullptr && !(flags & TCL_DONT_WAIT)) {
        UdpOwnerSetHome(tsd->ownerSet);
    }
    tsd->ownerSetTaken = false;
}

/*
 *----------------------------------------------------------------------
 *
 * UdpEventCheck --
 *
 *	Takes the channels the watcher has reported since the last check
 *	and queues the readable event of every channel on the ready list.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Queues readable events, at most one per channel: a handler runs
 *	once per pass of the event loop, after which other event sources
 *	have their turn. Nothing here calls the system: the datagrams are
 *	already queued.
 *
 *----------------------------------------------------------------------
 */
void
UdpEventCheck(void *, int) noexcept
{
    UdpThreadData *tsd = UdpGetThreadData();
    if (tsd->ownerSet != nullptr) {
        UdpOwnerSetAway(tsd);
    }
    UdpInboxTake(tsd);
    UdpSockInfo *ready = tsd->readyHead;
    tsd->readyHead = tsd->readyTail = nullptr;
    while (ready != nullptr) {
        UdpSockInfo *next = ready->readyNext;
        ready->readyListed = false;
        ready->passLeft = UDP_CALLS_PER_PASS;
        if (ready->reportTaken) {
            ready->reportTaken = false;
            UdpHelpReceive(tsd, ready);
        }
        UdpSeeArrivals(ready);
        UdpQueueReadable(ready);
        ready = next;
    }
}

namespace {

/* Members taken from the thread's own set at once. */
constexpr int UDP_SET_TAKE = 64;

/*
 * The notifier found the thread's own set readable: every member that
 * holds data is received from, one pass each. Nothing here runs a script,
 * so no member closes meanwhile.
 */
void
UdpOwnerSetReady(void *clientData, int) noexcept
{
    UdpThreadData *tsd = static_cast<UdpThreadData *>(clientData);
    if (tsd->ownerSetTaken) {
        /* The check took what woke the thread; what came since wakes the
         * next wait at once. */
        tsd->ownerSetTaken = false;
        return;
    }
    std::uint64_t keys[UDP_SET_TAKE];
    int n = UdpLevelSetTake(tsd->ownerSet->levels, keys, UDP_SET_TAKE);
    for (int i = 0; i < n; i++) {
        UdpOwnerReady(UdpMemberOf(keys[i]), 0);
    }
}

/* The calling thread's own set, made at its first use, or NULL where the
 * thread's notifier cannot wait on it. */
UdpOwnerSet *
UdpOwnerSetGet(UdpThreadData *tsd)
{
    if (tsd->ownerSet != nullptr || tsd->ownerSetTried) {
        return tsd->ownerSet;
    }
    UdpLevelSet *levels = UdpLevelSetCreate();
    UdpOwnerSet *set = levels != nullptr ? new (std::nothrow) UdpOwnerSet : nullptr;
    if (set == nullptr) {
        if (levels != nullptr) {
            UdpLevelSetFree(levels);
        }
        return nullptr;    /* tried again at the next open */
    }
    set->levels = levels;
    set->owner = tsd;
    set->ownerThread = Tcl_GetCurrentThread();
    /* Made while a script runs: the owner is away, the watcher armed. */
    if (!UdpWatchFile(UdpLevelSetFd(levels), UdpOwnerSetReady, tsd)) {
        tsd->ownerSetTried = true;    /* this thread's notifier waits on no descriptor */
    } else if (UdpSetInsert(set) == 0) {
        tsd->ownerSet = set;
        return set;
    } else {
        UdpUnwatchFile(UdpLevelSetFd(levels));
    }
    UdpLevelSetFree(levels);
    delete set;
    return nullptr;
}

} // namespace

/*
 * The owner goes into its notifier's wait, which the set wakes: the
 * watcher stops watching the set.
 */
void
UdpOwnerSetHome(UdpOwnerSet *set) noexcept
{
    if (set->away.load(std::memory_order_relaxed)) {
        set->away.store(false, std::memory_order_seq_cst);
        UdpPollerDisarmSet(udpPoller, set->levels, set->key);
    }
}

/*
 * The owner is back from its wait and may now run scripts for a while: it
 * receives what its set holds now, which woke it, and then has the watcher
 * watch the set until its next wait. Armed before that receive, the
 * watcher would be woken for the same datagrams.
 */
void
UdpOwnerSetAway(UdpThreadData *tsd) noexcept
{
    UdpOwnerSet *set = tsd->ownerSet;
    if (!set->away.load(std::memory_order_relaxed)) {
        tsd->ownerSetTaken = false;
        UdpOwnerSetReady(tsd, 0);
        tsd->ownerSetTaken = true;
        set->away.store(true, std::memory_order_seq_cst);
        UdpPollerArmSet(udpPoller, set->levels, set->key);
    }
}

/*
 * Where the thread's notifier can wait on descriptors, the socket joins the
 * thread's own set, which the notifier waits on as one descriptor however
 * many sockets the thread has: an arrival wakes the owner itself, once. Its
 * own registration in the watcher's poller is disarmed from then on: the
 * set's stands for it.
 */
void
UdpOwnerWatch(UdpSockInfo *info) noexcept
{
    UdpThreadData *tsd = UdpGetThreadData();
    UdpOwnerSet *set = info->ownerSet == nullptr && !tsd->exiting ? UdpOwnerSetGet(tsd) : nullptr;
    if (set == nullptr) {
        return;
    }
    int added;
    {
        UdpLockGuard guard(set->lock);
        added = UdpLevelSetAdd(set->levels, info->sock, UdpMemberKey(info));
    }
    if (added == 0) {
        info->ownerSet = set;
        tsd->ownerSetMembers++;
        info->inSet.store(true, std::memory_order_seq_cst);
        UdpPollerDisarm(udpPoller, info->sock, info->pollKey);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * UdpRecvResume --
 *
 *	Starts receiving for a socket the calling thread has just taken
 *	over, or whose full queue a read has just taken below its limit.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Arms the socket in the poller (what arrived meanwhile is reported
 *	at once), or leaves it FULL, or SHUT; the thread's notifier waits on it too
 *	where it can. Queues a readable event for what waits already.
 *
 * Locking:
 *	Takes the record's queue lock.
 *
 *----------------------------------------------------------------------
 */
void
UdpRecvResume(UdpSockInfo *info) noexcept
{
    bool receiving;
    {
        UdpLockGuard guard(info->queueLock);
        if (info->recvState == UDP_RECV_SHUT) {
            return;    /* the read side is closed: nobody receives again */
        }
        if (info->queuedBytes >= UdpQueueLimit()) {
            info->recvState = UDP_RECV_FULL;
        } else if (info->recvState != UDP_RECV_WATCHED) {
            info->recvState = UDP_RECV_WATCHED;
            if (info->inSet.load(std::memory_order_relaxed)) {
                UdpLevelSetUnpark(info->ownerSet->levels, info->sock, UdpMemberKey(info));
            } else {
                UdpPollerArm(udpPoller, info->sock, info->pollKey);
            }
        }
        receiving = info->recvState == UDP_RECV_WATCHED;
    }
    if (receiving) {
        UdpOwnerWatch(info);
    }
    UdpReadableNotice(info);
}

/*
 *----------------------------------------------------------------------
 *
 * UdpQueueTake --
 *
 *	Takes the oldest queued datagram for the reader, unless the queue
 *	is empty (or, with nonEmpty, its oldest datagram is empty).
 *
 * Results:
 *	The datagram, which the caller owns, or NULL.
 *
 * Side effects:
 *	Sets the channel's peer to its sender and counts the delivery; a
 *	take that brings a full queue below its limit resumes receiving.
 *
 *----------------------------------------------------------------------
 */
UdpDatagram *
UdpQueueTake(UdpSockInfo *info, bool nonEmpty) noexcept
{
    UdpDatagram *dg;
    bool resume;
    {
        UdpLockGuard guard(info->queueLock);
        dg = info->queueHead;
        if (dg == nullptr || (nonEmpty && dg->length == 0)) {
            return nullptr;
        }
        info->queueHead = dg->next;
        info->queuedBytes -= UdpDatagramCost(dg->length);
        resume = info->recvState == UDP_RECV_FULL && info->queuedBytes < UdpQueueLimit();
    }
    info->peer = dg->sender;
    info->deliveries++;
    if (resume) {
        UdpRecvResume(info);
    }
    return dg;
}

/*
 *----------------------------------------------------------------------
 *
 * UdpReadableEventProc --
 *
 *	Handles a channel's queued readable event: arms the channel so that
 *	the handler's read delivers the oldest datagram, and notifies the
 *	channel readable. While the channel layer still holds the rest of
 *	the datagram delivered last, the read gets that rest instead, never
 *	the next datagram joined to it.
 *
 * Results:
 *	1 when handled; 0 to leave it queued (file events not being served).
 *
 * Side effects:
 *	Runs the channel's readable handlers. When they read and leave
 *	datagrams queued, and the channel is still open here, its next
 *	event goes to the end of the event queue, up to UDP_CALLS_PER_PASS
 *	times in a row; then the channel goes back on the ready list, and
 *	its next event is queued at the next pass.
 *
 *----------------------------------------------------------------------
 */
int
UdpReadableEventProc(Tcl_Event *evPtr, int flags) noexcept
{
    if (!(flags & TCL_FILE_EVENTS)) {
        return 0;
    }
    UdpReadableEvent *ev = reinterpret_cast<UdpReadableEvent *>(evPtr);
    UdpSockInfo *info = ev->sockInfo;
    info->readablePosted = false;
    if (!UdpHasInput(info)) {
        return 1;    /* read meanwhile without an event */
    }
    UdpReaderBoundary(info, true);
    if (UdpReaderCanStart(info)) {
        UdpDatagram *dg = UdpQueueTake(info, true);
        if (dg != nullptr) {
            UdpReaderStart(info, dg);
        }
    }

    UdpThreadData *tsd = UdpGetThreadData();
    UdpServiceFrame frame = {info, tsd->serving};
    unsigned long deliveries = info->deliveries;
    int held = Tcl_InputBuffered(info->channel);
    tsd->serving = &frame;
    Tcl_NotifyChannel(info->channel, TCL_READABLE);
    tsd->serving = frame.outer;
    if (frame.info == nullptr) {
        return 1;    /* closed or handed away by its handler */
    }
    bool quiet = frame.info->deliveries == deliveries && Tcl_InputBuffered(info->channel) == held;
    if (quiet) {
        /* Nothing read: the datagram its start put into the channel layer
         * goes back to the queue, or the layer would call the handler at
         * every pass for it. */
        UdpReaderTakeBack(frame.info);
    }
    if (!quiet) {
        frame.info->quietCalls = 0;
    } else if (++frame.info->quietCalls >= UDP_QUIET_CALLS) {
        /* The handler hears again when more arrives, not at every pass,
         * which would keep the thread busy for nothing. */
        return 1;
    } else {
        /* A handler may have set another in its place without reading:
         * the new one is called at the next pass. */
        UdpReadableNotice(frame.info);
        return 1;
    }
    if (frame.info->passLeft > 0) {
        frame.info->passLeft--;
        UdpQueueReadable(frame.info);
    } else {
        UdpReadableNotice(frame.info);
    }
    return 1;
}

/*
 *----------------------------------------------------------------------
 *
 * UdpReadableNotice --
 *
 *	Puts the channel on the calling thread's ready list when datagrams
 *	(or the end of a line) wait, the channel layer waits for
 *	readability, and no readable event of the channel is queued or due.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	The thread's next check queues the channel's readable event; its
 *	next wait does not block. The calling thread must own the channel.
 *
 *----------------------------------------------------------------------
 */
void
UdpReadableNotice(UdpSockInfo *info) noexcept
{
    if (info->readablePosted || info->readyListed || !(info->watchMask & TCL_READABLE)
        || !UdpHasInput(info)) {
        return;
    }
    UdpReadyAdd(UdpGetThreadData(), info);
}

namespace {

/* Selects the readable events of the channel given as clientData. */
int
UdpEventMatch(Tcl_Event *evPtr, void *clientData) noexcept
{
    return evPtr->proc == UdpReadableEventProc
        && reinterpret_cast<UdpReadableEvent *>(evPtr)->channel
               == static_cast<Tcl_Channel>(clientData);
}

} // namespace

void
UdpReadableCancel(UdpSockInfo *info) noexcept
{
    UdpThreadData *tsd = UdpGetThreadData();
    Tcl_DeleteEvents(UdpEventMatch, info->channel);
    info->readablePosted = false;
    UdpReadyRemove(tsd, info);
    for (UdpServiceFrame *f = tsd->serving; f != nullptr; f = f->outer) {
        if (f->info == info) {
            f->info = nullptr;
        }
    }
}
