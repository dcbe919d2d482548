/*
 * inbox.cpp -- the owner's two lists of channels to look at: the inbox, which
 * the watcher fills with the channels whose queues it filled, and the ready
 * list, whose channels the event check queues readable events for.
 */
#include "events.h"

/*
 *----------------------------------------------------------------------
 *
 * UdpInboxAdd --
 *
 *	Reports a channel whose queue the watcher has filled to its owner;
 *	more: the watcher left the socket before it was empty, so the
 *	owner takes from it too.
 *
 * Results:
 *	true when the inbox was empty: the owner must be alerted.
 *
 * Side effects:
 *	None beyond the inbox; a channel already reported stays once.
 *
 * Locking:
 *	Takes the owner's inbox lock; called with the record's receive
 *	lock held, so UdpRecvHalt cannot miss the report.
 *
 *----------------------------------------------------------------------
 */
bool
UdpInboxAdd(UdpThreadData *owner, UdpSockInfo *info, bool more) noexcept
{
    UdpInbox &inbox = owner->inbox;
    UdpLockGuard lock(inbox.lock);
    if (info->reported) {
        info->reportMore = info->reportMore || more;
        return false;
    }
    info->reported = true;
    info->reportMore = more;
    info->reportNext = nullptr;
    bool wasEmpty = inbox.head == nullptr;
    if (wasEmpty) {
        inbox.head = info;
        inbox.filled.store(true, std::memory_order_release);
    } else {
        inbox.tail->reportNext = info;
    }
    inbox.tail = info;
    return wasEmpty;
}

/* Takes a channel out of reporter's inbox, where the watcher may have put it. */
void
UdpInboxDrop(UdpThreadData *reporter, UdpSockInfo *info) noexcept
{
    UdpInbox &inbox = reporter->inbox;
    UdpLockGuard lock(inbox.lock);
    if (!info->reported) {
        return;
    }
    UdpSockInfo *prev = nullptr;
    for (UdpSockInfo *r = inbox.head; r != nullptr; prev = r, r = r->reportNext) {
        if (r != info) {
            continue;
        }
        (prev == nullptr ? inbox.head : prev->reportNext) = r->reportNext;
        if (inbox.tail == r) {
            inbox.tail = prev;
        }
        break;
    }
    info->reported = false;
    inbox.filled.store(inbox.head != nullptr, std::memory_order_release);
}

/* Moves the watcher's reports to the ready list. The receive locks are
 * taken only later: the watcher takes an inbox lock inside one. */
void
UdpInboxTake(UdpThreadData *tsd) noexcept
{
    UdpInbox &inbox = tsd->inbox;
    if (!inbox.filled.load(std::memory_order_acquire)) {
        return;
    }
    UdpLockGuard lock(inbox.lock);
    for (UdpSockInfo *info = inbox.head; info != nullptr; info = info->reportNext) {
        info->reported = false;
        info->reportTaken = info->reportMore;
        UdpReadyAdd(tsd, info);
    }
    inbox.head = inbox.tail = nullptr;
    inbox.filled.store(false, std::memory_order_relaxed);
}

/* Puts a channel at the end of the thread's ready list. */
void
UdpReadyAdd(UdpThreadData *tsd, UdpSockInfo *info) noexcept
{
    if (info->readyListed) {
        return;
    }
    info->readyListed = true;
    info->readyNext = nullptr;
    if (tsd->readyHead == nullptr) {
        tsd->readyHead = info;
    } else {
        tsd->readyTail->readyNext = info;
    }
    tsd->readyTail = info;
}

/* Takes a channel off the thread's ready list. */
void
UdpReadyRemove(UdpThreadData *tsd, UdpSockInfo *info) noexcept
{
    if (!info->readyListed) {
        return;
    }
    UdpSockInfo *prev = nullptr;
    for (UdpSockInfo *r = tsd->readyHead; r != nullptr; prev = r, r = r->readyNext) {
        if (r != info) {
            continue;
        }
        (prev == nullptr ? tsd->readyHead : prev->readyNext) = r->readyNext;
        if (tsd->readyTail == r) {
            tsd->readyTail = prev;
        }
        break;
    }
    info->readyListed = false;
}
