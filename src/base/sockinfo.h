/*
 * sockinfo.h -- the records every room stands on: one UdpSockInfo per open
 * channel, the datagrams queued on it, the sender's address, and the list
 * lock that guards a record's owner (the table it guards lives in events/).
 */
#ifndef UDP_SOCKINFO_H
#define UDP_SOCKINFO_H

#include <atomic>
#include <cstdint>

#include "tclcompat.h"
#include "../platform/platform.h"
#include "alloc.h"

/* Text fields hold at most 255 characters and their terminating NUL. */
constexpr int UDP_TEXT_SIZE = 256;

/* The largest datagram payload: 65535 bytes. */
constexpr int UDP_MAX_DATAGRAM = 65535;

/*
 * A channel's queue takes datagrams while it holds less than this many
 * bytes, headers included; at the limit the socket is not received from
 * until a read makes room, and the kernel keeps or drops what arrives.
 */
constexpr std::size_t UDP_QUEUE_LIMIT = 8u << 20;

/*
 * The list lock. Every access to udpSockTable and to a record's ownerThread
 * and ownerData holds it. It is taken only through UdpListGuard, never
 * across a sleep, a wait, a script or a channel operation, and never twice
 * by one thread. The watcher takes it once for each readiness report it
 * serves; owner threads take it only when a socket opens, closes or changes
 * hands.
 */
extern UdpLock &udpListLock;

/*
 * UdpAddress -- a sender's address as received: an IPv4 or IPv6 socket
 * address, or family AF_UNSPEC when unknown. Turned into text only when a
 * script asks for -peer.
 */
union UdpAddress {
    struct sockaddr sa;
    struct sockaddr_in in4;
    struct sockaddr_in6 in6;
};

/*
 * UdpDatagram -- one received datagram waiting to be read. The payload
 * follows the record in the same allocation, so a queued datagram costs its
 * own length plus this header.
 */
struct UdpDatagram {
    UdpDatagram *next;            /* next newer datagram of the socket */
    int length;                   /* 0 to 65535 */
    UdpAddress sender;            /* AF_UNSPEC if unknown */

    unsigned char *Data() { return reinterpret_cast<unsigned char *>(this + 1); }
};

/* What a datagram counts against its channel's queue limit. */
constexpr std::size_t
UdpDatagramCost(int length)
{
    return sizeof(UdpDatagram) + (std::size_t) length;
}

/*
 * Where a socket's receiving stands; guarded by the record's queue lock.
 *   WATCHED  armed in the poller: the watcher receives when data arrives.
 *   FULL     the queue is at its limit: nobody receives until a read.
 *   OFF      detached or closing: no thread receives from it.
 *   SHUT     the read side is closed: out of the poller, and no thread
 *            receives from it again, whoever owns it.
 */
enum UdpRecvState { UDP_RECV_WATCHED, UDP_RECV_FULL, UDP_RECV_OFF, UDP_RECV_SHUT };


struct UdpThreadData;
struct UdpOwnerSet;
struct UdpReader;

/*
 * UdpSockInfo -- one open channel's record, made by UdpSockInfoNew and
 * freed by UdpSockInfoFree: every field starts as written here.
 */
struct UdpSockInfo {
    /* Owner thread only; channel, sock, pollKey, localPort and family are fixed at open. */
    Tcl_Channel channel{};
    UdpSocket sock{};
    std::uint64_t pollKey{};           /* the socket's key in the poller */
    char remoteHost[UDP_TEXT_SIZE]{};  /* destination host text; empty until set */
    unsigned short remotePort{};       /* destination port, network order */
    UdpAddress peer{};                 /* -peer: the datagram read last, or the newest seen
                                      * while the channel layer holds none of its bytes */
    unsigned short localPort{};        /* bound port, network order */
    bool readablePosted{};             /* a readable event of the channel is queued */
    bool readyListed{};                /* on the owner's ready list */
    UdpSockInfo *readyNext{};          /* next on the owner's ready list */
    UdpReader *reader{};               /* the datagram reader, made at its first use */
    bool nonBlocking{};                /* the channel is non-blocking */
    int quietCalls{};                  /* handler calls in a row that read nothing */
    UdpOwnerSet *ownerSet{};           /* the owner's own set the socket is in, or NULL */
    unsigned long deliveries{};        /* datagrams and line ends the channel layer took */
    int passLeft{};                    /* handler calls left before the next pass */
    bool reportTaken{};                /* came through the inbox since the last check,
                                      * with more on the socket than the watcher took */
    short family{};                    /* AF_INET or AF_INET6, fixed at open */
    int groupCount{};                  /* multicast groups joined */
    Tcl_Obj *groups{};                 /* their names, as given; one reference */
    int watchMask{};                   /* the events the channel layer waits for */
    Tcl_TimerToken writableTimer{};    /* pending writable notice, or NULL */

    /*
     * A record has two locks: its receive lock, held by whichever thread
     * receives from the socket for the length of the receive (and by close
     * and hand-off to wait for it), and its queue lock, held only to link
     * or unlink datagrams and change where receiving stands. So a read
     * never waits for a receive's system calls. The receive lock is taken
     * first.
     */
    UdpLock recvLock;
    std::atomic<bool> armDue{};        /* the watcher left the socket to the holder
                                      * of recvLock to arm again */
    std::atomic<bool> inSet{};         /* reported through its owner's set: its own
                                      * registration stays disarmed */

    /* Guarded by queueLock: the queue, filled by whichever thread receives. */
    UdpLock queueLock;
    UdpDatagram *queueHead UDP_GUARDED_BY(queueLock){};    /* oldest unread, or NULL */
    UdpDatagram *queueTail UDP_GUARDED_BY(queueLock){};    /* newest, with a head */
    std::size_t queuedBytes UDP_GUARDED_BY(queueLock){};   /* UdpDatagramCost of them all */
    UdpAddress arrived UDP_GUARDED_BY(queueLock){};        /* sender of the newest queued */
    bool arrivedNew UDP_GUARDED_BY(queueLock){};           /* queued since -peer took one */
    bool arrivedFresh UDP_GUARDED_BY(queueLock){};         /* queued since the owner looked */
    UdpRecvState recvState UDP_GUARDED_BY(queueLock){UDP_RECV_WATCHED};

    /* Guarded by udpListLock. */
    Tcl_ThreadId ownerThread UDP_GUARDED_BY(udpListLock){};    /* 0 while detached */
    UdpThreadData *ownerData UDP_GUARDED_BY(udpListLock){};    /* the owner's state */

    /* Guarded by the owner's inbox lock. */
    UdpSockInfo *reportNext{};         /* next report in the inbox */
    bool reported{};                   /* in the inbox */
    bool reportMore{};                 /* the watcher left it before it was empty */
};

/*
 * UdpListGuard -- the only way to take udpListLock: held for the guard's
 * scope, released on every way out of it.
 */
class UDP_SCOPED_CAPABILITY UdpListGuard {
public:
    UdpListGuard() UDP_ACQUIRE(udpListLock) { udpListLock.Lock(); }
    ~UdpListGuard() UDP_RELEASE() { udpListLock.Unlock(); }
    UdpListGuard(const UdpListGuard &) = delete;
    UdpListGuard &operator=(const UdpListGuard &) = delete;
};

/* A record for the socket, every other field at its start. */
UdpSockInfo *UdpSockInfoNew(UdpSocket sock) noexcept;

/* Frees a record made by UdpSockInfoNew (its socket and queue are the
 * caller's to close and release first). */
void UdpSockInfoFree(UdpSockInfo *info) noexcept;

#endif /* UDP_SOCKINFO_H */
