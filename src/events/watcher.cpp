/*
 * watcher.cpp -- the socket watcher thread: polls every eligible socket
 * for readability and alerts the thread that owns each readable one.
 *
 * The watcher never receives data. For a readable socket it raises the
 * record's pendingCount, which keeps the socket out of later cycles until
 * reads bring the count back to zero, and alerts the owner thread, whose
 * event source then receives the datagram.
 */
#include "events.h"

#include <condition_variable>
#include <mutex>
#include <poll.h>

#include "../entry/entry.h"

namespace {

/* At most this many sockets take part in one cycle. */
constexpr int UDP_WATCH_MAX = 64;

/* A cycle with nothing readable ends after this long. */
constexpr int UDP_CYCLE_TIMEOUT_MS = 50;

/* One record taken into a cycle. */
struct UdpWatchEntry {
    UdpSocket sock;
    Tcl_ThreadId owner;          /* the owner to alert, as read at the scan */
    UdpSockInfo *info;
};

/* Watcher thread only: the cycle's snapshot and poll set, never allocated. */
UdpWatchEntry udpSnapshot[UDP_WATCH_MAX];
struct pollfd udpPollSet[UDP_WATCH_MAX + 1];  /* [0] is the wake signal */

/*
 * Eligible records that the next scan skips before it takes any. It moves
 * on by what each cycle took, so with more than UDP_WATCH_MAX eligible
 * sockets the cycles take turns through the whole list.
 */
int udpWatchCursor UDP_GUARDED_BY(udpListLock) = 0;

/*
 * End-of-cycle announcements, for close and detach. Never destroyed: the
 * watcher still uses them while static destructors run at process exit.
 */
struct UdpCycleState {
    std::mutex mutex;
    std::condition_variable ended;
    unsigned long done = 0;        /* cycles ended; guarded by mutex */
};
UdpCycleState &udpCycle = *new UdpCycleState;

inline bool
UdpEligible(const UdpSockInfo *info) UDP_REQUIRES(udpListLock)
{
    return info->ownerThread != nullptr && info->pendingCount <= 0;
}

inline void
UdpTake(UdpSockInfo *info, int &count) UDP_REQUIRES(udpListLock)
{
    info->inSelect = 1;
    udpSnapshot[count].sock = info->sock;
    udpSnapshot[count].owner = info->ownerThread;
    udpSnapshot[count].info = info;
    count++;
}

/*
 *----------------------------------------------------------------------
 *
 * UdpWatcherScan --
 *
 *	Takes up to UDP_WATCH_MAX eligible records into the snapshot,
 *	starting after the ones the previous cycle took and wrapping round
 *	to the head of the list.
 *
 * Results:
 *	The number of records taken.
 *
 * Side effects:
 *	Sets inSelect on every record taken; moves udpWatchCursor.
 *
 * Locking:
 *	Requires udpListLock.
 *
 *----------------------------------------------------------------------
 */
int
UdpWatcherScan() UDP_REQUIRES(udpListLock)
{
    int start = udpWatchCursor;
    int count = 0;
    int eligible = 0;
    for (UdpSockInfo *info = udpSockList; info != nullptr; info = info->next) {
        if (!UdpEligible(info)) {
            continue;
        }
        if (eligible++ >= start && count < UDP_WATCH_MAX) {
            UdpTake(info, count);
        }
    }
    if (start > eligible) {
        start = eligible;
    }
    int index = 0;
    for (UdpSockInfo *info = udpSockList; info != nullptr && count < UDP_WATCH_MAX
             && index < start; info = info->next) {
        if (UdpEligible(info)) {
            index++;
            UdpTake(info, count);
        }
    }
    udpWatchCursor = eligible > 0 ? (start + count) % eligible : 0;
    return count;
}

void
UdpCycleDone()
{
    {
        std::lock_guard<std::mutex> lock(udpCycle.mutex);
        udpCycle.done++;
    }
    udpCycle.ended.notify_all();
}

/*
 *----------------------------------------------------------------------
 *
 * UdpWatcherReport --
 *
 *	After a poll that found readable sockets: raises their counts,
 *	alerts their owners and ends the cycle's hold on every record.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Clears inSelect on every record of the cycle. Owners are alerted
 *	only while the process is not exiting: their notifiers go away then.
 *
 * Locking:
 *	Requires udpListLock. Tcl_ThreadAlert is called with it held.
 *
 *----------------------------------------------------------------------
 */
void
UdpWatcherReport(int count) UDP_REQUIRES(udpListLock)
{
    for (int i = 0; i < count; i++) {
        if (udpPollSet[i + 1].revents & (POLLIN | POLLERR | POLLHUP)) {
            udpSnapshot[i].info->pendingCount++;
        } else {
            udpSnapshot[i].owner = nullptr;
        }
    }
    bool alert = !UdpProcessExiting();
    for (int i = 0; i < count; i++) {
        if (alert && udpSnapshot[i].owner != nullptr) {
            Tcl_ThreadAlert(udpSnapshot[i].owner);
        }
        udpSnapshot[i].info->inSelect = 0;
    }
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * UdpWatcherThread --
 *
 *	The watcher's loop. Each cycle takes the eligible sockets, polls
 *	them together with the wake signal for at most 50 ms, and reports
 *	the readable ones. With nothing eligible it sleeps on the wake
 *	signal and uses no processor time.
 *
 *	A cycle that ends by timeout or by the wake signal alone leaves the
 *	records' inSelect set; close and detach then wait for the next end
 *	of a cycle, which the wake signal brings at once.
 *
 * Results:
 *	Never returns.
 *
 * Side effects:
 *	Raises pendingCount and alerts owner threads.
 *
 * Locking:
 *	Takes udpListLock for the scan and for the report, never across
 *	poll or the wait.
 *
 *----------------------------------------------------------------------
 */
void
UdpWatcherThread() noexcept
{
    udpPollSet[0].fd = UdpWakeHandle(udpWatcherWake);
    udpPollSet[0].events = POLLIN;
    for (;;) {
        int count;
        {
            UdpListGuard guard;
            count = UdpWatcherScan();
        }
        if (count == 0) {
            UdpCycleDone();
            UdpWakeWait(udpWatcherWake);
            continue;
        }

        for (int i = 0; i < count; i++) {
            udpPollSet[i + 1].fd = udpSnapshot[i].sock;
            udpPollSet[i + 1].events = POLLIN;
            udpPollSet[i + 1].revents = 0;
        }
        udpPollSet[0].revents = 0;
        int ready = poll(udpPollSet, (nfds_t) count + 1, UDP_CYCLE_TIMEOUT_MS);
        if (ready > 0 && (udpPollSet[0].revents & POLLIN)) {
            UdpWakeConsume(udpWatcherWake);
            ready--;
        }
        if (ready > 0) {
            UdpListGuard guard;
            UdpWatcherReport(count);
        }
        UdpCycleDone();
    }
}

/*
 *----------------------------------------------------------------------
 *
 * UdpWatcherAwaitCycle --
 *
 *	Waits for the end of the watcher's cycle in progress. The caller
 *	has already unlinked or detached the record, so no later cycle
 *	takes it; once the current one ends, the watcher holds no pointer
 *	into the record and polls none of its sockets.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Gives the wake signal, which cuts the watcher's poll short.
 *
 *----------------------------------------------------------------------
 */
void
UdpWatcherAwaitCycle() noexcept
{
    std::unique_lock<std::mutex> lock(udpCycle.mutex);
    unsigned long seen = udpCycle.done;
    UdpWakeGive(udpWatcherWake);
    udpCycle.ended.wait(lock, [seen] { return udpCycle.done != seen; });
}
