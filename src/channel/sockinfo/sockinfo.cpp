/*
 * sockinfo.cpp -- the process-wide socket table, its lock, the watcher's
 * poller, the per-thread state, the one-time network start-up, and the
 * text of a sender's address.
 */
#include "sockinfo.h"

#include <arpa/inet.h>
#include <cstdio>
#include <new>

#include "../../events/events.h"

UdpSemaphore *udpListLock = nullptr;
UdpPoller *udpPoller = nullptr;

/* Written only by UdpNetworkStartup, under udpStartupMutex. */
int udpStartupDone = 0;
int udpSocketsAvailable = 0;

namespace {

/* Two threads loading the package for the first time start sockets once. */
std::mutex udpStartupMutex;

/* The watcher's stack; the platform rounds it up to its minimum. */
constexpr std::size_t UDP_WATCHER_STACK = 16384;

Tcl_ThreadDataKey udpDataKey;

/*
 * Every open channel's record, indexed by its socket descriptor, with room
 * for udpSockTableSize descriptors. A descriptor is reused once closed, so
 * a poller key also carries a serial number that tells the socket of a
 * stale report from a newer one on the same descriptor.
 */
UdpSockInfo **udpSockTable UDP_GUARDED_BY(udpListLock) = nullptr;
std::size_t udpSockTableSize UDP_GUARDED_BY(udpListLock) = 0;
std::uint32_t udpSerial UDP_GUARDED_BY(udpListLock) = 0;

void
UdpWatcherEntry()
{
    UdpWatcherThread();
}

/* Makes room in the table for descriptor sock. */
void
UdpTableReserve(UdpSocket sock) UDP_REQUIRES(udpListLock)
{
    std::size_t need = (std::size_t) sock + 1;
    if (need <= udpSockTableSize) {
        return;
    }
    std::size_t size = udpSockTableSize == 0 ? 256 : udpSockTableSize;
    while (size < need) {
        size *= 2;
    }
    udpSockTable = static_cast<UdpSockInfo **>(
        std::realloc(udpSockTable, size * sizeof *udpSockTable));
    if (udpSockTable == nullptr) {
        Tcl_Panic("unable to alloc the socket table");
    }
    for (std::size_t i = udpSockTableSize; i < size; i++) {
        udpSockTable[i] = nullptr;
    }
    udpSockTableSize = size;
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
        udpPoller = UdpPollerCreate();
        udpListLock = UdpSemaphoreCreate();
        /* The watcher waits in the poller, which holds no socket yet. */
        udpSocketsAvailable = udpPoller != nullptr && udpListLock != nullptr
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
 *	Publishes a complete record: the calling thread becomes its owner,
 *	and its socket is registered, armed, in the poller.
 *
 * Results:
 *	0, or -1 with errno set when the poller refused the socket; the
 *	record is then not listed.
 *
 * Side effects:
 *	Sets the record's pollKey and recvState. The watcher reports the
 *	socket as soon as data arrives.
 *
 * Locking:
 *	Takes udpListLock.
 *
 *----------------------------------------------------------------------
 */
int
UdpListInsert(UdpSockInfo *info) noexcept
{
    UdpThreadData *tsd = UdpGetThreadData();
    UdpListGuard guard;
    UdpTableReserve(info->sock);
    info->pollKey = ((std::uint64_t) ++udpSerial << 32) | (std::uint32_t) info->sock;
    info->ownerThread = Tcl_GetCurrentThread();
    info->ownerData = tsd;
    info->recvState = UDP_RECV_WATCHED;
    udpSockTable[info->sock] = info;
    if (UdpPollerAdd(udpPoller, info->sock, info->pollKey) != 0) {
        udpSockTable[info->sock] = nullptr;
        return -1;
    }
    return 0;
}

/*
 *----------------------------------------------------------------------
 *
 * UdpListRemove --
 *
 *	Takes a record out of the table and its socket out of the poller.
 *
 * Results:
 *	The owner state the watcher reported the socket to, or NULL.
 *
 * Side effects:
 *	A report that the watcher already holds for the socket no longer
 *	finds the record, so the record may be freed at once.
 *
 * Locking:
 *	Takes udpListLock.
 *
 *----------------------------------------------------------------------
 */
UdpThreadData *
UdpListRemove(UdpSockInfo *info) noexcept
{
    UdpListGuard guard;
    UdpThreadData *reporter = info->ownerData;
    if ((std::size_t) info->sock < udpSockTableSize && udpSockTable[info->sock] == info) {
        udpSockTable[info->sock] = nullptr;
        UdpPollerRemove(udpPoller, info->sock);
    }
    info->ownerThread = nullptr;
    info->ownerData = nullptr;
    return reporter;
}

UdpSockInfo *
UdpListFind(std::uint64_t key) noexcept
{
    std::size_t sock = (std::uint32_t) key;
    if (sock >= udpSockTableSize) {
        return nullptr;
    }
    UdpSockInfo *info = udpSockTable[sock];
    return info != nullptr && info->pollKey == key ? info : nullptr;
}

namespace {

/* Dotted decimal without the formatter's machinery: -peer is read for
 * every datagram a server answers. */
void
UdpDottedText(const struct in_addr *addr, char *host)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&addr->s_addr);
    char *p = host;
    for (int i = 0; i < 4; i++) {
        unsigned int b = bytes[i];
        if (b >= 100) {
            *p++ = (char) ('0' + b / 100);
        }
        if (b >= 10) {
            *p++ = (char) ('0' + b / 10 % 10);
        }
        *p++ = (char) ('0' + b % 10);
        *p++ = '.';
    }
    p[-1] = '\0';
}

} // namespace

int
UdpAddressText(const UdpAddress *addr, char *host, int *portPtr) noexcept
{
    if (addr->sa.sa_family == AF_INET) {
        UdpDottedText(&addr->in4.sin_addr, host);
        *portPtr = ntohs(addr->in4.sin_port);
        return 1;
    }
    if (addr->sa.sa_family == AF_INET6) {
        char text[INET6_ADDRSTRLEN];
        if (inet_ntop(AF_INET6, &addr->in6.sin6_addr, text, sizeof text) == nullptr) {
            return 0;
        }
        if (addr->in6.sin6_scope_id != 0) {
            std::snprintf(host, UDP_TEXT_SIZE, "[%s%%%u]", text,
                          (unsigned) addr->in6.sin6_scope_id);
        } else {
            std::snprintf(host, UDP_TEXT_SIZE, "[%s]", text);
        }
        *portPtr = ntohs(addr->in6.sin6_port);
        return 1;
    }
    return 0;
}
