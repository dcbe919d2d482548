/*
 * table.cpp -- the process-wide socket table, its lock and the watcher's
 * poller: where the watcher finds the record behind a readiness report.
 */
#include "events.h"

#include <cstdlib>

UdpMutex *udpListLock = nullptr;
UdpPoller *udpPoller = nullptr;

namespace {

/*
 * Every open channel's record, indexed by its socket descriptor, with room
 * for udpSockTableSize descriptors. A descriptor is reused once closed, so
 * a poller key also carries a serial number that tells the socket of a
 * stale report from a newer one on the same descriptor.
 */
UdpSockInfo **udpSockTable UDP_GUARDED_BY(udpListLock)   /* the pointer and */
    UDP_PT_GUARDED_BY(udpListLock) = nullptr;               /* every entry */
std::size_t udpSockTableSize UDP_GUARDED_BY(udpListLock) = 0;
std::uint32_t udpSerial UDP_GUARDED_BY(udpListLock) = 0;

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
 *	Sets the record's pollKey. The watcher receives from the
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
