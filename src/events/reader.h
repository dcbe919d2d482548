/*
 * reader.h -- the datagram reader of one channel: hands the channel layer
 * one datagram at a time, whole, and ends it there as a file ends, so that
 * Tcl's own channel code reads each datagram as it reads a file that holds
 * only that datagram, whatever the translation, encoding, buffer size or
 * transform.
 */
#ifndef UDP_READER_H
#define UDP_READER_H

#include "../base/tclcompat.h"
#include "../base/sockinfo.h"

/*
 * Where the reading of the channel's datagrams stands.
 *   READY   the next input call that finds the channel layer holding
 *           nothing takes the oldest queued datagram.
 *   GIVING  a datagram is being handed over: it is longer than the room
 *           it went into, and the next calls get the rest.
 *   GIVEN   all of it went to the channel layer. A call while the layer
 *           holds some of it ends it as a file ends (0: Tcl's end of file,
 *           which ends a gets' last line and the last character); a call
 *           while the layer holds none ends the read (EAGAIN). Between two
 *           operations of the channel layer, once it holds none of it, the
 *           datagram is done and the reader is READY again.
 */
enum UdpReaderStep { UDP_READER_READY, UDP_READER_GIVING, UDP_READER_GIVEN };

/*
 * UdpReader -- a channel's reader, owner thread only. Settings a script may
 * change (-translation, -encoding, -eofchar) are read when they are used.
 */
struct UdpReader {
    UdpReaderStep step;
    UdpDatagram *current;            /* the datagram being read, or NULL */
    int offset;                      /* its bytes handed over so far */
    bool pushed;                     /* a handler's start put it into the layer */
    const char *pieceStart;          /* where its last bytes went in the layer */
    bool ending;                     /* the layer holds the last of it: the next
                                      * call ends it */
    bool endedByEof;                 /* its end was reported as end of file */
    bool eofAnswered;                /* ... in the operation under way */
    int heldBefore;                  /* what the layer held of it after the one before */
    bool busy;                       /* inside UdpReaderBoundary: no second one */
    bool discarding;                 /* the reader reads the layer itself: calls end
                                      * at once, with EAGAIN or, with answerEof, 0 */
    bool answerEof;
};

/* What an input call of toRead bytes is to do, with held bytes in the
 * channel layer. */
enum UdpReaderCall {
    UDP_CALL_TAKE,                   /* take the oldest queued datagram */
    UDP_CALL_GIVE,                   /* bytes of the current one are in buf */
    UDP_CALL_EOF,                    /* end the datagram: return 0 */
    UDP_CALL_AGAIN                   /* end the read: EAGAIN */
};

/*
 * UdpReaderDecide tells an input call what to do; for UDP_CALL_GIVE it has
 * copied *given bytes of the current datagram into buf. UdpReaderTake makes
 * a datagram just taken from the queue the current one and copies its first
 * bytes into buf; it returns their number (0 for an empty datagram).
 */
UdpReaderCall UdpReaderDecide(UdpSockInfo *info, char *buf, int toRead, int *given) noexcept;
int UdpReaderTake(UdpSockInfo *info, UdpDatagram *dg, char *buf, int toRead) noexcept;

/*
 * UdpReaderBoundary is called between two operations of the channel layer
 * (its watch call after each one, and the start of a handler): once the
 * layer holds nothing of the current datagram, the datagram is done, and
 * what Tcl keeps from one read to the next (an end of file, a CR that waits
 * for its LF, an end-of-file character seen) is cleared, so that the next
 * datagram is read as a file of its own. betweenScripts: no script is in
 * the middle of a channel command (a handler's start); an end-of-file
 * character's end of file is only cleared then.
 */
void UdpReaderBoundary(UdpSockInfo *info, bool betweenScripts) noexcept;

/*
 * UdpReaderStart readies the channel for a readable handler about to run,
 * with dg, the oldest queued datagram, just taken from the queue when
 * UdpReaderCanStart said yes: the whole datagram goes to the channel layer
 * now, so that a gets on a non-blocking channel finds it there and asks for
 * its end (a non-blocking gets gives up after a read that returned less than
 * it asked for). UdpReaderCanStart: the reader is READY, the channel layer
 * holds nothing, and no transform is stacked (a transform must read the
 * bytes itself). UdpReaderTakeBack, after a handler that read nothing, puts
 * that datagram back at the head of the queue.
 */
bool UdpReaderCanStart(UdpSockInfo *info) noexcept;
void UdpReaderStart(UdpSockInfo *info, UdpDatagram *dg) noexcept;
void UdpReaderTakeBack(UdpSockInfo *info) noexcept UDP_EXCLUDES(info->queueLock);

/* Whether the reader itself is moving bytes into or out of the channel
 * layer: the layer's interest changes it makes then are its own. */
bool UdpReaderBusy(UdpSockInfo *info) noexcept;

/* Frees the reader and the datagram it holds (at close). */
void UdpReaderFree(UdpSockInfo *info) noexcept;

#endif /* UDP_READER_H */
