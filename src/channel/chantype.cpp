/*
 * chantype.cpp -- the "udp" channel type: its table of operations, the
 * full and half close, watch, get-handle and the thread hand-off.
 */
#include "channel.h"

#include <cerrno>
#include <cstdint>
#include <sys/socket.h>

#include "../events/events.h"
#include "../options/options.h"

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
    .blockModeProc = nullptr,
    .flushProc = nullptr,
    .handlerProc = nullptr,
    .wideSeekProc = nullptr,
    .threadActionProc = UdpChanThreadAction,
    .truncateProc = nullptr,
};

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
 *	Unlinks the record, waits for a watcher cycle that may still hold
 *	it, deletes the channel's queued readable events, leaves every
 *	multicast group, drops unread datagrams, closes the socket and
 *	frees the record.
 *
 * Locking:
 *	Takes udpListLock only to unlink; waits with no lock held.
 *
 *----------------------------------------------------------------------
 */
int
UdpChanClose(void *instanceData, Tcl_Interp *interp) noexcept
{
    UdpSockInfo *info = static_cast<UdpSockInfo *>(instanceData);

    int inSelect = 0;
    if (UdpListUnlink(info, &inSelect) && inSelect) {
        /* The watcher's cycle may hold the record and poll the socket. */
        UdpWatcherAwaitCycle();
    }

    Tcl_DeleteEvents(UdpEventMatch, info->channel);
    UdpLeaveAllGroups(info, interp);
    UdpQueueRelease(info);

    int result = 0;
    if (UdpSocketClose(info->sock) != 0) {
        result = errno;
    }
    Tcl_Free(reinterpret_cast<char *>(info));
    return result;
}

/*
 *----------------------------------------------------------------------
 *
 * UdpChanClose2 --
 *
 *	Half close through shutdown, or a full close when flags name
 *	neither direction. Linux answers ENOTCONN for a socket that was
 *	never connected, and that is what the half close reports.
 *
 * Results:
 *	0, or the error of the read side, else of the write side.
 *
 * Side effects:
 *	The record stays listed, owned and watched.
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
    int readError = 0;
    int writeError = 0;
    if ((flags & TCL_CLOSE_READ) && shutdown(info->sock, SHUT_RD) != 0) {
        readError = errno;
    }
    if ((flags & TCL_CLOSE_WRITE) && shutdown(info->sock, SHUT_WR) != 0) {
        writeError = errno;
    }
    return readError != 0 ? readError : writeError;
}

/* Readable notices come only from the event source; nothing to set up. */
void
UdpChanWatch(void *, int) noexcept
{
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
 *	Insert makes the calling thread the owner and wakes the watcher, so
 *	the socket is watched at once. Remove clears the owner, waits for
 *	a watcher cycle that may still hold the record, and deletes the
 *	channel's queued events; the datagram queue travels with the channel.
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
        {
            UdpListGuard guard;
            info->ownerThread = Tcl_GetCurrentThread();
        }
        UdpWakeGive(udpWatcherWake);
        break;
    }
    case TCL_CHANNEL_THREAD_REMOVE: {
        int inSelect;
        {
            UdpListGuard guard;
            inSelect = info->inSelect;
            info->ownerThread = nullptr;
        }
        if (inSelect) {
            UdpWatcherAwaitCycle();
        }
        Tcl_DeleteEvents(UdpEventMatch, info->channel);
        break;
    }
    default:
        break;
    }
}
