/*
 * reader.h -- the datagram reader of one channel: which datagram the
 * channel layer's next input call gets, and the line end a gets needs at
 * a datagram's end, in the channel's own encoding and translation.
 */
#ifndef UDP_READER_H
#define UDP_READER_H

#include "../base/tclcompat.h"
#include "../base/sockinfo.h"

/*
 * Where the reading of the datagram delivered last stands.
 *   READY      the next input call delivers the oldest queued datagram.
 *   DELIVERED  one went into a buffer with room to spare: a call that
 *              goes on in that same buffer is a gets looking for the end
 *              of its last line; any other call ends the read.
 *   FILLED     one filled its room: the call right after ends the read.
 *   TAIL       after FILLED: a gets scans on in a whole buffer of its own.
 *   OWING      the room took only part of that line end: the next call,
 *              with a new buffer, takes the rest.
 *   ENDED      its last line has its end: the next call ends the read.
 */
enum UdpReaderStep {
    UDP_READER_READY,
    UDP_READER_DELIVERED,
    UDP_READER_FILLED,
    UDP_READER_TAIL,
    UDP_READER_OWING,
    UDP_READER_ENDED
};

/*
 * UdpReader -- a channel's reader, owner thread only. The settings a
 * script may change (-translation, -encoding, -buffersize) are read when
 * a decision needs them; the encoding found for a name is kept only to
 * look it up once per name.
 */
struct UdpReader {
    UdpReaderStep step;
    UdpDatagram *last;               /* the datagram delivered last, or NULL */
    int delivered;                   /* its bytes the channel layer took */
    int roomLeft;                    /* room its buffer had after it */
    bool autoAtDelivery;             /* -translation was auto when it went */
    char owed[16];                   /* the line end its last line is given */
    int owedLength;
    int owedGiven;                   /* of which the channel layer took so many */
    char encodingName[64];           /* the channel's -encoding last seen */
    Tcl_Encoding encoding;           /* its encoding, NULL for binary */
    bool asciiSafe;                  /* its line ends are the ASCII bytes and
                                      * it keeps no state between characters */
};

/* What an input call is for, as the reader decides it. */
enum UdpReaderCall { UDP_CALL_DELIVER, UDP_CALL_END, UDP_CALL_GIVEN };

/*
 * UdpReaderDecide tells an input call of toRead bytes of room, with held
 * bytes in the channel layer, what to do: deliver the oldest datagram,
 * end the read (EAGAIN), or take the line end written to buf (*given
 * bytes). UdpReaderDeliver copies the datagram into buf, cut where the
 * channel's encoding ends a character, keeps it as the one delivered last
 * and returns the bytes given (0 for an empty datagram).
 */
UdpReaderCall UdpReaderDecide(UdpSockInfo *info, char *buf, int toRead, int held,
                              int *given) noexcept;
int UdpReaderDeliver(UdpSockInfo *info, UdpDatagram *dg, char *buf, int toRead) noexcept;

/* Readies the channel for the reads of a readable handler about to run. */
void UdpReaderStart(UdpSockInfo *info) noexcept;

/* Frees the reader and the datagram it keeps (at close). */
void UdpReaderFree(UdpSockInfo *info) noexcept;

#endif /* UDP_READER_H */
