/*
 * sockinfo.h -- the records shared by all subsystems: one UdpSockInfo per
 * open channel, the datagrams queued on it, the readable event queued to
 * its owner thread, the per-thread state, the process-wide socket table
 * and its lock, and the watcher's poller.
 */
#ifndef UDP_SOCKINFO_H
#define UDP_SOCKINFO_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>

#include "../../tclcompat.h"
#include "../../platform/platform.h"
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
 * by one thread. The watcher takes it once per batch of readiness reports;
 * owner threads take it only when a socket opens, closes or changes hands.
 */
extern UdpSemaphore *udpListLock;

/* The watcher's poller: every open socket is registered in it. Never freed. */
extern UdpPoller *udpPoller;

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
 * The host text -peer reports for an address: dotted decimal for IPv4, the
 * address in square brackets for IPv6 (with "%scope" inside them when the
 * scope is not zero). Returns 1 with the text in host[UDP_TEXT_SIZE] and the
 * port (host order) in *portPtr, 0 for an unknown address.
 */
int UdpAddressText(const UdpAddress *addr, char *host, int *portPtr) noexcept;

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
 * Where a socket's receiving stands; owner thread only.
 *   WATCHED  armed in the poller: the watcher reports it when data arrives.
 *   DRAIN    on the owner's drain list: its next check receives from it.
 *   FULL     the queue is at its limit: nobody receives until a read.
 *   OFF      detached: no thread receives from it.
 */
enum UdpRecvState { UDP_RECV_WATCHED, UDP_RECV_DRAIN, UDP_RECV_FULL, UDP_RECV_OFF };

struct UdpThreadData;

struct UdpSockInfo {
    /* Owner thread only; channel, sock, pollKey, localPort and family are fixed at open. */
    Tcl_Channel channel;
    UdpSocket sock;
    std::uint64_t pollKey;           /* the socket's key in the poller */
    char remoteHost[UDP_TEXT_SIZE];  /* destination host text; empty until set */
    unsigned short remotePort;       /* destination port, network order */
    UdpAddress peer;                 /* sender of the newest datagram seen */
    unsigned short localPort;        /* bound port, network order */
    int readArmed;                   /* the next input call may deliver */
    UdpDatagram *queueHead;          /* oldest unread datagram, or NULL */
    UdpDatagram *queueTail;          /* newest; meaningful only with a head */
    std::size_t queuedBytes;         /* UdpDatagramCost of every queued datagram */
    UdpRecvState recvState;
    UdpSockInfo *drainNext;          /* next on the owner's drain list */
    short family;                    /* AF_INET or AF_INET6, fixed at open */
    int groupCount;                  /* multicast groups joined */
    Tcl_Obj *groups;                 /* their names, as given; one reference */
    int watchMask;                   /* the events the channel layer waits for */
    Tcl_TimerToken writableTimer;    /* pending writable notice, or NULL */

    /* Guarded by udpListLock. */
    Tcl_ThreadId ownerThread UDP_GUARDED_BY(udpListLock);    /* 0 while detached */
    UdpThreadData *ownerData UDP_GUARDED_BY(udpListLock);    /* the owner's state */

    /* Guarded by the owner's inbox lock. */
    UdpSockInfo *reportNext;         /* next report in the inbox */
    bool reported;                   /* in the inbox */
};

/*
 * UdpInbox -- the readiness reports the watcher hands to one thread. The
 * watcher appends under lock and alerts the thread when the inbox was
 * empty; the thread takes the whole inbox in its check.
 */
struct UdpInbox {
    std::mutex lock;
    UdpSockInfo *head;               /* guarded by lock */
    UdpSockInfo *tail;               /* guarded by lock */
    std::atomic<bool> filled;        /* head is set; read without the lock */
};

/*
 * UdpThreadData -- per-thread state under udpDataKey, zero-filled by the
 * interpreter on a thread's first request and freed when the thread ends,
 * after its channels have been closed.
 */
struct UdpThreadData {
    int initialised;               /* the inbox has been constructed */
    int sourceCreated;             /* this thread's event source exists */
    unsigned char *recvBuffer;     /* the event source's receive scratch, or NULL */
    UdpSockInfo *drainHead;        /* owner only: sockets to receive from */
    UdpSockInfo *drainTail;
    UdpInbox inbox;
};

/* The calling thread's UdpThreadData. */
UdpThreadData *UdpGetThreadData() noexcept;

/*
 * UdpReadableEvent -- tells the owner thread that a datagram was queued.
 * The header must come first: the interpreter handles it as a Tcl_Event.
 */
struct UdpReadableEvent {
    Tcl_Event header;
    Tcl_Channel channel;             /* finds the events to delete at close */
    UdpSockInfo *sockInfo;
};

/* Set once the start-up has been attempted; its outcome. Startup-only. */
extern int udpStartupDone;
extern int udpSocketsAvailable;

/*
 * UdpListGuard -- the only way to take udpListLock: held for the guard's
 * scope, released on every way out of it.
 */
class UDP_SCOPED_CAPABILITY UdpListGuard {
public:
    UdpListGuard() UDP_ACQUIRE(udpListLock) { UdpSemaphoreTake(udpListLock); }
    ~UdpListGuard() UDP_RELEASE() { UdpSemaphoreGive(udpListLock); }
    UdpListGuard(const UdpListGuard &) = delete;
    UdpListGuard &operator=(const UdpListGuard &) = delete;
};

/*
 * Starts sockets for the process once: the lock, the poller and the
 * watcher thread. Returns 0 when sockets can be used, 1 when not (with a
 * message in interp, when one is given).
 */
int UdpNetworkStartup(Tcl_Interp *interp) noexcept;

/*
 * Publishes a complete record: lists it in the socket table with the
 * calling thread as owner and registers its socket, armed, in the poller.
 * Returns 0, or -1 with errno set when the poller refused the socket.
 */
int UdpListInsert(UdpSockInfo *info) noexcept UDP_EXCLUDES(udpListLock);

/*
 * Takes a record out of the table and the poller; no report reaches it
 * after. Returns the owner state the watcher reported it to until now.
 */
UdpThreadData *UdpListRemove(UdpSockInfo *info) noexcept UDP_EXCLUDES(udpListLock);

/* The record listed under a poller key, or NULL when that socket is gone. */
UdpSockInfo *UdpListFind(std::uint64_t key) noexcept UDP_REQUIRES(udpListLock);

#endif /* UDP_SOCKINFO_H */
