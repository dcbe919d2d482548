/*
 * source.cpp -- the per-thread event source: receives from the sockets the
 * watcher has handed to this thread, queues each datagram with a readable
 * event, and gives each socket back to the watcher once it is drained.
 */
#include "events.h"

#include <cerrno>
#include <cstring>

namespace {

/* The receive scratch: sized for the largest datagram, one per thread. */
constexpr int UDP_RECV_BUFFER = 65536;

/* Datagrams one check takes from one socket, so no socket or other event
 * source waits behind a flood. */
constexpr int UDP_DRAIN_BATCH = 32;

unsigned char *
UdpRecvBuffer(UdpThreadData *tsd)
{
    if (tsd->recvBuffer == nullptr) {
        tsd->recvBuffer = static_cast<unsigned char *>(UdpAttemptAlloc(UDP_RECV_BUFFER));
    }
    return tsd->recvBuffer;
}

void
UdpDrainAppend(UdpThreadData *tsd, UdpSockInfo *info)
{
    info->recvState = UDP_RECV_DRAIN;
    info->drainNext = nullptr;
    if (tsd->drainHead == nullptr) {
        tsd->drainHead = info;
    } else {
        tsd->drainTail->drainNext = info;
    }
    tsd->drainTail = info;
}

/* Moves the watcher's reports to the end of the drain list. */
void
UdpTakeInbox(UdpThreadData *tsd)
{
    UdpInbox &inbox = tsd->inbox;
    if (!inbox.filled.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard<std::mutex> lock(inbox.lock);
    for (UdpSockInfo *info = inbox.head; info != nullptr; info = info->reportNext) {
        info->reported = false;
        /* Only an armed socket is reported. */
        if (info->recvState == UDP_RECV_WATCHED) {
            UdpDrainAppend(tsd, info);
        }
    }
    inbox.head = inbox.tail = nullptr;
    inbox.filled.store(false, std::memory_order_relaxed);
}

/* Queues a readable event for the datagram just queued on info. */
bool
UdpQueueReadable(UdpSockInfo *info)
{
    UdpReadableEvent *ev = static_cast<UdpReadableEvent *>(
        static_cast<void *>(Tcl_AttemptAlloc(sizeof(UdpReadableEvent))));
    if (ev == nullptr) {
        return false;
    }
    ev->header.proc = UdpReadableEventProc;
    ev->header.nextPtr = nullptr;
    ev->channel = info->channel;
    ev->sockInfo = info;
    Tcl_QueueEvent(&ev->header, TCL_QUEUE_TAIL);
    return true;
}

/*
 *----------------------------------------------------------------------
 *
 * UdpReceiveOne --
 *
 *	One receive from a socket on the drain list.
 *
 * Results:
 *	false when the socket had nothing to give; true otherwise (a
 *	datagram was queued, or dropped for want of memory, or an error
 *	was consumed).
 *
 * Side effects:
 *	A received datagram is appended to the queue (holding its own
 *	length only), the peer shows its sender, and a readable event is
 *	queued for a datagram of at least one byte. A datagram for which
 *	no memory can be had is dropped, as the kernel would.
 *
 *----------------------------------------------------------------------
 */
bool
UdpReceiveOne(UdpSockInfo *info, unsigned char *buf)
{
    UdpAddress from;
    socklen_t fromLen = sizeof from;
    std::memset(&from, 0, sizeof from);
    ssize_t n = recvfrom(info->sock, buf, UDP_MAX_DATAGRAM, 0, &from.sa, &fromLen);
    if (n < 0) {
        /* A pending socket error is reported once and cleared by the call. */
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }
    if (fromLen < sizeof(sa_family_t)
        || (from.sa.sa_family != AF_INET && from.sa.sa_family != AF_INET6)) {
        from.sa.sa_family = AF_UNSPEC;
    }

    UdpDatagram *dg = static_cast<UdpDatagram *>(UdpAttemptAlloc(UdpDatagramCost((int) n)));
    if (dg == nullptr) {
        return true;
    }
    if (n > 0 && !UdpQueueReadable(info)) {
        UdpFree(dg);
        return true;
    }
    std::memcpy(dg->Data(), buf, (std::size_t) n);
    dg->length = (int) n;
    dg->sender = from;
    dg->next = nullptr;
    if (from.sa.sa_family != AF_UNSPEC) {
        info->peer = from;
    }
    if (info->queueHead == nullptr) {
        info->queueHead = dg;
    } else {
        info->queueTail->next = dg;
    }
    info->queueTail = dg;
    info->queuedBytes += UdpDatagramCost((int) n);
    return true;
}

/*
 *----------------------------------------------------------------------
 *
 * UdpDrain --
 *
 *	Receives up to UDP_DRAIN_BATCH datagrams from a socket on the drain
 *	list.
 *
 * Results:
 *	true when the socket stays on the drain list (it may hold more).
 *
 * Side effects:
 *	A socket found empty is armed in the poller again and goes back to
 *	the watcher; one whose queue reached its limit is left full, and
 *	the read that makes room puts it back on the drain list.
 *
 *----------------------------------------------------------------------
 */
bool
UdpDrain(UdpSockInfo *info, unsigned char *buf)
{
    for (int i = 0; i < UDP_DRAIN_BATCH; i++) {
        if (info->queuedBytes >= UDP_QUEUE_LIMIT) {
            info->recvState = UDP_RECV_FULL;
            return false;
        }
        if (!UdpReceiveOne(info, buf)) {
            info->recvState = UDP_RECV_WATCHED;
            UdpPollerArm(udpPoller, info->sock, info->pollKey);
            return false;
        }
    }
    return true;
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * UdpEventSetup --
 *
 *	Keeps the notifier from blocking while a socket of this thread may
 *	still hold datagrams. Sockets that only wait in the watcher, or
 *	whose datagrams only wait to be read, let it block.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	May set the maximum block time to zero.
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
    if (tsd->drainHead != nullptr || tsd->inbox.filled.load(std::memory_order_acquire)) {
        Tcl_Time zero = {0, 0};
        Tcl_SetMaxBlockTime(&zero);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * UdpEventCheck --
 *
 *	Receives from every socket on this thread's drain list, after
 *	adding the ones the watcher has reported since the last check.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Queues datagrams and readable events; see UdpDrain.
 *
 *----------------------------------------------------------------------
 */
void
UdpEventCheck(void *, int) noexcept
{
    UdpThreadData *tsd = UdpGetThreadData();
    UdpTakeInbox(tsd);
    if (tsd->drainHead == nullptr) {
        return;
    }
    unsigned char *buf = UdpRecvBuffer(tsd);
    if (buf == nullptr) {
        return;    /* no memory now: try again at the next check */
    }
    UdpSockInfo *info = tsd->drainHead;
    tsd->drainHead = tsd->drainTail = nullptr;
    while (info != nullptr) {
        UdpSockInfo *next = info->drainNext;
        if (UdpDrain(info, buf)) {
            UdpDrainAppend(tsd, info);
        }
        info = next;
    }
}

/*
 *----------------------------------------------------------------------
 *
 * UdpRecvStart --
 *
 *	Starts receiving for a socket the calling thread has just taken
 *	over: it goes on the drain list, so the thread's next check receives
 *	what arrived while nobody was watching, or stays full.
 *
 *----------------------------------------------------------------------
 */
void
UdpRecvStart(UdpSockInfo *info) noexcept
{
    if (info->queuedBytes >= UDP_QUEUE_LIMIT) {
        info->recvState = UDP_RECV_FULL;
    } else {
        UdpDrainAppend(UdpGetThreadData(), info);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * UdpRecvStop --
 *
 *	Takes a socket out of the calling thread's drain list and out of
 *	the inbox of reporter, the owner the watcher reported it to. The
 *	caller has already cleared the owner, so no new report comes.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	recvState becomes OFF.
 *
 *----------------------------------------------------------------------
 */
void
UdpRecvStop(UdpSockInfo *info, UdpThreadData *reporter) noexcept
{
    if (reporter != nullptr) {
        UdpInbox &inbox = reporter->inbox;
        std::lock_guard<std::mutex> lock(inbox.lock);
        if (info->reported) {
            UdpSockInfo *prev = nullptr;
            for (UdpSockInfo *r = inbox.head; r != nullptr; prev = r, r = r->reportNext) {
                if (r != info) {
                    continue;
                }
                (prev == nullptr ? inbox.head : prev->reportNext) = r->reportNext;
                if (inbox.tail == r) {
                    inbox.tail = prev;
                }
                break;
            }
            info->reported = false;
            inbox.filled.store(inbox.head != nullptr, std::memory_order_release);
        }
    }
    if (info->recvState == UDP_RECV_DRAIN) {
        UdpThreadData *tsd = UdpGetThreadData();
        UdpSockInfo *prev = nullptr;
        for (UdpSockInfo *r = tsd->drainHead; r != nullptr; prev = r, r = r->drainNext) {
            if (r != info) {
                continue;
            }
            (prev == nullptr ? tsd->drainHead : prev->drainNext) = r->drainNext;
            if (tsd->drainTail == r) {
                tsd->drainTail = prev;
            }
            break;
        }
    }
    info->recvState = UDP_RECV_OFF;
}

/*
 *----------------------------------------------------------------------
 *
 * UdpReadableEventProc --
 *
 *	Handles a queued readable event: arms the channel so that the
 *	handler's read delivers, and notifies the channel readable.
 *
 * Results:
 *	1 when handled; 0 to leave it queued (file events not being served).
 *
 * Side effects:
 *	Runs the channel's readable handlers.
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
    ev->sockInfo->readArmed = 1;
    Tcl_NotifyChannel(ev->sockInfo->channel, TCL_READABLE);
    return 1;
}

/* Selects the readable events of the channel given as clientData. */
int
UdpEventMatch(Tcl_Event *evPtr, void *clientData) noexcept
{
    return evPtr->proc == UdpReadableEventProc
        && reinterpret_cast<UdpReadableEvent *>(evPtr)->channel
               == static_cast<Tcl_Channel>(clientData);
}
