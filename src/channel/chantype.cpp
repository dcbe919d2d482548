/*
 * chantype.cpp -- the "udp" channel type: its table of operations, the
 * full and half close, watch, get-handle and the thread hand-off.
 */
#include "channel.h"

#include <cerrno>
#include <cstdint>

#include "../events/events.h"
#include "../events/reader.h"
#include "../options/options.h"

namespace {

int UdpChanClose(void *instanceData, Tcl_Interp *interp) noexcept;
int UdpChanClose2(void *instanceData, Tcl_Interp *interp, int flags) noexcept;
void UdpChanWatch(void *instanceData, int mask) noexcept;
int UdpChanBlockMode(void *instanceData, int mode) noexcept;
int UdpChanGetHandle(void *instanceData, int direction, void **handlePtr) noexcept;
void UdpChanThreadAction(void *instanceData, int action) noexcept UDP_EXCLUDES(udpListLock);

} // namespace

const Tcl_ChannelType udpChannelType = {
    .typeName = "udp",
    .version = TCL_CHANNEL_VERSION_5,
    .closeProc = UDP_CLOSE_PROC(UdpChanClose),
    .inputProc = UdpChanInput,
    .outputProc = UdpChanOutput,
    .seekProc = nullptr,
    .setOptionProc = UdpChanSetOption,
    .getOptionProc = UdpChanGetOption,
    .watchProc = UdpChanWatch,
    .getHandleProc = UdpChanGetHandle,
    .close2Proc = UdpChanClose2,
    .blockModeProc = UdpChanBlockMode,
    .flushProc = nullptr,
    .handlerProc = nullptr,
    .wideSeekProc = nullptr,
    .threadActionProc = UdpChanThreadAction,
    .truncateProc = nullptr,
};

namespace {

/* Records the blocking mode: reads never wait either way, but a
 * non-blocking channel's gets ends at what one delivery gave. */
int
UdpChanBlockMode(void *instanceData, int mode) noexcept
{
    static_cast<UdpSockInfo *>(instanceData)->nonBlocking = mode == TCL_MODE_NONBLOCKING;
    return 0;
}

/* How soon a channel waiting to write hears that it may. */
constexpr int UDP_WRITABLE_DELAY_MS = 1;

void UdpWritableTimer(void *clientData) noexcept;

/* Keeps one writable notice pending while the channel layer wants one. */
void
UdpArmWritable(UdpSockInfo *info)
{
    if ((info->watchMask & TCL_WRITABLE) && info->writableTimer == nullptr) {
        info->writableTimer = Tcl_CreateTimerHandler(UDP_WRITABLE_DELAY_MS,
                                                     UdpWritableTimer, info);
    }
}

void
UdpDisarmWritable(UdpSockInfo *info)
{
    if (info->writableTimer != nullptr) {
        Tcl_DeleteTimerHandler(info->writableTimer);
        info->writableTimer = nullptr;
    }
}

void
UdpWritableTimer(void *clientData) noexcept
{
    UdpSockInfo *info = static_cast<UdpSockInfo *>(clientData);
    info->writableTimer = nullptr;
    /* Re-armed first: the notice may run a script that closes the channel,
     * and the close then deletes the new timer with the record. */
    UdpArmWritable(info);
    Tcl_NotifyChannel(info->channel, TCL_WRITABLE);
}

/*
 *----------------------------------------------------------------------
 *
 * UdpChanClose --
 *
 *	Full close: takes the socket away from the watcher and the event
 *	source, then releases everything the channel owns.
 *
 * Results:
 *	0, or the error number of a failed socket close.
 *
 * Side effects:
 *	Takes the record out of the socket table, the poller and this
 *	thread's lists, deletes the channel's queued readable events and
 *	writable timer, leaves every multicast group, drops unread
 *	datagrams, closes the socket and frees the record. A report the
 *	watcher holds for the socket finds nothing, so nothing waits.
 *
 * Locking:
 *	Takes udpListLock to unlist the record.
 *
 *----------------------------------------------------------------------
 */
int
UdpChanClose(void *instanceData, Tcl_Interp *interp) noexcept
{
    UdpSockInfo *info = static_cast<UdpSockInfo *>(instanceData);

    /* After this no report of the watcher reaches the record, and a
     * receive of the watcher under way has ended. */
    UdpRecvHalt(info, UdpListRemove(info));

    UdpReadableCancel(info);
    UdpDisarmWritable(info);
    UdpLeaveAllGroups(info, interp);
    UdpQueueRelease(info);

    int result = 0;
    if (UdpSocketClose(info->sock) != 0) {
        result = errno;
    }
    UdpSockInfoFree(info);
    return result;
}

/*
 *----------------------------------------------------------------------
 *
 * UdpChanShutRead --
 *
 *	The read half close: no thread receives from the socket again, and
 *	what waits in its queue is dropped.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	The socket leaves the poller and the thread's notifier for good (a
 *	socket whose read side is shut would poll readable for ever); a
 *	hand-off to another thread does not arm it again. Queued datagrams
 *	and the channel's readable event go; then the read side is shut.
 *
 *----------------------------------------------------------------------
 */
void
UdpChanShutRead(UdpSockInfo *info)
{
    {
        /* A receive under way ends first; none starts after this. */
        UdpLockGuard receiving(info->recvLock);
        UdpLockGuard guard(info->queueLock);
        info->recvState = UDP_RECV_SHUT;
    }
    /* No lock held: the removal may wait for the watcher's poll. */
    UdpPollerRemove(udpPoller, info->sock);
    /* The calling thread owns the channel: the watcher reported to it. */
    UdpRecvHalt(info, UdpGetThreadData());
    UdpReadableCancel(info);
    UdpQueueRelease(info);
    UdpSocketShutdown(info->sock, SHUT_RD);
}

/*
 *----------------------------------------------------------------------
 *
 * UdpChanClose2 --
 *
 *	Half close, or a full close when flags name neither direction. A
 *	half close always succeeds, as Windows Sockets' shutdown does for a
 *	datagram socket and as a TCP socket's does in Tcl: Tcl then refuses
 *	the closed side itself. Tcl flushes pending output before it closes
 *	the write side.
 *
 * Results:
 *	0.
 *
 * Side effects:
 *	Read: see UdpChanShutRead. Write: the socket's write side is shut.
 *	The record stays listed and owned until the full close.
 *
 *----------------------------------------------------------------------
 */
int
UdpChanClose2(void *instanceData, Tcl_Interp *interp, int flags) noexcept
{
    UdpSockInfo *info = static_cast<UdpSockInfo *>(instanceData);
    if ((flags & (TCL_CLOSE_READ | TCL_CLOSE_WRITE)) == 0) {
        return UdpChanClose(instanceData, interp);
    }
    if (flags & TCL_CLOSE_READ) {
        UdpChanShutRead(info);
    }
    if (flags & TCL_CLOSE_WRITE) {
        UdpSocketShutdown(info->sock, SHUT_WR);
    }
    return 0;
}

/*
 *----------------------------------------------------------------------
 *
 * UdpChanWatch --
 *
 *	Records what the channel layer waits for. While it waits for
 *	readability and datagrams are queued, a readable event is queued
 *	too: a handler set after they arrived still hears of them. A
 *	datagram socket can take a datagram
 *	almost always, so while the layer waits for writability the channel
 *	is told it is writable every millisecond: that is what lets output
 *	queued after a send that would block (EAGAIN) go out later, and what
 *	makes a writable fileevent fire.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Creates or deletes the channel's writable timer (a timer of the
 *	owner thread); may queue a readable event.
 *
 *----------------------------------------------------------------------
 */
void
UdpChanWatch(void *instanceData, int mask) noexcept
{
    UdpSockInfo *info = static_cast<UdpSockInfo *>(instanceData);
    /* The channel layer asks at the end of every read: the datagram it
     * has read to the end is done there. */
    UdpReaderBoundary(info, false);
    if (UdpReaderBusy(info)) {
        /* The layer drops its readable interest while the reader's bytes
         * are in it, and takes it up again once they are out: no news. */
        return;
    }
    bool newlyReadable = (mask & TCL_READABLE) && !(info->watchMask & TCL_READABLE);
    info->watchMask = mask;
    if (mask & TCL_WRITABLE) {
        UdpArmWritable(info);
    } else {
        UdpDisarmWritable(info);
    }
    /* Only a new interest: the channel layer asks again after every
     * handler call, and a handler that read nothing must not be called
     * again for it. */
    if (newlyReadable) {
        UdpReadableNotice(info);
    }
}

int
UdpChanGetHandle(void *instanceData, int, void **handlePtr) noexcept
{
    UdpSockInfo *info = static_cast<UdpSockInfo *>(instanceData);
    *handlePtr = reinterpret_cast<void *>(static_cast<intptr_t>(info->sock));
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * UdpChanThreadAction --
 *
 *	Hands the channel to the calling thread (insert) or takes it away
 *	from it (remove).
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Insert makes the calling thread the owner and arms the socket for
 *	the watcher again. Remove clears the owner, quiets the socket in the
 *	poller, drops a report the watcher made for it, and deletes the channel's queued events and
 *	writable timer; the datagram queue travels with the channel, and the
 *	new owner queues a readable event for what waits in it.
 *
 * Locking:
 *	Takes udpListLock for the owner change only.
 *
 *----------------------------------------------------------------------
 */
void
UdpChanThreadAction(void *instanceData, int action) noexcept
{
    UdpSockInfo *info = static_cast<UdpSockInfo *>(instanceData);
    switch (action) {
    case TCL_CHANNEL_THREAD_INSERT: {
        UdpThreadData *tsd = UdpGetThreadData();
        {
            UdpListGuard guard;
            /* Tcl 9 also inserts the channel it has just created, which
             * udp_open has already given to this thread and the watcher. */
            if (info->ownerData == tsd) {
                break;
            }
            info->ownerThread = Tcl_GetCurrentThread();
            info->ownerData = tsd;
        }
        /* Armed again, the socket is reported at once for what arrived
         * while the channel had no owner. */
        UdpRecvResume(info);
        UdpArmWritable(info);
        break;
    }
    case TCL_CHANNEL_THREAD_REMOVE: {
        UdpThreadData *reporter;
        {
            UdpListGuard guard;
            reporter = info->ownerData;
            info->ownerThread = nullptr;
            info->ownerData = nullptr;
        }
        UdpRecvHalt(info, reporter);
        UdpReadableCancel(info);
        /* Timers and interest belong to this thread; the next owner's
         * handlers make their own. */
        UdpDisarmWritable(info);
        info->watchMask = 0;
        break;
    }
    default:
        break;
    }
}

} // namespace
