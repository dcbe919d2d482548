/*
 * input.cpp -- the channel's input operation: one queued datagram per
 * script-level read, and the release of unread datagrams at close.
 */
#include "events.h"

#include <cerrno>
#include <cstring>

namespace {

/*
 * The line end of the channel's input translation: what gets needs to see
 * to end a line (lf, auto and binary "\n", cr "\r", crlf "\r\n").
 */
const char *
UdpInputLineEnd(Tcl_Channel channel)
{
    Tcl_DString ds;
    Tcl_DStringInit(&ds);
    const char *end = "\n";
    if (Tcl_GetChannelOption(nullptr, channel, "-translation", &ds) == TCL_OK) {
        /* One word for both directions, or a list: input first. */
        const char *value = Tcl_DStringValue(&ds);
        if (value[0] == '{') {
            value++;
        }
        if (std::strncmp(value, "crlf", 4) == 0) {
            end = "\r\n";
        } else if (std::strncmp(value, "cr", 2) == 0) {
            end = "\r";
        }
    }
    Tcl_DStringFree(&ds);
    return end;
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * UdpChanInput --
 *
 *	Delivers the oldest queued datagram, cut to toRead bytes. The
 *	channel alternates between armed and disarmed: a delivery disarms
 *	it, and the next call only re-arms it and reports EAGAIN, which ends
 *	the interpreter's read there. So one read returns one datagram.
 *	While the channel layer still holds part of the datagram delivered
 *	last, nothing new is delivered, so two datagrams never run together:
 *	a gets that found no line end in it is given one (the datagram ends
 *	its last line), any other read gets EAGAIN.
 *
 * Results:
 *	The number of bytes delivered, 0 when toRead is 0, or -1 with
 *	EAGAIN in *errorCodePtr (disarmed, nothing queued, the channel
 *	layer still holding data, or an empty datagram taken).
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
    /* The channel layer reads into the room its last buffer has left, so
     * less than a whole buffer means it still holds part of the datagram
     * delivered last (a gets looking for a line end moves past what it
     * has scanned, so the buffered count does not show it then). */
    if (toRead < Tcl_GetChannelBufferSize(info->channel)
        || Tcl_InputBuffered(info->channel) > 0) {
        const char *end = info->lineOpen ? UdpInputLineEnd(info->channel) : "";
        int n = (int) std::strlen(end);
        info->lineOpen = false;
        if (n == 0 || n > toRead) {
            *errorCodePtr = EAGAIN;
            return -1;
        }
        std::memcpy(buf, end, (std::size_t) n);
        info->deliveries++;
        return n;
    }
    if (!info->readArmed) {
        info->readArmed = 1;
        *errorCodePtr = EAGAIN;
        return -1;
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
    int n = dg->length < toRead ? dg->length : toRead;
    std::memcpy(buf, dg->Data(), (std::size_t) n);
    info->lineOpen = dg->length > 0 && dg->Data()[dg->length - 1] != '\n';
    UdpFree(dg);
    if (resume) {
        UdpRecvResume(info);
    }

    if (n > 0) {
        info->readArmed = 0;
        return n;
    }
    /* An empty datagram: taken, and its read returns nothing (0 would be
     * end of file to the channel layer). */
    *errorCodePtr = EAGAIN;
    return -1;
}

/* Frees every unread datagram; their data is discarded. */
void
UdpQueueRelease(UdpSockInfo *info) noexcept
{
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
