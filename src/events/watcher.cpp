/*
 * watcher.cpp -- the socket watcher thread: waits for readability on every
 * socket that no thread is receiving from and hands each readable one to
 * the thread that owns it.
 *
 * The watcher never receives data. Every socket is registered one-shot in
 * the poller: once reported it stays quiet, its owner receives from it
 * until a receive finds nothing, and the owner arms it again itself. So
 * a busy socket costs the watcher nothing, and an idle one costs nothing
 * until data arrives.
 */
#include "events.h"


namespace {

/* Reports taken from the poller at once. */
constexpr int UDP_WATCH_BATCH = 256;

/* Watcher thread only. */
std::uint64_t udpReadyKeys[UDP_WATCH_BATCH];
Tcl_ThreadId udpAlertThreads[UDP_WATCH_BATCH];

/*
 *----------------------------------------------------------------------
 *
 * UdpWatcherReport --
 *
 *	Hands readable sockets to their owners' inboxes.
 *
 * Results:
 *	The number of threads to alert, in udpAlertThreads: those whose
 *	inbox was empty before.
 *
 * Side effects:
 *	A report for a socket that was closed, or that is detached, is
 *	dropped: close forgets it, and attach receives without one.
 *
 * Locking:
 *	Requires udpListLock; takes each owner's inbox lock inside it.
 *
 *----------------------------------------------------------------------
 */
int
UdpWatcherReport(int count) UDP_REQUIRES(udpListLock)
{
    int alerts = 0;
    for (int i = 0; i < count; i++) {
        UdpSockInfo *info = UdpListFind(udpReadyKeys[i]);
        if (info == nullptr || info->ownerData == nullptr) {
            continue;
        }
        UdpInbox &inbox = info->ownerData->inbox;
        std::lock_guard<std::mutex> lock(inbox.lock);
        if (info->reported) {
            continue;
        }
        info->reported = true;
        info->reportNext = nullptr;
        if (inbox.head == nullptr) {
            inbox.head = info;
            inbox.filled.store(true, std::memory_order_release);
            udpAlertThreads[alerts++] = info->ownerThread;
        } else {
            inbox.tail->reportNext = info;
        }
        inbox.tail = info;
    }
    return alerts;
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * UdpWatcherThread --
 *
 *	The watcher's loop: waits in the poller with no timeout, hands the
 *	readable sockets to their owners and alerts the owners.
 *
 * Results:
 *	Never returns.
 *
 * Side effects:
 *	Fills inboxes and alerts owner threads, except while the process
 *	is exiting: the threads' notifiers go away then.
 *
 * Locking:
 *	Takes udpListLock for each batch of reports, never across the wait.
 *
 *----------------------------------------------------------------------
 */
void
UdpWatcherThread() noexcept
{
    for (;;) {
        int count = UdpPollerWait(udpPoller, udpReadyKeys, UDP_WATCH_BATCH);
        if (count == 0) {
            continue;
        }
        int alerts;
        {
            UdpListGuard guard;
            alerts = UdpWatcherReport(count);
        }
        if (UdpProcessExiting()) {
            continue;
        }
        for (int i = 0; i < alerts; i++) {
            Tcl_ThreadAlert(udpAlertThreads[i]);
        }
    }
}
