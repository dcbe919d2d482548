/*
 * input.cpp -- the channel's input operation: one queued datagram per
 * script-level read, a datagram's end ending its last line for gets, and
 * the release of unread datagrams at close.
 *
 * The channel layer calls the input operation only when what it holds is
 * not enough for the read under way, and tells by the room it offers what
 * it holds: a whole buffer of room once it has used up what it had, less
 * while a gets keeps the buffer it is scanning for a line end. So a call
 * made while the layer still holds bytes (Tcl_InputBuffered above zero)
 * means those bytes cannot be used yet: a character the datagram's end
 * cut, or a CR that waits for its LF.
 */
#include "events.h"

#include <cerrno>
#include <cstring>

namespace {

/* The input translation, as the channel layer reports it. */
enum UdpInTranslation { UDP_IN_LF, UDP_IN_CR, UDP_IN_CRLF, UDP_IN_AUTO };

UdpInTranslation
UdpInputTranslation(Tcl_Channel channel)
{
    Tcl_DString ds;
    Tcl_DStringInit(&ds);
    UdpInTranslation mode = UDP_IN_LF;
    if (Tcl_GetChannelOption(nullptr, channel, "-translation", &ds) == TCL_OK) {
        /* One word for both directions, or a list: input first. */
        const char *value = Tcl_DStringValue(&ds);
        if (value[0] == '{') {
            value++;
        }
        if (std::strncmp(value, "crlf", 4) == 0) {
            mode = UDP_IN_CRLF;
        } else if (std::strncmp(value, "cr", 2) == 0) {
            mode = UDP_IN_CR;
        } else if (std::strncmp(value, "auto", 4) == 0) {
            mode = UDP_IN_AUTO;
        }
    }
    Tcl_DStringFree(&ds);
    return mode;
}

/*
 * Whether the channel's encoding writes a line end as the ASCII bytes:
 * only then can a datagram's line ends be found, or added, as bytes.
 */
bool
UdpAsciiLineEnds(Tcl_Channel channel)
{
    static const char *const wide[] = {"utf-16", "utf-32", "ucs-2", "unicode", "ebcdic"};
    Tcl_DString ds;
    Tcl_DStringInit(&ds);
    bool ascii = true;
    if (Tcl_GetChannelOption(nullptr, channel, "-encoding", &ds) == TCL_OK) {
        const char *name = Tcl_DStringValue(&ds);
        for (const char *prefix : wide) {
            if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) {
                ascii = false;
            }
        }
    }
    Tcl_DStringFree(&ds);
    return ascii;
}

/* What ends a line under the translation, as a gets looks for it. */
const char *
UdpLineEndText(UdpInTranslation mode)
{
    switch (mode) {
    case UDP_IN_CR:
        return "\r";
    case UDP_IN_CRLF:
        return "\r\n";
    default:
        return "\n";
    }
}

/* Whether the bytes end with a line end under the translation. */
bool
UdpEndsLine(const unsigned char *data, int length, UdpInTranslation mode)
{
    if (length == 0) {
        return true;
    }
    unsigned char last = data[length - 1];
    switch (mode) {
    case UDP_IN_CR:
        return last == '\r';
    case UDP_IN_CRLF:
        return length >= 2 && last == '\n' && data[length - 2] == '\r';
    case UDP_IN_AUTO:
        return last == '\n' || last == '\r';
    default:
        return last == '\n';
    }
}

/* Whether the bytes hold a line end anywhere under the translation. */
bool
UdpHoldsLineEnd(const unsigned char *data, int length, UdpInTranslation mode)
{
    const void *n = std::memchr(data, '\n', (std::size_t) length);
    const void *r = std::memchr(data, '\r', (std::size_t) length);
    switch (mode) {
    case UDP_IN_CR:
        return r != nullptr;
    case UDP_IN_AUTO:
        return n != nullptr || r != nullptr;
    case UDP_IN_CRLF:
        for (int i = 1; i < length; i++) {
            if (data[i] == '\n' && data[i - 1] == '\r') {
                return true;
            }
        }
        return false;
    default:
        return n != nullptr;
    }
}

/* Whether no input end-of-file character is set (one would end a gets). */
bool
UdpNoEofChar(Tcl_Channel channel)
{
    Tcl_DString ds;
    Tcl_DStringInit(&ds);
    bool none = Tcl_GetChannelOption(nullptr, channel, "-eofchar", &ds) == TCL_OK
        && (Tcl_DStringLength(&ds) == 0 || std::strcmp(Tcl_DStringValue(&ds), "{}") == 0
            || std::strncmp(Tcl_DStringValue(&ds), "{} ", 3) == 0);
    Tcl_DStringFree(&ds);
    return none;
}

/* Puts a line a gets took back in front of the channel's input, as bytes
 * of its encoding with the line end it had. */
void
UdpPutBack(Tcl_Channel channel, Tcl_Obj *line)
{
    Tcl_DString name, raw;
    Tcl_DStringInit(&name);
    Tcl_DStringInit(&raw);
    Tcl_Encoding encoding = nullptr;
    if (Tcl_GetChannelOption(nullptr, channel, "-encoding", &name) == TCL_OK) {
        const char *known = Tcl_DStringValue(&name);
        encoding = Tcl_GetEncoding(nullptr, std::strcmp(known, "binary") == 0 ? "iso8859-1" : known);
    }
    Tcl_Size length;
    const char *text = Tcl_GetStringFromObj(line, &length);
    Tcl_UtfToExternalDString(encoding, text, length, &raw);
    Tcl_DStringAppend(&raw, "\n", 1);
    Tcl_Ungets(channel, Tcl_DStringValue(&raw), Tcl_DStringLength(&raw), 0);
    if (encoding != nullptr) {
        Tcl_FreeEncoding(encoding);
    }
    Tcl_DStringFree(&raw);
    Tcl_DStringFree(&name);
}

/* The end of a read at a datagram's end: the next read may deliver. */
int
UdpEndOfRead(UdpSockInfo *info, int *errorCodePtr)
{
    info->readArmed = 1;
    *errorCodePtr = EAGAIN;
    return -1;
}

} // namespace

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
    int held = Tcl_InputBuffered(info->channel);
    bool afterFill = info->justFilled;
    info->justFilled = false;

    /* A gets keeps the buffer it scans, so it asks with less than a whole
     * buffer of room; a datagram that filled its buffer is scanned in a
     * buffer of its own, and its gets asks again with a whole one, after
     * the call that ended the read under way. */
    if (info->lineEnd != nullptr && held == 0
        && (toRead < Tcl_GetChannelBufferSize(info->channel) || (info->lineFilled && !afterFill))) {
        int n = (int) std::strlen(info->lineEnd);
        if (n > toRead) {
            return UdpEndOfRead(info, errorCodePtr);
        }
        std::memcpy(buf, info->lineEnd, (std::size_t) n);
        info->lineEnd = nullptr;
        info->deliveries++;
        return n;
    }
    if (held > 0) {
        info->stuck = true;
    }
    if (!info->readArmed) {
        return UdpEndOfRead(info, errorCodePtr);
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
    info->stuck = false;

    /* A delivery that UdpReadStart asks for reads the settings it read. */
    UdpInTranslation mode = info->startMode >= 0 ? (UdpInTranslation) info->startMode
                                                 : UdpInputTranslation(info->channel);
    bool ascii = info->startMode >= 0 || UdpAsciiLineEnds(info->channel);
    int lead = 0;
    if (info->crSwallow && mode == UDP_IN_AUTO && toRead > 1) {
        /* The CR that ended the last datagram has made its line end; the
         * channel layer would take a LF that starts this one for the rest
         * of that CRLF. This LF is the one it takes. */
        buf[lead++] = '\n';
    }
    int n = dg->length < toRead - lead ? dg->length : toRead - lead;
    std::memcpy(buf + lead, dg->Data(), (std::size_t) n);
    info->crSwallow = n > 0 && mode == UDP_IN_AUTO && dg->Data()[n - 1] == '\r';
    info->lineEnd = nullptr;
    if (n > 0 && !UdpEndsLine(dg->Data(), n, mode) && ascii) {
        /* Under crlf a gets takes a CR that ends the datagram and the LF
         * after it for the line end. */
        bool cr = mode == UDP_IN_CRLF && dg->Data()[n - 1] == '\r';
        info->lineEnd = cr ? "\n" : UdpLineEndText(mode);
    }
    info->lineFilled = info->justFilled = lead + n == toRead;
    UdpFree(dg);
    if (resume) {
        UdpRecvResume(info);
    }

    if (n > 0) {
        info->readArmed = 0;
        return lead + n;
    }
    /* An empty datagram: taken, and its read returns nothing (0 would be
     * end of file to the channel layer). */
    info->crSwallow = lead == 0 && info->crSwallow;
    *errorCodePtr = EAGAIN;
    return -1;
}

/*
 *----------------------------------------------------------------------
 *
 * UdpReadStart --
 *
 *	Readies the channel for the read of a handler call about to run.
 *	What the channel layer still holds of the datagram delivered last
 *	is read before anything new, unless the layer has said it cannot
 *	use it. On a non-blocking channel, whose gets ends at what one
 *	delivery gave, a datagram without a line end is handed to the
 *	channel layer here, so that the handler's gets finds its buffer
 *	and asks for the line end the datagram's end makes.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	May deliver the oldest datagram into the channel layer's buffer
 *	(a gets that finds no line end takes nothing).
 *
 *----------------------------------------------------------------------
 */
void
UdpReadStart(UdpSockInfo *info) noexcept
{
    int held = Tcl_InputBuffered(info->channel);
    if (held == 0) {
        info->lineEnd = nullptr;    /* the last line was read: no gets waits */
    }
    info->readArmed = held == 0 || info->stuck;
    if (held != 0 || !info->nonBlocking) {
        return;
    }
    UdpInTranslation mode = UdpInputTranslation(info->channel);
    bool fill;
    {
        UdpLockGuard guard(info->queueLock);
        UdpDatagram *dg = info->queueHead;
        fill = dg != nullptr && dg->length > 0
            && dg->length < Tcl_GetChannelBufferSize(info->channel)
            && !UdpHoldsLineEnd(dg->Data(), dg->length, mode);
    }
    if (fill && UdpAsciiLineEnds(info->channel) && UdpNoEofChar(info->channel)) {
        Tcl_Obj *line = Tcl_NewObj();
        Tcl_IncrRefCount(line);
        info->startMode = mode;
        int got = Tcl_GetsObj(info->channel, line);
        info->startMode = -1;
        if (got >= 0) {
            UdpPutBack(info->channel, line);    /* not expected: give the line back */
        }
        Tcl_DecrRefCount(line);
    }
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
