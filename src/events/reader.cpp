/*
 * reader.cpp -- the datagram reader: one queued datagram per script-level
 * read, its last line ended for gets at the datagram's end in the
 * channel's own encoding, and a datagram cut by the buffer size cut where
 * a character ends.
 *
 * The channel layer calls the input operation only when what it holds is
 * not enough for the read under way. A gets keeps the buffer it scans, so
 * its call for a line's end goes on in the buffer the datagram went into,
 * with the room that datagram left; a read has used that buffer up and
 * asks with a new one. So the reader tells the two apart by the room,
 * whatever the buffer size is now. A call made while the layer still
 * holds bytes means it cannot use them yet (a character or a CRLF that
 * the sender's datagram cut): the next datagram follows them, as on a
 * stream.
 */
#include "reader.h"
#include "events.h"

#include <cstring>

namespace {

/* The input translation, as the channel layer reports it now. */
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

/* The reader of the channel, made at its first use. */
UdpReader *
UdpReaderOf(UdpSockInfo *info)
{
    if (info->reader == nullptr) {
        UdpReader *rd = static_cast<UdpReader *>(UdpAlloc(sizeof(UdpReader)));
        std::memset(rd, 0, sizeof(UdpReader));
        rd->step = UDP_READER_READY;
        rd->asciiSafe = true;
        info->reader = rd;
    }
    return info->reader;
}

/* Encodes text from a fresh state, or from the state the encoder is in
 * after the character before (for stateful encodings); what comes of the
 * character before is not kept. */
int
UdpEncode(Tcl_Encoding encoding, const char *before, int beforeLength, const char *text,
          char *out, int room)
{
    Tcl_EncodingState state = nullptr;
    char scratch[32];
    int flags = TCL_ENCODING_START | UDP_ENCODING_LENIENT;
    if (beforeLength > 0) {
        Tcl_UtfToExternal(nullptr, encoding, before, beforeLength, flags, &state, scratch,
                          (int) sizeof(scratch), nullptr, nullptr, nullptr);
        flags = UDP_ENCODING_LENIENT;
    }
    int wrote = 0;
    Tcl_UtfToExternal(nullptr, encoding, text, (int) std::strlen(text),
                      flags | TCL_ENCODING_END, &state, out, room, nullptr, &wrote, nullptr);
    return wrote;
}

/*
 * Whether the encoding writes CR and LF as those ASCII bytes, and keeps no
 * state from one character to the next: then a datagram's line ends are
 * found, and added, as bytes.
 */
bool
UdpAsciiSafe(Tcl_Encoding encoding)
{
    char out[32];
    if (UdpEncode(encoding, "", 0, "\r\n", out, (int) sizeof(out)) != 2
        || std::memcmp(out, "\r\n", 2) != 0) {
        return false;
    }
    /* A stateful encoding ends text with a sequence back to its start. */
    static const char *const probes[] = {"\xe3\x81\x82", "\xea\xb0\x80", "\xd0\x96"};
    for (const char *probe : probes) {
        Tcl_EncodingState state = nullptr;
        int open = 0, closed = 0;
        int flags = TCL_ENCODING_START | UDP_ENCODING_LENIENT;
        Tcl_UtfToExternal(nullptr, encoding, probe, (int) std::strlen(probe), flags, &state, out,
                          (int) sizeof(out), nullptr, &open, nullptr);
        state = nullptr;
        Tcl_UtfToExternal(nullptr, encoding, probe, (int) std::strlen(probe),
                          flags | TCL_ENCODING_END, &state, out, (int) sizeof(out), nullptr,
                          &closed, nullptr);
        if (open != closed) {
            return false;
        }
    }
    return true;
}

/* The channel's encoding now; NULL for binary. */
Tcl_Encoding
UdpChannelEncoding(UdpSockInfo *info, UdpReader *rd)
{
    Tcl_DString ds;
    Tcl_DStringInit(&ds);
    Tcl_GetChannelOption(nullptr, info->channel, "-encoding", &ds);
    const char *name = Tcl_DStringValue(&ds);
    if (std::strcmp(name, rd->encodingName) != 0) {
        if (rd->encoding != nullptr) {
            Tcl_FreeEncoding(rd->encoding);
        }
        rd->encoding = std::strcmp(name, "binary") == 0 ? nullptr : Tcl_GetEncoding(nullptr, name);
        rd->asciiSafe = rd->encoding == nullptr || UdpAsciiSafe(rd->encoding);
        /* A name too long to keep is looked up again at each use. */
        std::size_t length = std::strlen(name);
        if (length < sizeof(rd->encodingName)) {
            std::memcpy(rd->encodingName, name, length + 1);
        } else {
            rd->encodingName[0] = '\0';
        }
    }
    Tcl_DStringFree(&ds);
    return rd->encoding;
}

/*
 * The last two characters of the bytes as the channel's encoding reads
 * them, as UTF-8 text: last and its length, the one before in prev.
 */
struct UdpTail {
    char last[8];
    int lastLength;
    char prev;                       /* the character before, when ASCII, else 0 */
};

UdpTail
UdpTailOf(UdpReader *rd, const unsigned char *data, int length)
{
    UdpTail tail = {};
    if (length == 0) {
        return tail;
    }
    if (rd->asciiSafe) {
        /* The last byte stands for a CR or LF; others only need to be no line end. */
        tail.last[0] = (char) data[length - 1];
        tail.lastLength = 1;
        tail.prev = length >= 2 ? (char) data[length - 2] : 0;
        return tail;
    }
    Tcl_DString ds;
    Tcl_DStringInit(&ds);
    Tcl_ExternalToUtfDString(rd->encoding, reinterpret_cast<const char *>(data), length, &ds);
    const char *text = Tcl_DStringValue(&ds);
    const char *end = text + Tcl_DStringLength(&ds);
    if (end > text) {
        const char *last = Tcl_UtfPrev(end, text);
        int n = (int) (end - last);
        if (n < (int) sizeof(tail.last)) {
            std::memcpy(tail.last, last, (std::size_t) n);
            tail.lastLength = n;
        }
        if (last > text && (unsigned char) last[-1] < 0x80) {
            tail.prev = last[-1];
        }
    }
    Tcl_DStringFree(&ds);
    return tail;
}

/*
 * A line end's text as the channel's encoding writes it after the
 * character before, into out: at most room bytes, -1 when it does not fit.
 */
int
UdpLineEndBytes(UdpReader *rd, Tcl_Encoding encoding, const char *before, int beforeLength,
                const char *text, char *out, int room)
{
    char encoded[32];
    int n;
    if (encoding == nullptr || rd->asciiSafe) {
        n = (int) std::strlen(text);
        std::memcpy(encoded, text, (std::size_t) n);
    } else {
        n = UdpEncode(encoding, before, beforeLength, text, encoded, (int) sizeof(encoded));
    }
    if (n > room) {
        return -1;
    }
    std::memcpy(out, encoded, (std::size_t) n);
    return n;
}

/*
 * What a gets needs, under the translation in force, to end the last line
 * of the datagram delivered last, written in the channel's encoding into
 * out; 0 when that line has its end.
 */
int
UdpOwedLineEnd(UdpSockInfo *info, UdpReader *rd, char *out, int room)
{
    UdpInTranslation mode = UdpInputTranslation(info->channel);
    Tcl_Encoding encoding = UdpChannelEncoding(info, rd);
    UdpTail tail = UdpTailOf(rd, rd->last->Data(), rd->delivered);
    char last = tail.lastLength == 1 ? tail.last[0] : 0;
    const char *text;
    switch (mode) {
    case UDP_IN_CR:
        text = last == '\r' ? nullptr : "\r";
        break;
    case UDP_IN_CRLF:
        /* A CR that ends the datagram is the first half of its line end. */
        text = last == '\n' && tail.prev == '\r' ? nullptr : last == '\r' ? "\n" : "\r\n";
        break;
    case UDP_IN_AUTO:
        /* A CRLF: after an LF that went first (see UdpReaderDeliver) the
         * channel layer may still wait to skip an LF, and a gets whose
         * datagram it has given back goes on skipping one. */
        text = last == '\n' || last == '\r' ? nullptr : "\r\n";
        break;
    default:
        text = last == '\n' ? nullptr : "\n";
        break;
    }
    if (text == nullptr) {
        return 0;
    }
    return UdpLineEndBytes(rd, encoding, tail.last, tail.lastLength, text, out, room);
}

/*
 * How many of the first room bytes of a datagram longer than that hold
 * whole characters of the channel's encoding: where the reader cuts it,
 * so that no rest of a character is left to join the next datagram.
 */
int
UdpWholeCharacters(Tcl_Encoding encoding, const unsigned char *data, int room)
{
    if (encoding == nullptr) {
        return room;
    }
    Tcl_EncodingState state = nullptr;
    int flags = TCL_ENCODING_START | UDP_ENCODING_LENIENT;
    int done = 0;
    char out[4096];
    while (done < room) {
        int read = 0;
        int result = Tcl_ExternalToUtf(nullptr, encoding, reinterpret_cast<const char *>(data) + done,
                                       room - done, flags, &state, out, (int) sizeof(out), &read,
                                       nullptr, nullptr);
        flags &= ~TCL_ENCODING_START;
        done += read;
        if (result != TCL_CONVERT_NOSPACE || read == 0) {
            break;
        }
    }
    return done > 0 ? done : room;    /* room for no whole character: the bytes as they are */
}

/* Whether the text or bytes hold a line end under the translation. */
bool
UdpHoldsLineEnd(const char *data, std::size_t length, UdpInTranslation mode)
{
    const void *n = std::memchr(data, '\n', length);
    const void *r = std::memchr(data, '\r', length);
    switch (mode) {
    case UDP_IN_CR:
        return r != nullptr;
    case UDP_IN_AUTO:
        return n != nullptr || r != nullptr;
    case UDP_IN_CRLF:
        for (std::size_t i = 1; i < length; i++) {
            if (data[i] == '\n' && data[i - 1] == '\r') {
                return true;
            }
        }
        return false;
    default:
        return n != nullptr;
    }
}

/* Whether a datagram holds a line end under the translation, read in the
 * channel's encoding. */
bool
UdpHoldsLineEnd(UdpReader *rd, Tcl_Encoding encoding, const unsigned char *data, int length,
                UdpInTranslation mode)
{
    if (rd->asciiSafe) {
        return UdpHoldsLineEnd(reinterpret_cast<const char *>(data), (std::size_t) length, mode);
    }
    Tcl_DString ds;
    Tcl_DStringInit(&ds);
    Tcl_ExternalToUtfDString(encoding, reinterpret_cast<const char *>(data), length, &ds);
    bool holds = UdpHoldsLineEnd(Tcl_DStringValue(&ds), (std::size_t) Tcl_DStringLength(&ds), mode);
    Tcl_DStringFree(&ds);
    return holds;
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
UdpPutBack(UdpSockInfo *info, UdpReader *rd, Tcl_Obj *line)
{
    Tcl_Encoding encoding = UdpChannelEncoding(info, rd);
    Tcl_DString raw;
    Tcl_DStringInit(&raw);
    Tcl_AppendToObj(line, "\n", 1);
    Tcl_Size length;
    const char *text = Tcl_GetStringFromObj(line, &length);
    Tcl_UtfToExternalDString(encoding, text, length, &raw);
    Tcl_Ungets(info->channel, Tcl_DStringValue(&raw), Tcl_DStringLength(&raw), 0);
    Tcl_DStringFree(&raw);
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * UdpReaderDecide --
 *
 *	Decides what an input call is for. A call while the channel layer
 *	holds bytes it cannot use, or when the reader is READY, delivers.
 *	After a delivery, a call that goes on in the datagram's buffer (or,
 *	after one that filled it, in a whole buffer of its own) is a gets
 *	at the datagram's end, and gets the line end its last line lacks
 *	under the settings in force now; any other call ends the read.
 *
 * Results:
 *	UDP_CALL_DELIVER, UDP_CALL_END, or UDP_CALL_GIVEN with the line
 *	end in buf and its length in *given.
 *
 * Side effects:
 *	Moves the reader on; a call that ends the read makes it READY.
 *
 *----------------------------------------------------------------------
 */
UdpReaderCall
UdpReaderDecide(UdpSockInfo *info, char *buf, int toRead, int held, int *given) noexcept
{
    UdpReader *rd = UdpReaderOf(info);
    bool scanning = rd->step == UDP_READER_OWING;    /* whatever part of it is held */
    if (!scanning && (held > 0 || rd->step == UDP_READER_READY)) {
        return UDP_CALL_DELIVER;
    }
    switch (rd->step) {
    case UDP_READER_DELIVERED:
        scanning = toRead == rd->roomLeft;
        break;
    case UDP_READER_FILLED:
        rd->step = UDP_READER_TAIL;
        return UDP_CALL_END;
    case UDP_READER_TAIL:
        scanning = toRead == Tcl_GetChannelBufferSize(info->channel);
        break;
    default:
        break;
    }
    if (rd->step == UDP_READER_OWING) {
        /* the rest of the line end, below */
    } else if (scanning && rd->last != nullptr) {
        rd->owedLength = UdpOwedLineEnd(info, rd, rd->owed, (int) sizeof(rd->owed));
        rd->owedGiven = 0;
    } else {
        scanning = false;
    }
    if (scanning && rd->owedLength > rd->owedGiven) {
        /* What the room does not take fills it: the rest goes to the call
         * that comes with the next buffer. */
        int n = rd->owedLength - rd->owedGiven;
        n = n < toRead ? n : toRead;
        std::memcpy(buf, rd->owed + rd->owedGiven, (std::size_t) n);
        rd->owedGiven += n;
        rd->step = rd->owedGiven < rd->owedLength ? UDP_READER_OWING : UDP_READER_ENDED;
        info->deliveries++;
        *given = n;
        return UDP_CALL_GIVEN;
    }
    rd->step = UDP_READER_READY;
    return UDP_CALL_END;
}

/*
 *----------------------------------------------------------------------
 *
 * UdpReaderDeliver --
 *
 *	Copies a datagram taken from the queue into the channel layer's
 *	room. One longer than the room is cut where the channel's encoding
 *	ends a character; the rest is dropped. Under auto, after a
 *	datagram that ended in a CR, an LF goes first: the channel layer
 *	takes an LF that follows such a CR for the rest of a CRLF, and
 *	this is the one it takes, so the datagram's own LF stays.
 *
 * Results:
 *	The bytes given; 0 for an empty datagram.
 *
 * Side effects:
 *	Keeps the datagram as the one delivered last (freeing the one
 *	before) and moves the reader to DELIVERED or FILLED.
 *
 *----------------------------------------------------------------------
 */
int
UdpReaderDeliver(UdpSockInfo *info, UdpDatagram *dg, char *buf, int toRead) noexcept
{
    UdpReader *rd = UdpReaderOf(info);
    UdpInTranslation mode = UdpInputTranslation(info->channel);
    Tcl_Encoding encoding = UdpChannelEncoding(info, rd);

    int lead = 0;
    if (dg->length > 0 && mode == UDP_IN_AUTO && rd->autoAtDelivery && rd->last != nullptr
        && rd->step != UDP_READER_ENDED) {
        UdpTail tail = UdpTailOf(rd, rd->last->Data(), rd->delivered);
        if (tail.lastLength == 1 && tail.last[0] == '\r') {
            /* It leaves room for at least a byte of the datagram. */
            lead = UdpLineEndBytes(rd, encoding, "\r", 1, "\n", buf, toRead - 1);
            lead = lead < 0 ? 0 : lead;
        }
    }
    int n = dg->length;
    if (n > toRead - lead) {
        n = UdpWholeCharacters(encoding, dg->Data(), toRead - lead);
    }
    std::memcpy(buf + lead, dg->Data(), (std::size_t) n);

    if (n == 0) {
        /* An empty datagram: taken; what came before it stays the last. */
        UdpFree(dg);
        return 0;
    }
    if (rd->last != nullptr) {
        UdpFree(rd->last);
    }
    rd->last = dg;
    rd->delivered = n;
    rd->roomLeft = toRead - lead - n;
    rd->autoAtDelivery = mode == UDP_IN_AUTO;
    rd->step = rd->roomLeft == 0 ? UDP_READER_FILLED : UDP_READER_DELIVERED;
    return lead + n;
}

/*
 *----------------------------------------------------------------------
 *
 * UdpReaderStart --
 *
 *	Readies the channel for the read of a handler call about to run.
 *	When the channel layer holds nothing, nothing is owed to the
 *	datagram delivered last and the next read delivers. On a
 *	non-blocking channel, whose gets ends at what one delivery gave, a
 *	datagram without a line end is handed to the channel layer here,
 *	so that the handler's gets finds it buffered and asks for the line
 *	end the datagram's end makes.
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
UdpReaderStart(UdpSockInfo *info) noexcept
{
    UdpReader *rd = UdpReaderOf(info);
    if (Tcl_InputBuffered(info->channel) != 0) {
        return;
    }
    rd->step = UDP_READER_READY;
    if (!info->nonBlocking) {
        return;
    }
    UdpInTranslation mode = UdpInputTranslation(info->channel);
    Tcl_Encoding encoding = UdpChannelEncoding(info, rd);
    bool fill;
    {
        UdpLockGuard guard(info->queueLock);
        UdpDatagram *dg = info->queueHead;
        fill = dg != nullptr && dg->length > 0
            && dg->length < Tcl_GetChannelBufferSize(info->channel)
            && !UdpHoldsLineEnd(rd, encoding, dg->Data(), dg->length, mode);
    }
    if (fill && UdpNoEofChar(info->channel)) {
        Tcl_Obj *line = Tcl_NewObj();
        Tcl_IncrRefCount(line);
        int got = Tcl_GetsObj(info->channel, line);
        if (got >= 0) {
            UdpPutBack(info, rd, line);    /* a line found after all: give it back */
        }
        Tcl_DecrRefCount(line);
    }
}

void
UdpReaderFree(UdpSockInfo *info) noexcept
{
    UdpReader *rd = info->reader;
    if (rd == nullptr) {
        return;
    }
    if (rd->last != nullptr) {
        UdpFree(rd->last);
    }
    if (rd->encoding != nullptr) {
        Tcl_FreeEncoding(rd->encoding);
    }
    UdpFree(rd);
    info->reader = nullptr;
}
