/*
 * sockinfo.cpp -- the process-wide socket list, its lock, the watcher's
 * wake signal, and the one-time network start-up.
 */
#include "sockinfo.h"

#include <mutex>

#include "../../events/events.h"

UdpSockInfo *udpSockList = nullptr;
UdpSemaphore *udpListLock = nullptr;
UdpWakeSignal *udpWatcherWake = nullptr;

/* Written only by UdpNetworkStartup, under udpStartupMutex. */
int udpStartupDone = 0;
int udpSocketsAvailable = 0;

namespace {

/* Two threads loading the package for the first time start sockets once. */
std::mutex udpStartupMutex;

/* The watcher's stack; the platform rounds it up to its minimum. */
constexpr std::size_t UDP_WATCHER_STACK = 16384;

void
UdpWatcherEntry()
{
    UdpWatcherThread();
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * UdpNetworkStartup --
 *
 *	Creates the list lock, the wake signal and the watcher thread, once
 *	per process. Without any of them no datagram could ever be
 *	delivered, so a failure of any one is a failed start-up; it is
 *	never retried.
 *
 * Results:
 *	0 when sockets can be used, 1 when not (with a message in interp,
 *	if given).
 *
 * Side effects:
 *	May start the watcher thread.
 *
 *----------------------------------------------------------------------
 */
int
UdpNetworkStartup(Tcl_Interp *interp) noexcept
{
    std::lock_guard<std::mutex> once(udpStartupMutex);
    if (!udpStartupDone) {
        udpWatcherWake = UdpWakeCreate();
        udpListLock = UdpSemaphoreCreate();
        /* The watcher's first cycle finds the list empty and waits on the signal. */
        udpSocketsAvailable = udpWatcherWake != nullptr && udpListLock != nullptr
            && UdpThreadStart(UdpWatcherEntry, UDP_WATCHER_STACK, "udp-watcher") == 0;
        udpStartupDone = 1;
    }
    if (udpSocketsAvailable) {
        return 0;
    }
    if (interp != nullptr) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(
            "sockets are not available on this system", -1));
    }
    return 1;
}

/*
 *----------------------------------------------------------------------
 *
 * UdpListInsert --
 *
 *	Publishes a complete record at the head of udpSockList.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	The watcher is woken and watches the socket from its next cycle.
 *
 * Locking:
 *	Takes udpListLock; gives the wake signal after releasing it.
 *
 *----------------------------------------------------------------------
 */
void
UdpListInsert(UdpSockInfo *info) noexcept
{
    {
        UdpListGuard guard;
        info->next = udpSockList;
        udpSockList = info;
    }
    UdpWakeGive(udpWatcherWake);
}

/*
 *----------------------------------------------------------------------
 *
 * UdpListUnlink --
 *
 *	Takes every record with info's socket out of udpSockList (an open
 *	socket belongs to one record, so at most one matches).
 *
 * Results:
 *	1 when a record was unlinked, with its inSelect in *inSelectPtr;
 *	0 when none matched.
 *
 * Side effects:
 *	Afterwards no new watcher cycle or event source can reach the record.
 *
 * Locking:
 *	Takes udpListLock for the walk.
 *
 *----------------------------------------------------------------------
 */
int
UdpListUnlink(UdpSockInfo *info, int *inSelectPtr) noexcept
{
    UdpListGuard guard;
    int found = 0;
    UdpSockInfo **link = &udpSockList;
    while (*link != nullptr) {
        UdpSockInfo *cur = *link;
        if (cur->sock == info->sock) {
            *link = cur->next;
            *inSelectPtr = info->inSelect;
            found = 1;
        } else {
            link = &cur->next;
        }
    }
    return found;
}
