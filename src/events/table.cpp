/*
 * table.cpp -- the process-wide socket table, its lock, the watcher's
 * poller and the owner sets registered in it: where the watcher finds the
 * record (or the set) behind a readiness report.
 */
#include "events.h"

#include <cstdlib>

/* Never destroyed: the watcher still takes it while the process exits. */
UdpLock &udpListLock = *new UdpLock;
UdpPoller *udpPoller = nullptr;

namespace {

/*
 * Every open channel's record, in a slot the table hands out at insert and
 * takes back at remove; udpSockTableSize slots exist. Socket handles are
 * not used as indices: they may be large values. Free slots are chained
 * through udpFreeSlots (UDP_NO_SLOT ends the chain). A poller key carries
 * the slot in its low 32 bits and a serial number in its high ones, which
 * tells a stale report for a slot from one of a newer socket in it.
 */
struct UdpSlot {
    UdpSockInfo *info;               /* NULL while free */
    std::uint32_t nextFree;          /* next free slot, while free */
};
constexpr std::uint32_t UDP_NO_SLOT = 0xffffffffu;
UdpSlot *udpSockTable UDP_GUARDED_BY(udpListLock)        /* the pointer and */
    UDP_PT_GUARDED_BY(udpListLock) = nullptr;               /* every slot */
std::size_t udpSockTableSize UDP_GUARDED_BY(udpListLock) = 0;
std::uint32_t udpFreeSlots UDP_GUARDED_BY(udpListLock) = UDP_NO_SLOT;
std::uint32_t udpSerial UDP_GUARDED_BY(udpListLock) = 0;

/* A free slot, growing the table when none is left. */
std::uint32_t
UdpSlotTake() UDP_REQUIRES(udpListLock)
{
    if (udpFreeSlots == UDP_NO_SLOT) {
        std::size_t size = udpSockTableSize == 0 ? 256 : udpSockTableSize * 2;
        if (size >= UDP_NO_SLOT) {
            Tcl_Panic("the socket table is full");
        }
        udpSockTable = static_cast<UdpSlot *>(
            std::realloc(udpSockTable, size * sizeof *udpSockTable));
        if (udpSockTable == nullptr) {
            Tcl_Panic("unable to alloc the socket table");
        }
        /* Chained lowest first, so low slots are reused first. */
        for (std::size_t i = size; i-- > udpSockTableSize;) {
            udpSockTable[i].info = nullptr;
            udpSockTable[i].nextFree = udpFreeSlots;
            udpFreeSlots = (std::uint32_t) i;
        }
        udpSockTableSize = size;
    }
    std::uint32_t slot = udpFreeSlots;
    udpFreeSlots = udpSockTable[slot].nextFree;
    return slot;
}

/* Gives a slot back. */
void
UdpSlotGive(std::uint32_t slot) UDP_REQUIRES(udpListLock)
{
    udpSockTable[slot].info = nullptr;
    udpSockTable[slot].nextFree = udpFreeSlots;
    udpFreeSlots = slot;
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
    std::uint32_t slot = UdpSlotTake();
    info->pollKey = ((std::uint64_t) ++udpSerial << 32) | slot;
    info->ownerThread = Tcl_GetCurrentThread();
    info->ownerData = tsd;
    udpSockTable[slot].info = info;
    if (UdpPollerAdd(udpPoller, info->sock, info->pollKey) != 0) {
        UdpSlotGive(slot);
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
 *	Takes udpListLock; removes the socket from the poller after it.
 *
 *----------------------------------------------------------------------
 */
UdpThreadData *
UdpListRemove(UdpSockInfo *info) noexcept
{
    UdpThreadData *reporter;
    bool listed;
    {
        UdpListGuard guard;
        reporter = info->ownerData;
        std::uint32_t slot = (std::uint32_t) info->pollKey;
        listed = slot < udpSockTableSize && udpSockTable[slot].info == info;
        if (listed) {
            UdpSlotGive(slot);
        }
        info->ownerThread = nullptr;
        info->ownerData = nullptr;
    }
    /* Out of the poller after the lock: the removal may wait for the
     * watcher's poll to let the socket go, and the watcher takes the list
     * lock. A report it makes meanwhile finds no record under the key. */
    if (listed) {
        UdpPollerRemove(udpPoller, info->sock);
    }
    return reporter;
}

UdpSockInfo *
UdpListFind(std::uint64_t key) noexcept
{
    std::size_t slot = (std::uint32_t) key;
    if (slot >= udpSockTableSize) {
        return nullptr;
    }
    UdpSockInfo *info = udpSockTable[slot].info;
    return info != nullptr && info->pollKey == key ? info : nullptr;
}

/*
 * Owner sets share the poller with sockets: a set's key carries UDP_NO_SLOT,
 * which no socket's slot is, and a serial number of its own. Few threads
 * own sets, so a list will do.
 */
namespace {

UdpOwnerSet *udpOwnerSets UDP_GUARDED_BY(udpListLock) = nullptr;

} // namespace

bool
UdpSetKey(std::uint64_t key) noexcept
{
    return (std::uint32_t) key == UDP_NO_SLOT;
}

int
UdpSetInsert(UdpOwnerSet *set) noexcept
{
    UdpListGuard guard;
    set->key = ((std::uint64_t) ++udpSerial << 32) | UDP_NO_SLOT;
    if (UdpPollerAddSet(udpPoller, set->levels, set->key) != 0) {
        return -1;
    }
    set->next = udpOwnerSets;
    udpOwnerSets = set;
    return 0;
}

void
UdpSetRemove(UdpOwnerSet *set) noexcept
{
    {
        UdpListGuard guard;
        for (UdpOwnerSet **link = &udpOwnerSets; *link != nullptr; link = &(*link)->next) {
            if (*link == set) {
                *link = set->next;
                break;
            }
        }
    }
    UdpPollerRemoveSet(udpPoller, set->levels);
}

UdpOwnerSet *
UdpSetFind(std::uint64_t key) noexcept
{
    for (UdpOwnerSet *set = udpOwnerSets; set != nullptr; set = set->next) {
        if (set->key == key) {
            return set;
        }
    }
    return nullptr;
}
