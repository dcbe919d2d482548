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
    rd->pushed = false;
    rd->eofAnswered = false;
    rd->heldBefore = 0;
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

/* The input translation alone, as -translation can set it back: "auto {}". */
void
UdpInputTranslation(Tcl_Channel channel, Tcl_DString *setting)
{
    Tcl_DString ds;
    Tcl_DStringInit(setting);
    if (UdpOption(channel, "-translation", &ds)) {
        Tcl_Size count = 0;
        const char **words = nullptr;
        if (Tcl_SplitList(nullptr, Tcl_DStringValue(&ds), &count, &words) == TCL_OK && count > 0) {
            Tcl_DStringAppendElement(setting, words[0]);
            Tcl_DStringAppendElement(setting, "");
        }
        Tcl_Free(reinterpret_cast<char *>(words));
    }
    Tcl_DStringFree(&ds);
}

/* Whether the input translation is auto. */
bool
UdpInputIsAuto(Tcl_Channel channel)
{
    Tcl_DString setting;
    UdpInputTranslation(channel, &setting);
    bool isAuto = std::strncmp(Tcl_DStringValue(&setting), "auto ", 5) == 0;
    Tcl_DStringFree(&setting);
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

/*
 * Marks the channel blocked, as after a read that found nothing, or at an
 * end of file: a gets that has just returned -1 at the datagram's end
 * tells that from an error by Tcl_Eof and Tcl_InputBlocked, right after
 * this call. The driver is asked once, and says EAGAIN (or 0).
 */
void
UdpMarkEnd(UdpSockInfo *info, UdpReader *rd, bool atEof)
{
    char byte;
    rd->discarding = true;
    rd->answerEof = atEof;
    Tcl_ReadRaw(info->channel, &byte, 1);
    rd->answerEof = false;
    rd->discarding = false;
}

/* Tcl keeps an end-of-file character's end of file to itself between reads
 * (Tcl_Eof may say 0 then); a read of no characters reports it again. */
void
UdpProbeStickyEof(Tcl_Channel channel)
{
    Tcl_Obj *none = Tcl_NewObj();
    Tcl_IncrRefCount(none);
    Tcl_ReadChars(channel, none, 0, 0);
    Tcl_DecrRefCount(none);
}

/* Whether the channel's encoding keeps a state from one character to the
 * next (Tcl's escape-driven iso2022 ones). */
bool
UdpStatefulEncoding(Tcl_Channel channel)
{
    Tcl_DString ds;
    bool stateful = UdpOption(channel, "-encoding", &ds)
        && std::strncmp(Tcl_DStringValue(&ds), "iso2022", 7) == 0;
    Tcl_DStringFree(&ds);
    return stateful;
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
 * Drops what the channel layer holds: after an end-of-file character the
 * rest of a datagram is never read, as the rest of a file after that
 * character is not; and a datagram a handler did not read goes back to the
 * queue. The layer is read empty as plain bytes (no end-of-file character,
 * input translation lf, which holds back no CR), then both are set again.
 */
void
UdpDropHeld(UdpSockInfo *info, UdpReader *rd)
{
    Tcl_DString eofchar, translation;
    bool known = UdpOption(info->channel, "-eofchar", &eofchar);
    UdpInputTranslation(info->channel, &translation);
    Tcl_SetChannelOption(nullptr, info->channel, "-eofchar", "");
    Tcl_SetChannelOption(nullptr, info->channel, "-translation", "lf {}");
    rd->discarding = true;
    /* Never more than it holds: a blocking read that wants more goes on
     * asking the driver. */
    char scratch[4096];
    int held;
    while ((held = (int) Tcl_InputBuffered(info->channel)) > 0) {
        int n = held < (int) sizeof(scratch) ? held : (int) sizeof(scratch);
        if (Tcl_Read(info->channel, scratch, (Tcl_Size) n) <= 0) {
            break;
        }
    }
    rd->discarding = false;
    if (Tcl_DStringLength(&translation) > 0) {
        Tcl_SetChannelOption(nullptr, info->channel, "-translation", Tcl_DStringValue(&translation));
    }
    if (known) {
        Tcl_SetChannelOption(nullptr, info->channel, "-eofchar", Tcl_DStringValue(&eofchar));
    }
    Tcl_DStringFree(&translation);
    Tcl_DStringFree(&eofchar);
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
        return rd->answerEof ? UDP_CALL_EOF : UDP_CALL_AGAIN;
    }
    switch (rd->step) {
    case UDP_READER_GIVING: {
        int left = rd->current->length - rd->offset;
        int n = left < toRead ? left : toRead;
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
         * the datagram's last bytes, and has read the datagram to its end.
         * A transform reads into buffers of its own and asks again for
         * itself: it gets the end once the layer holds what is left of the
         * datagram between two reads (ending). */
        if (!rd->ending
            && (buf == rd->pieceStart || Tcl_GetTopChannel(info->channel) != info->channel)) {
            return UDP_CALL_AGAIN;
        }
        rd->ending = false;
        rd->endedByEof = true;
        rd->eofAnswered = true;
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
 *	Between two operations of the channel layer: between two scripts
 *	(at a handler's start), when an end-of-file character stopped the
 *	reading inside the datagram, drops the rest of it and clears that
 *	end of file; when the layer holds nothing of the datagram any more, the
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
UdpReaderBoundary(UdpSockInfo *info, bool betweenScripts) noexcept
{
    UdpReader *rd = info->reader;
    if (rd == nullptr || rd->busy
        || (rd->step == UDP_READER_READY && !rd->endedByEof && !Tcl_Eof(info->channel))) {
        return;
    }
    rd->busy = true;
    int held = Tcl_InputBuffered(info->channel);
    if (held > 0 && betweenScripts && !Tcl_Eof(info->channel)) {
        UdpProbeStickyEof(info->channel);
    }
    /* Bytes the layer could not take even at the datagram's end: an
     * operation that was told of the end left as many as the one before. */
    bool stuck = rd->eofAnswered && held > 0 && held == rd->heldBefore;
    rd->eofAnswered = false;
    if (held > 0 && Tcl_Eof(info->channel) && (!rd->endedByEof || stuck)) {
        bool eofchar = !rd->endedByEof;
        /* Held at an end of file: bytes after an end-of-file character,
         * which Tcl would keep, and call the handler for, at every pass;
         * or ones the layer cannot decode even at the datagram's end (a
         * lone lead byte, which Tcl 8.6 leaves at a pipe's end too). */
        UdpDropHeld(info, rd);
        if (!betweenScripts) {
            /* An end-of-file character's end of file stays for the script,
             * as a file's; Tcl clears it at the next read. */
            UdpMarkEnd(info, rd, eofchar);
        }
        held = Tcl_InputBuffered(info->channel);
        if (rd->step == UDP_READER_GIVING) {
            rd->step = UDP_READER_GIVEN;
        }
    }
    rd->heldBefore = held;
    if (held > 0 && rd->step == UDP_READER_GIVEN) {
        /* What is left of the datagram is all the layer will get: its next
         * call ends it, whatever buffer it comes with (a transform reads
         * into buffers of its own). */
        rd->ending = true;
    }
    if (held == 0 && rd->step != UDP_READER_GIVING) {
        /* An end of file of Tcl's own (an end-of-file character) stays
         * until the next handler: gets tells its -1 at such an end from an
         * error by it, right after this call. */
        if (rd->endedByEof || (betweenScripts && Tcl_Eof(info->channel))) {
            UdpClearEof(info->channel);
            if (!betweenScripts) {
                UdpMarkEnd(info, rd, false);
            }
        }
        if (!rd->endedByEof && rd->current != nullptr && UdpStatefulEncoding(info->channel)) {
            /* Its decoder starts anew for the next datagram, as after an
             * end of file: one is reported and cleared at once. */
            UdpMarkEnd(info, rd, true);
            UdpClearEof(info->channel);
            if (!betweenScripts) {
                UdpMarkEnd(info, rd, false);
            }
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
 *	Puts the whole datagram into the channel layer's buffer before the
 *	handler runs, as one piece (Tcl_Ungets): a non-blocking gets gives
 *	up after a read that returned less than it asked for, so the
 *	handler's gets must find the datagram there, and then asks for its
 *	end. One piece, since a gets that fails over full buffers loses the
 *	part of a character that one of them ends in.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	dg becomes the datagram being read, held by the channel layer.
 *
 *----------------------------------------------------------------------
 */
void
UdpReaderStart(UdpSockInfo *info, UdpDatagram *dg) noexcept
{
    UdpReader *rd = UdpReaderOf(info);
    UdpReaderSetCurrent(rd, dg);
    rd->busy = true;
    Tcl_Ungets(info->channel, reinterpret_cast<const char *>(dg->Data()), dg->length, 1);
    rd->busy = false;
    rd->offset = dg->length;
    rd->step = UDP_READER_GIVEN;
    rd->pushed = true;
    rd->heldBefore = dg->length;
}

/*
 *----------------------------------------------------------------------
 *
 * UdpReaderTakeBack --
 *
 *	After a handler that read nothing: the datagram its start put into
 *	the channel layer goes back to the head of the queue, so that the
 *	layer holds nothing and does not call the handler again and again
 *	for it (the event source calls it again when more arrives).
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Reads the channel layer empty.
 *
 *----------------------------------------------------------------------
 */
void
UdpReaderTakeBack(UdpSockInfo *info) noexcept
{
    UdpReader *rd = info->reader;
    if (rd == nullptr || !rd->pushed || rd->current == nullptr
        || (int) Tcl_InputBuffered(info->channel) != rd->current->length) {
        return;
    }
    rd->busy = true;
    UdpDropHeld(info, rd);
    rd->busy = false;
    if (Tcl_InputBuffered(info->channel) != 0) {
        return;    /* could not be read back: the handler reads it later */
    }
    /* The layer dropped its readable interest while it held the bytes; it
     * takes it up again at its next look, which is no new interest. */
    info->watchMask |= TCL_READABLE;
    UdpDatagram *dg = rd->current;
    rd->current = nullptr;
    UdpReaderSetCurrent(rd, nullptr);
    rd->step = UDP_READER_READY;
    UdpLockGuard guard(info->queueLock);
    dg->next = info->queueHead;
    info->queueHead = dg;
    info->queuedBytes += UdpDatagramCost(dg->length);
}

bool
UdpReaderBusy(UdpSockInfo *info) noexcept
{
    return info->reader != nullptr && info->reader->busy;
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
