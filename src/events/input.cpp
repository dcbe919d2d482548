/*
 * input.cpp -- the channel's input operation: one queued datagram per
 * script-level read, and the release of unread datagrams at close.
 */
#include "events.h"

#include <cerrno>
#include <cstring>

/*
 *----------------------------------------------------------------------
 *
 * UdpChanInput --
 *
 *	Delivers the oldest queued datagram, cut to toRead bytes. The
 *	channel alternates between armed and disarmed: a delivery disarms
 *	it, and the next call only re-arms it and reports EAGAIN, which ends
 *	the interpreter's read there. So one read returns one datagram.
 *
 * Results:
 *	The number of bytes delivered, 0 when toRead is 0, or -1 with
 *	EAGAIN in *errorCodePtr (disarmed, nothing queued, or an empty
 *	datagram).
 *
 * Side effects:
 *	Consumes the datagram and sets the channel's peer to its sender.
 *	A read that takes a full queue below its limit resumes receiving.
 *
 *----------------------------------------------------------------------
 */
int
UdpChanInput(void *instanceData, char *buf, int toRead, int *errorCodePtr) noexcept
{
    UdpSockInfo *info = static_cast<UdpSockInfo *>(instanceData);
    if (!info->readArmed) {
        info->readArmed = 1;
        *errorCodePtr = EAGAIN;
        return -1;
    }
    *errorCodePtr = 0;
    errno = 0;
    if (toRead == 0) {
        return 0;
    }

    UdpDatagram *dg = info->queueHead;
    if (dg == nullptr) {
        *errorCodePtr = EAGAIN;
        return -1;
    }
    int n = dg->length < toRead ? dg->length : toRead;
    std::memcpy(buf, dg->Data(), (std::size_t) n);
    if (n < toRead) {
        buf[n] = '\0';
    }
    info->peer = dg->sender;
    info->queueHead = dg->next;
    info->queuedBytes -= UdpDatagramCost(dg->length);
    UdpFree(dg);

    if (info->recvState == UDP_RECV_FULL && info->queuedBytes < UDP_QUEUE_LIMIT) {
        UdpRecvStart(info);
    }

    if (n > 0) {
        info->readArmed = 0;
        return n;
    }
    *errorCodePtr = EAGAIN;
    return -1;
}

/* Frees every unread datagram; their data is discarded. */
void
UdpQueueRelease(UdpSockInfo *info) noexcept
{
    UdpDatagram *dg = info->queueHead;
    while (dg != nullptr) {
        UdpDatagram *next = dg->next;
        UdpFree(dg);
        dg = next;
    }
    info->queueHead = nullptr;
    info->queuedBytes = 0;
}
