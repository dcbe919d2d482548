/*
 * source.cpp -- the per-thread event source: receives from the sockets the
 * watcher has handed to this thread, queues their datagrams, keeps one
 * readable event queued for each channel with datagrams waiting, and gives
 * each socket back to the watcher once it is drained.
 */
#include "events.h"

#include <cerrno>
#include <cstring>

namespace {

/* Datagrams one receive call takes. */
constexpr int UDP_RECV_BATCH = 32;

/*
 * Datagrams one check takes from one socket at most. Taking a burst into
 * the queue quickly keeps the kernel from dropping it while the script
 * works through it; the bound keeps other sockets and event sources from
 * waiting behind a flood.
 */
constexpr int UDP_DRAIN_PASS = 256;

/* Room for the largest datagram. */
constexpr std::size_t UDP_SLOT_SIZE = 65536;

/*
 * The receive scratch of a thread: one slot of the largest size per
 * datagram of a batch, and the senders' addresses. Only the pages that
 * datagrams touch take memory.
 */
struct UdpRecvArea {
    UdpRecvSlot slots[UDP_RECV_BATCH];
    UdpAddress from[UDP_RECV_BATCH];
    unsigned char data[UDP_RECV_BATCH][UDP_SLOT_SIZE];
};

UdpRecvArea *
UdpGetRecvArea(UdpThreadData *tsd)
{
    if (tsd->recvBuffer == nullptr) {
        tsd->recvBuffer = static_cast<unsigned char *>(UdpAttemptAlloc(sizeof(UdpRecvArea)));
    }
    return reinterpret_cast<UdpRecvArea *>(tsd->recvBuffer);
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

/*
 * Whether a read of the channel would find something: a queued datagram,
 * or the end of the line that a gets waits for in the datagram delivered
 * last (see UdpChanInput).
 */
bool
UdpHasInput(UdpSockInfo *info)
{
    if (info->queueHead != nullptr) {
        return true;
    }
    if (info->lineOpen && Tcl_InputBuffered(info->channel) == 0) {
        info->lineOpen = false;    /* the rest was read: no line waits */
    }
    return info->lineOpen;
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
        UdpReadableNotice(info);    /* no memory now: the next check tries again */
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
 *----------------------------------------------------------------------
 *
 * UdpQueueDatagram --
 *
 *	Queues one received datagram on its socket.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	The datagram, empty or not, is appended to the queue (holding its
 *	own length only) and the peer shows its sender. A datagram for
 *	which no memory can be had is dropped, as the kernel would.
 *
 *----------------------------------------------------------------------
 */
void
UdpQueueDatagram(UdpSockInfo *info, const UdpRecvSlot &slot, const UdpAddress &sender)
{
    int n = (int) slot.length;
    UdpDatagram *dg = static_cast<UdpDatagram *>(UdpAttemptAlloc(UdpDatagramCost(n)));
    if (dg == nullptr) {
        return;
    }
    std::memcpy(dg->Data(), slot.data, (std::size_t) n);
    dg->length = n;
    dg->next = nullptr;
    dg->sender = sender;
    if (slot.fromLength < sizeof(sa_family_t)
        || (sender.sa.sa_family != AF_INET && sender.sa.sa_family != AF_INET6)) {
        dg->sender.sa.sa_family = AF_UNSPEC;
    } else {
        info->peer = sender;
    }
    if (info->queueHead == nullptr) {
        info->queueHead = dg;
    } else {
        info->queueTail->next = dg;
    }
    info->queueTail = dg;
    info->queuedBytes += UdpDatagramCost(n);
}

/*
 *----------------------------------------------------------------------
 *
 * UdpDrain --
 *
 *	Receives what waits on a socket of the drain list, up to
 *	UDP_DRAIN_PASS datagrams, UDP_RECV_BATCH a call.
 *
 * Results:
 *	true when the socket stays on the drain list (it may hold more).
 *
 * Side effects:
 *	A socket found empty is armed in the poller again and goes back to
 *	the watcher; one whose queue reached its limit is left full, and
 *	the read that makes room puts it back on the drain list. Near the
 *	limit fewer are taken at once, so the queue never passes it by
 *	more than one datagram.
 *
 *----------------------------------------------------------------------
 */
bool
UdpDrain(UdpSockInfo *info, UdpRecvArea *area)
{
    for (int taken = 0; taken < UDP_DRAIN_PASS; taken += UDP_RECV_BATCH) {
        if (info->queuedBytes >= UDP_QUEUE_LIMIT) {
            info->recvState = UDP_RECV_FULL;
            return false;
        }
        std::size_t room = (UDP_QUEUE_LIMIT - info->queuedBytes)
            / UdpDatagramCost(UDP_MAX_DATAGRAM);
        int want = room < 1 ? 1
            : room > (std::size_t) UDP_RECV_BATCH ? UDP_RECV_BATCH : (int) room;
        for (int i = 0; i < want; i++) {
            area->slots[i].data = area->data[i];
            area->slots[i].capacity = UDP_MAX_DATAGRAM;
            area->slots[i].from = &area->from[i];
            area->slots[i].fromCapacity = sizeof(UdpAddress);
            area->from[i].sa.sa_family = AF_UNSPEC;
        }
        int got = UdpSocketReceive(info->sock, area->slots, want);
        for (int i = 0; i < got; i++) {
            UdpQueueDatagram(info, area->slots[i], area->from[i]);
        }
        if (got > 0) {
            UdpReadableNotice(info);
        }
        if (got < want) {
            /* Empty now (or an error, which the call has cleared): back to
             * the watcher, which reports at once what arrives meanwhile. */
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
 *	still hold datagrams, or a channel waits for its readable event.
 *	Sockets that only wait in the watcher, or whose datagrams only wait
 *	for a handler or a read, let it block.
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
    if (tsd->drainHead != nullptr || tsd->readyHead != nullptr
        || tsd->inbox.filled.load(std::memory_order_acquire)) {
        UdpPollSoon();
    }
}

/*
 *----------------------------------------------------------------------
 *
 * UdpEventCheck --
 *
 *	Receives from every socket on this thread's drain list, after
 *	adding the ones the watcher has reported since the last check, then
 *	queues the readable event of every channel on the ready list.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Queues datagrams (see UdpDrain) and readable events, at most one
 *	per channel: a handler runs once per pass of the event loop, after
 *	which other event sources have their turn.
 *
 *----------------------------------------------------------------------
 */
void
UdpEventCheck(void *, int) noexcept
{
    UdpThreadData *tsd = UdpGetThreadData();
    UdpTakeInbox(tsd);
    UdpRecvArea *area = tsd->drainHead != nullptr ? UdpGetRecvArea(tsd) : nullptr;
    if (area != nullptr) {    /* without memory now, the next check tries again */
        UdpSockInfo *info = tsd->drainHead;
        tsd->drainHead = tsd->drainTail = nullptr;
        while (info != nullptr) {
            UdpSockInfo *next = info->drainNext;
            if (UdpDrain(info, area)) {
                UdpDrainAppend(tsd, info);
            }
            info = next;
        }
    }
    UdpSockInfo *ready = tsd->readyHead;
    tsd->readyHead = tsd->readyTail = nullptr;
    while (ready != nullptr) {
        UdpSockInfo *next = ready->readyNext;
        ready->readyListed = false;
        UdpQueueReadable(ready);
        ready = next;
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
 *	Runs the channel's readable handlers. When they leave datagrams
 *	queued, and the channel is still open here, the channel goes back on
 *	the ready list: its next event is queued at the next pass.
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
    info->readArmed = Tcl_InputBuffered(info->channel) == 0;

    UdpThreadData *tsd = UdpGetThreadData();
    UdpServiceFrame frame = {info, tsd->serving};
    tsd->serving = &frame;
    Tcl_NotifyChannel(info->channel, TCL_READABLE);
    tsd->serving = frame.outer;
    if (frame.info != nullptr) {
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
    UdpThreadData *tsd = UdpGetThreadData();
    info->readyListed = true;
    info->readyNext = nullptr;
    if (tsd->readyHead == nullptr) {
        tsd->readyHead = info;
    } else {
        tsd->readyTail->readyNext = info;
    }
    tsd->readyTail = info;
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
    if (info->readyListed) {
        UdpSockInfo *prev = nullptr;
        for (UdpSockInfo *r = tsd->readyHead; r != nullptr; prev = r, r = r->readyNext) {
            if (r != info) {
                continue;
            }
            (prev == nullptr ? tsd->readyHead : prev->readyNext) = r->readyNext;
            if (tsd->readyTail == r) {
                tsd->readyTail = prev;
            }
            break;
        }
        info->readyListed = false;
    }
    for (UdpServiceFrame *f = tsd->serving; f != nullptr; f = f->outer) {
        if (f->info == info) {
            f->info = nullptr;
        }
    }
}
