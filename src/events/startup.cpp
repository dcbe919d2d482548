/*
 * startup.cpp -- the one-time network start-up (the list lock, the poller,
 * the watcher thread), the per-thread state, and the process-exit flag.
 */
#include "events.h"

#include <atomic>
#include <mutex>
#include <new>

/* Written only by UdpNetworkStartup, under udpStartupMutex. */
int udpStartupDone = 0;
int udpSocketsAvailable = 0;

namespace {

/* Two threads loading the package for the first time start sockets once. */
std::mutex udpStartupMutex;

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
    std::lock_guard<std::mutex> once(udpStartupMutex);
    if (!udpStartupDone) {
        if (UdpNetworkInit() == 0) {
            udpPoller = UdpPollerCreate();
            udpListLock = UdpMutexCreate();
        }
        /* The watcher waits in the poller, which holds no socket yet. */
        udpSocketsAvailable = udpPoller != nullptr && udpListLock != nullptr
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
