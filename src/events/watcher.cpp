/*
 * watcher.cpp -- the socket watcher thread: waits for readability on every
 * socket, receives what arrives into its channel's queue, and alerts the
 * thread that owns the channel.
 *
 * Every socket is registered in the poller, which reports it while data
 * waits (and, where a report disarms it, until the watcher has received and
 * armed it again). So a burst is taken from the system while the owner
 * thread runs scripts, and an idle socket costs nothing until data arrives.
 * A detached socket, or one whose queue is full, stays disarmed until
 * attach or a read. Sockets
 * in an owner's own set are watched through the set, which is armed only
 * while the owner is away from its wait.
 */
#include "events.h"

namespace {

/* Reports taken from the poller at once. */
constexpr int UDP_WATCH_BATCH = 256;

/*
 * Datagrams taken from one socket per report. Between two reports of one
 * socket the watcher serves the others that are ready; the socket is armed
 * again at once, so a flood is still taken as fast as it comes.
 */
constexpr int UDP_WATCH_PASS = 256;

/* Watcher thread only. */
std::uint64_t udpReadyKeys[UDP_WATCH_BATCH];
UdpRecvArea *udpWatchArea = nullptr;

/*
 *----------------------------------------------------------------------
 *
 * UdpWatcherServe --
 *
 *	Receives from one reported socket into its channel's queue and
 *	tells the owner.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Queues datagrams, keeps the socket armed unless its queue is full,
 *	puts the record in the owner's inbox and alerts the owner when the
 *	inbox was empty. A report for a socket that was closed, or that is
 *	detached, is dropped: close forgets it, and attach arms it again.
 *
 * Locking:
 *	Takes udpListLock to find the record and its receive lock inside
 *	it; holds the receive lock, not the list lock, while receiving, so
 *	a close waits at most for this one socket.
 *
 *----------------------------------------------------------------------
 */
void
UdpWatcherServe(std::uint64_t key) UDP_EXCLUDES(udpListLock)
{
    UdpSockInfo *info;
    UdpThreadData *owner;
    Tcl_ThreadId ownerThread;
    {
        UdpListGuard guard;
        info = UdpListFind(key);
        if (info == nullptr || info->ownerData == nullptr) {
            return;
        }
        owner = info->ownerData;
        ownerThread = info->ownerThread;
        /* Taken before the list lock goes: the record cannot be freed, nor
         * change hands, until this receive is done. While its owner (or a
         * close) holds it, the socket is disarmed and the holder arms it
         * again when it lets go (UdpRecvUnlock): armed, it would come back
         * at once, again and again, while the owner receives. A holder
         * that let go before the disarm has armed it already, or is about
         * to: with the mark gone, it is armed once more here. */
        info->armDue.store(true, std::memory_order_seq_cst);
        if (!info->recvLock.TryLock()) {
            UdpPollerDisarm(udpPoller, info->sock, info->pollKey);
            if (!info->armDue.load(std::memory_order_seq_cst)) {
                UdpRecvArm(info);
            }
            return;
        }
        info->armDue.store(false, std::memory_order_relaxed);
    }
    UdpReceived got = UdpReceive(info, udpWatchArea, UDP_WATCH_PASS);
    if (got.watched && !info->inSet.load(std::memory_order_seq_cst)) {
        UdpPollerServed(udpPoller, info->sock, info->pollKey);
    }
    bool alert = got.count > 0 && UdpInboxAdd(owner, info, !got.empty);
    info->recvLock.Unlock();
    if (alert && !UdpProcessExiting()) {
        Tcl_ThreadAlert(ownerThread);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * UdpWatcherServeSet --
 *
 *	Receives for the members of an owner's set that hold data, while
 *	the owner is away from its wait, and tells the owner.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Queues datagrams, puts the records in the owner's inbox and alerts
 *	the owner; the set stays armed (it reports again while members
 *	hold data) until the owner comes home. A member whose receive lock
 *	is held is parked until its holder, who receives, lets go. A member
 *	whose queue fills is parked.
 *
 * Locking:
 *	Takes udpListLock to find the set and the set's lock inside it; holds
 *	the set's lock, not the list lock, while serving, so that no member
 *	leaves the set (and no record is freed) meanwhile.
 *
 *----------------------------------------------------------------------
 */
void
UdpWatcherServeSet(std::uint64_t key) UDP_EXCLUDES(udpListLock)
{
    UdpOwnerSet *set;
    {
        UdpListGuard guard;
        set = UdpSetFind(key);
        if (set == nullptr) {
            return;
        }
        set->lock.Lock();
    }
    if (set->away.load(std::memory_order_seq_cst)) {
        std::uint64_t keys[UDP_WATCH_BATCH];
        int n = UdpLevelSetTake(set->levels, keys, UDP_WATCH_BATCH);
        bool alert = false;
        for (int i = 0; i < n; i++) {
            UdpSockInfo *info = UdpMemberOf(keys[i]);
            /* As for a lone socket: while its holder receives, the member is
             * parked, else the set would report it again at once, again and
             * again; the holder unparks it as it lets go. */
            info->armDue.store(true, std::memory_order_seq_cst);
            if (!info->recvLock.TryLock()) {
                UdpSetParkAll(set, info);
                if (!info->armDue.load(std::memory_order_seq_cst)) {
                    UdpRecvArm(info);
                }
                continue;
            }
            info->armDue.store(false, std::memory_order_relaxed);
            UdpReceived got = UdpReceive(info, udpWatchArea, UDP_WATCH_PASS);
            if (!got.watched) {
                UdpSetPark(set, info);
            }
            if (got.count > 0 && UdpInboxAdd(set->owner, info, !got.empty)) {
                alert = true;
            }
            UdpRecvUnlock(info);
        }
        if (alert && !UdpProcessExiting()) {
            Tcl_ThreadAlert(set->ownerThread);
        }
    }
    set->lock.Unlock();
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * UdpWatcherThread --
 *
 *	The watcher's loop: waits in the poller with no timeout and serves
 *	every socket it reports.
 *
 * Results:
 *	Never returns.
 *
 * Side effects:
 *	See UdpWatcherServe. Owners are not alerted while the process is
 *	exiting: the threads' notifiers go away then.
 *
 *----------------------------------------------------------------------
 */
void
UdpWatcherThread() noexcept
{
    udpWatchArea = UdpNewRecvArea();
    if (udpWatchArea == nullptr) {
        Tcl_Panic("unable to alloc the watcher's receive area");
    }
    for (;;) {
        int count = UdpPollerWait(udpPoller, udpReadyKeys, UDP_WATCH_BATCH);
        for (int i = 0; i < count; i++) {
            if (UdpSetKey(udpReadyKeys[i])) {
                UdpWatcherServeSet(udpReadyKeys[i]);
            } else {
                UdpWatcherServe(udpReadyKeys[i]);
            }
        }
    }
}
