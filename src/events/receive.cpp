/*
 * receive.cpp -- taking datagrams from a socket into its channel's queue,
 * for whichever thread receives: the watcher, or an owner whose notifier
 * woke it for the socket; and stopping it when a socket closes or leaves
 * its thread.
 */
#include "events.h"

#include <cstdlib>
#include <cstring>

/* Datagrams one receive call takes. */
constexpr int UDP_RECV_BATCH = 32;

/* Room for the largest datagram. */
constexpr std::size_t UDP_SLOT_SIZE = 65536;

struct UdpRecvArea {
    UdpRecvSlot slots[UDP_RECV_BATCH];
    UdpAddress from[UDP_RECV_BATCH];
    unsigned char data[UDP_RECV_BATCH][UDP_SLOT_SIZE];
};

UdpRecvArea *
UdpNewRecvArea() noexcept
{
    return static_cast<UdpRecvArea *>(UdpAttemptAlloc(sizeof(UdpRecvArea)));
}

std::size_t
UdpQueueLimit() noexcept
{
    /* Read once: the tests make it small to reach the limit quickly. */
    static const std::size_t limit = [] {
        const char *text = std::getenv("UDP_TEST_QUEUE_LIMIT");
        long value = text != nullptr ? std::atol(text) : 0;
        return value > 0 ? (std::size_t) value : UDP_QUEUE_LIMIT;
    }();
    return limit;
}

namespace {

/*
 * Datagrams one wake-up of the owner takes from one socket at most; the
 * bound keeps other sockets and event sources from waiting behind a flood.
 */
constexpr int UDP_OWNER_PASS = 256;

/* The calling thread's receive area, made at its first receive. */
UdpRecvArea *
UdpGetRecvArea(UdpThreadData *tsd)
{
    if (tsd->recvArea == nullptr) {
        tsd->recvArea = UdpNewRecvArea();
    }
    return tsd->recvArea;
}

/* Makes a datagram of one received slot, or NULL when no memory can be had:
 * it is dropped then, as the kernel would. */
UdpDatagram *
UdpMakeDatagram(const UdpRecvSlot &slot, const UdpAddress &sender)
{
    int n = (int) slot.length;
    UdpDatagram *dg = static_cast<UdpDatagram *>(UdpAttemptAlloc(UdpDatagramCost(n)));
    if (dg == nullptr) {
        return nullptr;
    }
    std::memcpy(dg->Data(), slot.data, (std::size_t) n);
    dg->length = n;
    dg->next = nullptr;
    dg->sender = sender;
    if (slot.fromLength < sizeof(sa_family_t)
        || (sender.sa.sa_family != AF_INET && sender.sa.sa_family != AF_INET6)) {
        dg->sender.sa.sa_family = AF_UNSPEC;
    }
    return dg;
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * UdpReceive --
 *
 *	Receives what waits on the socket into its queue, up to budget
 *	datagrams, UDP_RECV_BATCH a call. The system calls and the copies
 *	run outside the queue lock; only linking the batch holds it.
 *
 * Results:
 *	How many were queued, whether the socket was found empty (a call
 *	came back short; a failed call counts as empty, the call has
 *	cleared the error), and whether receiving goes on (the state is
 *	still WATCHED: not full, not halted).
 *
 * Side effects:
 *	A queue that reaches its limit turns the state FULL: nobody
 *	receives until the read that makes room. Near the limit fewer are
 *	taken at once, so the queue never passes it by more than one
 *	datagram.
 *
 *----------------------------------------------------------------------
 */
UdpReceived
UdpReceive(UdpSockInfo *info, UdpRecvArea *area, int budget) noexcept
{
    UdpReceived result = {0, false, false};
    std::size_t limit = UdpQueueLimit();
    int taken = 0;    /* received from the system, queued or dropped */
    while (taken < budget) {
        int want = 0;
        {
            UdpLockGuard guard(info->queueLock);
            if (info->recvState == UDP_RECV_WATCHED && info->queuedBytes >= limit) {
                info->recvState = UDP_RECV_FULL;
                /* Quiet until the read that makes room arms it again. */
                if (!info->inSet.load(std::memory_order_relaxed)) {
                    UdpPollerDisarm(udpPoller, info->sock, info->pollKey);
                }
            }
            if (info->recvState == UDP_RECV_WATCHED) {
                std::size_t room = (limit - info->queuedBytes) / UdpDatagramCost(UDP_MAX_DATAGRAM);
                want = room < 1 ? 1
                    : room > (std::size_t) UDP_RECV_BATCH ? UDP_RECV_BATCH : (int) room;
            }
        }
        if (want == 0) {
            break;    /* full, or halted: what receiving stands at is read below */
        }
        if (want > budget - taken) {
            want = budget - taken;
        }
        for (int i = 0; i < want; i++) {
            area->slots[i].data = area->data[i];
            area->slots[i].capacity = UDP_MAX_DATAGRAM;
            area->slots[i].from = &area->from[i];
            area->slots[i].fromCapacity = sizeof(UdpAddress);
            area->from[i].sa.sa_family = AF_UNSPEC;
        }
        int got = UdpSocketReceive(info->sock, area->slots, want);
        taken += got > 0 ? got : 0;
        UdpDatagram *first = nullptr;
        UdpDatagram *last = nullptr;
        std::size_t cost = 0;
        int queued = 0;
        for (int i = 0; i < got; i++) {
            UdpDatagram *dg = UdpMakeDatagram(area->slots[i], area->from[i]);
            if (dg == nullptr) {
                continue;    /* dropped: it is not counted, nobody hears of it */
            }
            (last == nullptr ? first : last->next) = dg;
            last = dg;
            cost += UdpDatagramCost(dg->length);
            queued++;
        }
        if (first != nullptr) {
            UdpLockGuard guard(info->queueLock);
            (info->queueHead == nullptr ? info->queueHead : info->queueTail->next) = first;
            info->queueTail = last;
            info->queuedBytes += cost;
            for (UdpDatagram *dg = first; dg != nullptr; dg = dg->next) {
                if (dg->sender.sa.sa_family != AF_UNSPEC) {
                    info->arrived = dg->sender;
                    info->arrivedNew = true;
                }
            }
            info->arrivedFresh = true;
            result.count += queued;
        }
        if (got < want) {
            result.empty = true;
            break;
        }
    }
    UdpLockGuard guard(info->queueLock);
    result.watched = info->recvState == UDP_RECV_WATCHED;
    return result;
}

/*
 *----------------------------------------------------------------------
 *
 * UdpRecvUnlock --
 *
 *	Lets go of the record's receive lock, taken by an owner's receive
 *	or a halt, and arms the socket again when the watcher found the lock
 *	held meanwhile and left the socket to its holder.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	May arm the socket in the poller, while receiving goes on.
 *
 *----------------------------------------------------------------------
 */
void
UdpRecvUnlock(UdpSockInfo *info) noexcept
{
    info->recvLock.Unlock();
    /* The watcher marks the arm due before it tries the lock, so either it
     * takes the lock after this, or this sees the mark. */
    if (info->armDue.exchange(false, std::memory_order_seq_cst)) {
        UdpRecvArm(info);
    }
}

void
UdpRecvArm(UdpSockInfo *info) noexcept
{
    UdpLockGuard guard(info->queueLock);
    if (info->recvState != UDP_RECV_WATCHED) {
        return;
    }
    if (info->inSet.load(std::memory_order_relaxed)) {
        UdpLevelSetUnpark(info->ownerSet->levels, info->sock, UdpMemberKey(info));
    } else {
        UdpPollerArm(udpPoller, info->sock, info->pollKey);
    }
}

/*
 * The owner's own receive from one of its sockets, unless a receive is
 * under way (what the watcher takes is this thread's anyway: it reports
 * the channel when done) or no receive area can be had. Returns false
 * when receiving has stopped (the queue is full, or the socket is leaving).
 */
bool
UdpOwnerReceive(UdpThreadData *tsd, UdpSockInfo *info) noexcept
{
    UdpRecvArea *area = UdpGetRecvArea(tsd);
    if (area == nullptr || !info->recvLock.TryLock()) {
        return true;
    }
    bool receiving = UdpReceive(info, area, UDP_OWNER_PASS).watched;
    UdpRecvUnlock(info);
    return receiving;
}

/* The thread's notifier no longer waits on the socket, nor does the
 * watcher through the set: once out, it is never served through it. */
void
UdpOwnerUnwatch(UdpSockInfo *info) noexcept
{
    if (info->ownerSet != nullptr) {
        {
            UdpLockGuard guard(info->ownerSet->lock);
            UdpLevelSetRemove(info->ownerSet->levels, info->sock);
        }
        info->inSet.store(false, std::memory_order_seq_cst);
        info->ownerSet = nullptr;
        UdpThreadData *tsd = UdpGetThreadData();
        tsd->ownerSetMembers--;
        UdpThreadRelease(tsd);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * UdpRecvHalt --
 *
 *	Stops receiving for a socket that is closing or leaving the
 *	calling thread, whose owner the caller has already cleared, and
 *	takes it out of the inbox of reporter.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	recvState becomes OFF (SHUT stays), the socket is quiet in the poller, and the
 *	thread's notifier no longer waits on it. A receive of the watcher
 *	that is under way ends before this returns.
 *
 * Locking:
 *	Takes the record's receive lock (waiting for a receive under way)
 *	and its queue lock, then the reporter's inbox lock.
 *
 *----------------------------------------------------------------------
 */
void
UdpRecvHalt(UdpSockInfo *info, UdpThreadData *reporter) noexcept
{
    info->recvLock.Lock();
    {
        UdpLockGuard guard(info->queueLock);
        if (info->recvState == UDP_RECV_WATCHED) {
            UdpPollerDisarm(udpPoller, info->sock, info->pollKey);
        }
        if (info->recvState != UDP_RECV_SHUT) {
            info->recvState = UDP_RECV_OFF;
        }
    }
    UdpRecvUnlock(info);
    UdpOwnerUnwatch(info);
    if (reporter != nullptr) {
        UdpInboxDrop(reporter, info);
    }
}

void
UdpSetParkAll(UdpOwnerSet *set, UdpSockInfo *info) noexcept
{
    UdpLockGuard guard(info->queueLock);
    UdpLevelSetPark(set->levels, info->sock, UdpMemberKey(info));
}

void
UdpSetPark(UdpOwnerSet *set, UdpSockInfo *info) noexcept
{
    UdpLockGuard guard(info->queueLock);
    if (info->recvState != UDP_RECV_WATCHED) {
        UdpLevelSetPark(set->levels, info->sock, UdpMemberKey(info));
    }
}
