/*
 * input.cpp -- the channel's input operation: takes the oldest queued
 * datagram when the reader says a call takes one, and releases unread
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
 *	Hands the channel layer one datagram at a time, as the reader
 *	decides (reader.cpp): the oldest queued one, in as many calls as its
 *	length needs, then its end. A call after a datagram went whole ends
 *	it: as a file ends (0) while the layer still holds some of it, so
 *	that a gets ends its last line there; with EAGAIN when the layer
 *	holds none, which ends the read. So one read returns one datagram,
 *	and no two datagrams are ever in the layer at once.
 *
 * Results:
 *	The number of bytes delivered, 0 when toRead is 0 or at a
 *	datagram's end, or -1 with EAGAIN in *errorCodePtr (the end of a
 *	read, nothing queued, or an empty datagram taken).
 *
 * Side effects:
 *	Taking a datagram sets the channel's peer to its sender; an empty
 *	datagram is taken the same way and its read returns nothing. A read
 *	that takes a full queue below its limit resumes receiving.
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
    switch (UdpReaderDecide(info, buf, toRead, &given)) {
    case UDP_CALL_GIVE:
        return given;
    case UDP_CALL_EOF:
        return 0;
    case UDP_CALL_AGAIN:
        *errorCodePtr = EAGAIN;
        return -1;
    case UDP_CALL_TAKE:
        break;
    }
    UdpDatagram *dg = UdpQueueTake(info, false);
    int n = dg == nullptr ? 0 : UdpReaderTake(info, dg, buf, toRead);
    if (n > 0) {
        return n;
    }
    /* Nothing queued, or an empty datagram: taken, and its read returns
     * nothing (0 would be end of file to the channel layer). */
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
