/*
 * input.cpp -- the channel's input operation: takes the oldest queued
 * datagram when the reader says a call delivers, and releases unread
 * datagrams at close.
 */
#include "events.h"
#include "reader.h"

#include <cerrno>

/*
 *----------------------------------------------------------------------
 *
 * UdpChanInput --
 *
 *	Delivers the oldest queued datagram, cut to toRead bytes. A
 *	delivery disarms the channel, and the next call that finds the
 *	channel layer holding nothing only re-arms it and reports EAGAIN,
 *	which ends the interpreter's read there: one read returns one
 *	datagram. A gets that scans the last line of the datagram delivered
 *	last for its end is given that end (the line end of the input
 *	translation), once. Bytes the channel layer holds but cannot use
 *	(a character or a CRLF that the datagram's end cut) are followed by
 *	the next datagram's bytes, as on a stream: no datagram can stop the
 *	ones behind it.
 *
 * Results:
 *	The number of bytes delivered, 0 when toRead is 0, or -1 with
 *	EAGAIN in *errorCodePtr (the end of a read, nothing queued, or an
 *	empty datagram taken).
 *
 * Side effects:
 *	Consumes the datagram and sets the channel's peer to its sender;
 *	an empty datagram is consumed the same way and its read returns
 *	nothing. A read that takes a full queue below its limit resumes
 *	receiving.
 *
 *----------------------------------------------------------------------
 */
int
UdpChanInput(void *instanceData, char *buf, int toRead, int *errorCodePtr) noexcept
{
    UdpSockInfo *info = static_cast<UdpSockInfo *>(instanceData);
    *errorCodePtr = 0;
    errno = 0;
    if (toRead == 0) {
        return 0;
    }
    int given = 0;
    switch (UdpReaderDecide(info, buf, toRead, Tcl_InputBuffered(info->channel), &given)) {
    case UDP_CALL_GIVEN:
        return given;
    case UDP_CALL_END:
        *errorCodePtr = EAGAIN;
        return -1;
    case UDP_CALL_DELIVER:
        break;
    }

    UdpDatagram *dg;
    bool resume;
    {
        UdpLockGuard guard(info->queueLock);
        dg = info->queueHead;
        if (dg == nullptr) {
            *errorCodePtr = EAGAIN;
            return -1;
        }
        info->queueHead = dg->next;
        info->queuedBytes -= UdpDatagramCost(dg->length);
        resume = info->recvState == UDP_RECV_FULL && info->queuedBytes < UdpQueueLimit();
    }
    info->peer = dg->sender;
    info->deliveries++;
    int n = UdpReaderDeliver(info, dg, buf, toRead);
    if (resume) {
        UdpRecvResume(info);
    }
    if (n > 0) {
        return n;
    }
    /* An empty datagram: taken, and its read returns nothing (0 would be
     * end of file to the channel layer). */
    *errorCodePtr = EAGAIN;
    return -1;
}

/* Frees every unread datagram, and the reader with the one read last. */
void
UdpQueueRelease(UdpSockInfo *info) noexcept
{
    UdpReaderFree(info);
    UdpLockGuard guard(info->queueLock);
    UdpDatagram *dg = info->queueHead;
    while (dg != nullptr) {
        UdpDatagram *next = dg->next;
        UdpFree(dg);
        dg = next;
    }
    info->queueHead = nullptr;
    info->queuedBytes = 0;
}
