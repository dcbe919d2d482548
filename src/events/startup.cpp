/*
 * startup.cpp -- the one-time network start-up (the poller and the
 * watcher thread), each thread's setup and teardown (its state, event
 * source and exit handler), and the process-exit flag.
 */
#include "events.h"

#include <atomic>
#include <new>

/* Written only by UdpNetworkStartup, under udpStartupLock. */
int udpStartupDone = 0;
int udpSocketsAvailable = 0;

namespace {

/* Two threads loading the package for the first time start sockets once. */
/* Never destroyed, as the list lock: a thread may load the package while
 * the process exits. */
UdpLock &udpStartupLock = *new UdpLock;

/* The watcher's stack: it receives, with a batch of message headers on it
 * (larger still under the memory checkers); the platform rounds it up. */
constexpr std::size_t UDP_WATCHER_STACK = 256 * 1024;

Tcl_ThreadDataKey udpDataKey;

/* Set by the first process exit handler; read by the watcher. */
std::atomic<bool> udpExiting{false};

void
UdpWatcherEntry(void *)
{
    UdpWatcherThread();
}

} // namespace

UdpThreadData *
UdpGetThreadData() noexcept
{
    UdpThreadData *tsd = static_cast<UdpThreadData *>(
        Tcl_GetThreadData(&udpDataKey, sizeof(UdpThreadData)));
    if (!tsd->initialised) {
        new (&tsd->inbox) UdpInbox();
        tsd->initialised = 1;
    }
    return tsd;
}

bool
UdpProcessExiting() noexcept
{
    return udpExiting.load(std::memory_order_acquire);
}

void
UdpMarkProcessExiting() noexcept
{
    udpExiting.store(true, std::memory_order_release);
}

/*
 *----------------------------------------------------------------------
 *
 * UdpNetworkStartup --
 *
 *	Creates the list lock, the poller and the watcher thread, once per
 *	process. Without any of them no datagram could ever be delivered,
 *	so a failure of any one is a failed start-up; it is never retried.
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
    UdpLockGuard once(udpStartupLock);
    if (!udpStartupDone) {
        if (UdpNetworkInit() == 0) {
            udpPoller = UdpPollerCreate();
        }
        /* The watcher waits in the poller, which holds no socket yet. */
        udpSocketsAvailable = udpPoller != nullptr
            && UdpThreadStart(UdpWatcherEntry, nullptr, UDP_WATCHER_STACK, "udp-watcher") == 0;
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

namespace {

/*
 *----------------------------------------------------------------------
 *
 * UdpThreadExit --
 *
 *	Thread exit handler: removes the thread's event source and frees
 *	its receive area.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	The thread's sockets are no longer served by any event source.
 *
 *----------------------------------------------------------------------
 */
void
UdpThreadExit(void *clientData) noexcept
{
    UdpThreadData *tsd = static_cast<UdpThreadData *>(clientData);
    if (tsd == nullptr || !tsd->sourceCreated) {
        return;
    }
    tsd->sourceCreated = 0;
    Tcl_DeleteEventSource(UdpEventSetup, UdpEventCheck, nullptr);
    tsd->exiting = true;
    UdpThreadRelease(tsd);
    if (tsd->recvArea != nullptr) {
        UdpFree(tsd->recvArea);
        tsd->recvArea = nullptr;
    }
}

} // namespace

/* The calling thread's event source and its exit handler, once per thread. */
void
UdpThreadStartup() noexcept
{
    UdpThreadData *tsd = UdpGetThreadData();
    if (!tsd->sourceCreated) {
        tsd->sourceCreated = 1;
        Tcl_CreateEventSource(UdpEventSetup, UdpEventCheck, nullptr);
        Tcl_CreateThreadExitHandler(UdpThreadExit, tsd);
    }
}

void
UdpThreadRelease(UdpThreadData *tsd) noexcept
{
    UdpOwnerSet *set = tsd->ownerSet;
    if (set != nullptr && tsd->ownerSetMembers == 0) {
        tsd->ownerSet = nullptr;
        UdpUnwatchFile(UdpLevelSetFd(set->levels));
        UdpSetRemove(set);
        /* A report the watcher took before the removal is served, or
         * found gone, before the set goes. */
        set->lock.Lock();
        set->lock.Unlock();
        UdpLevelSetFree(set->levels);
        delete set;
    }
}
