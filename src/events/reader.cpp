/*
 * reader.cpp -- the datagram reader: one queued datagram per script-level
 * read, whole, and nothing added to it.
 *
 * Tcl's channel layer calls the input operation whenever what it holds is
 * not enough for the read under way, and nothing tells a gets from a read or
 * from a transform reading for itself. So the reader decides by what the
 * layer holds, never by the room it offers: a call while the layer holds
 * bytes of the datagram means the layer cannot finish them alone (a gets
 * looking for the end of the last line, a character or a CRLF cut by the
 * datagram's end), and the datagram ends there as a file ends; a call while
 * it holds none ends the read. The layer then does what it does at the end
 * of a file that holds only this datagram: it ends the last line, decodes
 * or reports the last character, keeps a lone CR. The reader never decodes
 * a datagram itself, and two datagrams are never in the layer at once.
 */
#include "reader.h"
#include "events.h"

#include <cstring>

namespace {

/* The reader of the channel, made at its first use. */
UdpReader *
UdpReaderOf(UdpSockInfo *info)
{
    if (info->reader == nullptr) {
        UdpReader *rd = static_cast<UdpReader *>(UdpAlloc(sizeof(UdpReader)));
        std::memset(rd, 0, sizeof(UdpReader));
        rd->step = UDP_READER_READY;
        rd->stopAt = -1;
        info->reader = rd;
    }
    return info->reader;
}

/* Makes dg the datagram being read, freeing the one before. */
void
UdpReaderSetCurrent(UdpReader *rd, UdpDatagram *dg)
{
    if (rd->current != nullptr) {
        UdpFree(rd->current);
    }
    rd->current = dg;
    rd->offset = 0;
    rd->stopAt = -1;
    rd->pieceStart = nullptr;
    rd->ending = false;
    rd->endedByEof = false;
    rd->step = dg == nullptr || dg->length == 0 ? UDP_READER_GIVEN : UDP_READER_GIVING;
}

/* A channel option's value, into ds (initialised here); false when the
 * channel has no such option. */
bool
UdpOption(Tcl_Channel channel, const char *name, Tcl_DString *ds)
{
    Tcl_DStringInit(ds);
    return Tcl_GetChannelOption(nullptr, channel, name, ds) == TCL_OK;
}

/* Whether the input translation is auto (-translation gives one word, or
 * the input's and the output's). */
bool
UdpInputIsAuto(Tcl_Channel channel)
{
    Tcl_DString ds;
    bool isAuto = false;
    if (UdpOption(channel, "-translation", &ds)) {
        const char *value = Tcl_DStringValue(&ds);
        isAuto = std::strncmp(value[0] == '{' ? value + 1 : value, "auto", 4) == 0;
    }
    Tcl_DStringFree(&ds);
    return isAuto;
}

/* Clears an end of file: setting -eofchar to what it is resets Tcl's end of
 * file, its end-of-file character seen, and its blocked state. */
void
UdpClearEof(Tcl_Channel channel)
{
    Tcl_DString ds;
    if (UdpOption(channel, "-eofchar", &ds)) {
        Tcl_SetChannelOption(nullptr, channel, "-eofchar", Tcl_DStringValue(&ds));
    }
    Tcl_DStringFree(&ds);
}

/* Forgets a CR that ended the datagram under auto: Tcl would take an LF
 * that starts the next datagram for the rest of a CRLF and drop it. Changing
 * the input translation resets that, and auto is set again at once. */
void
UdpForgetCr(Tcl_Channel channel)
{
    Tcl_SetChannelOption(nullptr, channel, "-translation", "lf {}");
    Tcl_SetChannelOption(nullptr, channel, "-translation", "auto {}");
}

/* Whether a CR is among the datagram's last bytes: the last character of
 * any encoding's text ends within four bytes. */
bool
UdpEndsNearCr(const UdpDatagram *dg)
{
    const unsigned char *data = const_cast<UdpDatagram *>(dg)->Data();
    int from = dg->length > 4 ? dg->length - 4 : 0;
    return std::memchr(data + from, '\r', (std::size_t) (dg->length - from)) != nullptr;
}

/*
 * Drops what the channel layer holds of the datagram at an end of file:
 * after an end-of-file character the rest of a datagram is never read, as
 * the rest of a file after that character is not. The layer is read empty
 * with no end-of-file character set, then it is set again.
 */
void
UdpDropHeld(UdpSockInfo *info, UdpReader *rd)
{
    Tcl_DString eofchar;
    bool known = UdpOption(info->channel, "-eofchar", &eofchar);
    Tcl_SetChannelOption(nullptr, info->channel, "-eofchar", "");
    rd->discarding = true;
    char scratch[4096];
    while (Tcl_InputBuffered(info->channel) > 0) {
        if (Tcl_Read(info->channel, scratch, (Tcl_Size) sizeof(scratch)) <= 0) {
            break;
        }
    }
    rd->discarding = false;
    if (known) {
        Tcl_SetChannelOption(nullptr, info->channel, "-eofchar", Tcl_DStringValue(&eofchar));
    }
    Tcl_DStringFree(&eofchar);
}

/*
 * The bytes that may stand for a line end of the input translation, or for
 * the end-of-file character, in the channel's encoding: set in stops. Each
 * such text is encoded from the encoding's initial state; its zero bytes
 * (of wide encodings) are left out, so the set can hold more than a line end
 * needs, never less.
 */
void
UdpStopBytes(Tcl_Channel channel, bool stops[256])
{
    std::memset(stops, 0, 256 * sizeof(bool));
    char texts[3][2] = {};
    Tcl_DString ds;
    if (UdpOption(channel, "-translation", &ds)) {
        const char *mode = Tcl_DStringValue(&ds);
        mode = mode[0] == '{' ? mode + 1 : mode;
        /* A CR alone ends no crlf line: its LF does. */
        bool cr = std::strncmp(mode, "cr", 2) == 0 && std::strncmp(mode, "crlf", 4) != 0;
        bool lf = !cr;                                   /* lf, crlf, binary */
        if (std::strncmp(mode, "auto", 4) == 0) {
            cr = lf = true;
        }
        texts[0][0] = cr ? '\r' : 0;
        texts[1][0] = lf ? '\n' : 0;
    }
    Tcl_DStringFree(&ds);
    if (UdpOption(channel, "-eofchar", &ds)) {
        const char *value = Tcl_DStringValue(&ds);
        /* Tcl 9 gives the character, Tcl 8.6 a list of the input's and the output's. */
        if (value[0] == '{' && value[1] != '}' && value[1] != '\0') {
            texts[2][0] = value[1];
        } else if (value[0] != '{' && value[0] != '\0') {
            texts[2][0] = value[0];
        }
    }
    Tcl_DStringFree(&ds);

    Tcl_Encoding encoding = nullptr;
    if (UdpOption(channel, "-encoding", &ds) && std::strcmp(Tcl_DStringValue(&ds), "binary") != 0) {
        encoding = Tcl_GetEncoding(nullptr, Tcl_DStringValue(&ds));
    }
    Tcl_DStringFree(&ds);
    for (const char *text : texts) {
        if (text[0] == 0) {
            continue;
        }
        char out[32];
        int wrote = 1;
        out[0] = text[0];
        if (encoding != nullptr) {
            Tcl_EncodingState state = nullptr;
            wrote = 0;
            Tcl_UtfToExternal(nullptr, encoding, text, 1,
                              TCL_ENCODING_START | TCL_ENCODING_END | UDP_ENCODING_LENIENT, &state,
                              out, (int) sizeof(out), nullptr, &wrote, nullptr);
        }
        for (int i = 0; i < wrote; i++) {
            stops[(unsigned char) out[i]] = out[i] != 0;
        }
    }
    if (encoding != nullptr) {
        Tcl_FreeEncoding(encoding);
    }
}

/* Where the handler's start holds the datagram back: at its first byte that
 * may end a line or be the end-of-file character, else at its end. */
int
UdpFirstStop(Tcl_Channel channel, UdpDatagram *dg)
{
    bool stops[256];
    UdpStopBytes(channel, stops);
    const unsigned char *data = dg->Data();
    for (int i = 0; i < dg->length; i++) {
        if (stops[data[i]]) {
            return i;
        }
    }
    return dg->length;
}

/* Tcl 9's strict profile marks the channel when a read met a bad byte; setting
 * the profile to what it is clears that mark. Tcl 8.6 has no profiles. */
void
UdpClearEncodingError(Tcl_Channel channel)
{
    Tcl_DString ds;
    if (UdpOption(channel, "-profile", &ds)) {
        Tcl_SetChannelOption(nullptr, channel, "-profile", Tcl_DStringValue(&ds));
    }
    Tcl_DStringFree(&ds);
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * UdpReaderDecide --
 *
 *	Decides what an input call is for, by what the channel layer holds:
 *	the rest of a datagram being handed over goes first; a call while
 *	the layer holds bytes it cannot finish alone ends the datagram as a
 *	file ends; a call after the datagram went whole, with nothing held,
 *	ends the read; otherwise the call takes the next datagram.
 *
 * Results:
 *	UDP_CALL_GIVE with *given bytes in buf, UDP_CALL_EOF,
 *	UDP_CALL_AGAIN or UDP_CALL_TAKE.
 *
 * Side effects:
 *	Moves the reader on.
 *
 *----------------------------------------------------------------------
 */
UdpReaderCall
UdpReaderDecide(UdpSockInfo *info, char *buf, int toRead, int *given) noexcept
{
    UdpReader *rd = UdpReaderOf(info);
    if (rd->discarding) {
        return UDP_CALL_AGAIN;
    }
    switch (rd->step) {
    case UDP_READER_GIVING: {
        int limit = rd->stopAt >= 0 ? rd->stopAt : rd->current->length;
        if (rd->offset >= limit) {
            return UDP_CALL_AGAIN;    /* held back until the handler reads */
        }
        int n = limit - rd->offset < toRead ? limit - rd->offset : toRead;
        std::memcpy(buf, rd->current->Data() + rd->offset, (std::size_t) n);
        rd->offset += n;
        rd->pieceStart = buf;
        if (rd->offset == rd->current->length) {
            rd->step = UDP_READER_GIVEN;
        }
        *given = n;
        return UDP_CALL_GIVE;
    }
    case UDP_READER_GIVEN:
        /* A buffer that holds unread bytes is never handed back at its
         * start: a call there means the layer emptied the buffer that took
         * the datagram's last bytes, and has read the datagram to its end. */
        if (rd->stopAt >= 0 || (!rd->ending && buf == rd->pieceStart)) {
            return UDP_CALL_AGAIN;
        }
        rd->ending = false;
        rd->endedByEof = true;
        return UDP_CALL_EOF;
    default:
        return UDP_CALL_TAKE;
    }
}

/*
 *----------------------------------------------------------------------
 *
 * UdpReaderTake --
 *
 *	Makes a datagram just taken from the queue the one being read and
 *	copies as much of it as the room takes into buf; the rest follows
 *	in the next calls.
 *
 * Results:
 *	The bytes copied; 0 for an empty datagram.
 *
 * Side effects:
 *	Frees the datagram read before; an empty one is freed at once.
 *
 *----------------------------------------------------------------------
 */
int
UdpReaderTake(UdpSockInfo *info, UdpDatagram *dg, char *buf, int toRead) noexcept
{
    UdpReader *rd = UdpReaderOf(info);
    UdpReaderSetCurrent(rd, dg);
    if (dg->length == 0) {
        UdpReaderSetCurrent(rd, nullptr);
        rd->step = UDP_READER_READY;    /* its read returns nothing and ends there */
        return 0;
    }
    int given = 0;
    UdpReaderDecide(info, buf, toRead, &given);
    return given;
}

/*
 *----------------------------------------------------------------------
 *
 * UdpReaderBoundary --
 *
 *	Between two operations of the channel layer: when an end-of-file
 *	character stopped the reading inside the datagram, drops the rest
 *	of it; when the layer holds nothing of the datagram any more, the
 *	datagram is done: an end of file it ended with is cleared, and so is
 *	a CR it ended with under auto, and the reader is READY.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	May set channel options to what they are (which resets Tcl's state
 *	of the end of the last read) and read the channel empty.
 *
 *----------------------------------------------------------------------
 */
void
UdpReaderBoundary(UdpSockInfo *info) noexcept
{
    UdpReader *rd = info->reader;
    if (rd == nullptr || rd->busy || rd->stopAt >= 0
        || (rd->step == UDP_READER_READY && !rd->endedByEof && !Tcl_Eof(info->channel))) {
        return;
    }
    rd->busy = true;
    int held = Tcl_InputBuffered(info->channel);
    if (held > 0 && Tcl_Eof(info->channel)) {
        /* Held at an end of file: bytes after an end-of-file character, or
         * ones the layer could not decode even at the datagram's end (a
         * lone lead byte, which Tcl 8.6 leaves at a pipe's end too). */
        UdpDropHeld(info, rd);
        held = Tcl_InputBuffered(info->channel);
        if (rd->step == UDP_READER_GIVING) {
            rd->step = UDP_READER_GIVEN;
        }
    }
    if (held > 0 && rd->step == UDP_READER_GIVEN) {
        /* What is left of the datagram is all the layer will get: its next
         * call ends it, whatever buffer it comes with (a transform reads
         * into buffers of its own). */
        rd->ending = true;
    }
    if (held == 0 && rd->step != UDP_READER_GIVING) {
        if (rd->endedByEof || Tcl_Eof(info->channel)) {
            UdpClearEof(info->channel);
        }
        if (rd->current != nullptr && UdpEndsNearCr(rd->current) && UdpInputIsAuto(info->channel)) {
            UdpForgetCr(info->channel);
        }
        UdpReaderSetCurrent(rd, nullptr);
        rd->step = UDP_READER_READY;
    }
    rd->busy = false;
}

bool
UdpReaderCanStart(UdpSockInfo *info) noexcept
{
    UdpReader *rd = UdpReaderOf(info);
    return rd->step == UDP_READER_READY && Tcl_InputBuffered(info->channel) == 0
        && Tcl_GetTopChannel(info->channel) == info->channel;
}

/*
 *----------------------------------------------------------------------
 *
 * UdpReaderStart --
 *
 *	Hands the datagram's bytes up to its first possible line end to the
 *	channel layer through a gets that cannot find a line in them (the
 *	gets takes nothing: the bytes wait in the layer's buffer, and the
 *	layer knows that more must come before it can call the handler
 *	again). A datagram whose first byte may end a line is left to the
 *	handler's read. Under Tcl 9's strict profile such a gets returns the
 *	characters before a bad byte: they are given back, as bytes, in front
 *	of the rest, and the mark of the bad byte is cleared, so that the
 *	handler's read meets them first.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	dg becomes the datagram being read; the channel layer may hold its
 *	first bytes.
 *
 *----------------------------------------------------------------------
 */
void
UdpReaderStart(UdpSockInfo *info, UdpDatagram *dg) noexcept
{
    UdpReader *rd = UdpReaderOf(info);
    UdpReaderSetCurrent(rd, dg);
    int stop = UdpFirstStop(info->channel, dg);
    if (stop == 0) {
        return;
    }
    if (stop >= (int) Tcl_GetChannelBufferSize(info->channel)) {
        /* More than a buffer: a gets that fails over full buffers loses the
         * part of a character that one of them ends in, so the bytes go to
         * the layer in one piece of their own, where a gets meets no such
         * end before the rest of the datagram. */
        Tcl_Ungets(info->channel, reinterpret_cast<const char *>(dg->Data()), stop, 1);
        rd->offset = stop;
        if (stop == dg->length) {
            rd->step = UDP_READER_GIVEN;
        }
        return;
    }
    rd->stopAt = stop;
    Tcl_Obj *line = Tcl_NewObj();
    Tcl_IncrRefCount(line);
    int got = (int) Tcl_GetsObj(info->channel, line);
    Tcl_DecrRefCount(line);
    rd->stopAt = -1;
    if (got >= 0) {
        int taken = rd->offset - (int) Tcl_InputBuffered(info->channel);
        if (taken > 0) {
            Tcl_Ungets(info->channel, reinterpret_cast<const char *>(dg->Data()), taken, 0);
        }
        UdpClearEncodingError(info->channel);
    }
}

void
UdpReaderFree(UdpSockInfo *info) noexcept
{
    UdpReader *rd = info->reader;
    if (rd == nullptr) {
        return;
    }
    if (rd->current != nullptr) {
        UdpFree(rd->current);
    }
    UdpFree(rd);
    info->reader = nullptr;
}
