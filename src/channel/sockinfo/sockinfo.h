/*
 * sockinfo.h -- the records shared by all subsystems: one UdpSockInfo per
 * open channel, the datagrams queued on it, the readable event queued to
 * its owner thread, the process-wide socket list and its lock.
 */
#ifndef UDP_SOCKINFO_H
#define UDP_SOCKINFO_H

#include "../../tclcompat.h"
#include "../../platform/platform.h"

/* Text fields hold at most 255 characters and their terminating NUL. */
constexpr int UDP_TEXT_SIZE = 256;

/* The largest datagram payload: 65535 bytes. */
constexpr int UDP_MAX_DATAGRAM = 65535;

/*
 * The list lock. Every access to udpSockList, a record's next, ownerThread,
 * pendingCount and inSelect, and udpWatchCursor, holds it. It is taken only
 * through UdpListGuard, never across a sleep, a poll, a script or a channel
 * operation, and never twice by one thread.
 */
extern UdpSemaphore *udpListLock;

/* Wakes the watcher: given by udp_open, attach, reads, close and detach. */
extern UdpWakeSignal *udpWatcherWake;

/*
 * UdpDatagram -- one received datagram waiting to be read. The payload
 * follows the record in the same allocation, so a queued datagram costs its
 * own length plus this header.
 */
struct UdpDatagram {
    unsigned char *data;          /* payload, right after the record */
    int length;                   /* 0 to 65535 */
    char host[UDP_TEXT_SIZE];     /* sender without port; empty if unknown */
    int port;                     /* sender's port, host order; 0 if unknown */
    UdpDatagram *next;            /* next newer datagram of the socket */
};

struct UdpSockInfo {
    /* Owner thread only; channel, sock, localPort and family are fixed at open. */
    Tcl_Channel channel;
    UdpSocket sock;
    char remoteHost[UDP_TEXT_SIZE];  /* destination host text; empty until set */
    unsigned short remotePort;       /* destination port, network order */
    char peerHost[UDP_TEXT_SIZE];    /* sender of the newest datagram seen */
    unsigned short peerPort;         /* its port, host order */
    unsigned short localPort;        /* bound port, network order */
    int readArmed;                   /* the next input call may deliver */
    UdpDatagram *queueHead;          /* oldest unread datagram, or NULL */
    UdpDatagram *queueTail;          /* newest; meaningful only with a head */

    /* Guarded by udpListLock. */
    int pendingCount UDP_GUARDED_BY(udpListLock);   /* unconsumed watcher reports */
    UdpSockInfo *next UDP_GUARDED_BY(udpListLock);  /* next record in udpSockList */
    Tcl_ThreadId ownerThread UDP_GUARDED_BY(udpListLock); /* 0 while detached */
    int inSelect UDP_GUARDED_BY(udpListLock);       /* held by a watcher cycle */

    /* Owner thread only. */
    short family;                    /* AF_INET or AF_INET6, fixed at open */
    int groupCount;                  /* multicast groups joined */
    Tcl_Obj *groups;                 /* their names, as given; one reference */
    int watchMask;                   /* the events the channel layer waits for */
    Tcl_TimerToken writableTimer;    /* pending writable notice, or NULL */
};

/*
 * UdpReadableEvent -- tells the owner thread that a datagram was queued.
 * The header must come first: the interpreter handles it as a Tcl_Event.
 */
struct UdpReadableEvent {
    Tcl_Event header;
    Tcl_Channel channel;             /* finds the events to delete at close */
    UdpSockInfo *sockInfo;
};

/* Every open channel's record, newest first. */
extern UdpSockInfo *udpSockList UDP_GUARDED_BY(udpListLock);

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
 * Starts sockets for the process once: the lock, the wake signal and the
 * watcher thread. Returns 0 when sockets can be used, 1 when not (with a
 * message in interp, when one is given).
 */
int UdpNetworkStartup(Tcl_Interp *interp) noexcept;

/* Links a complete record at the head of the list and wakes the watcher. */
void UdpListInsert(UdpSockInfo *info) noexcept UDP_EXCLUDES(udpListLock);

/*
 * Unlinks every record with info's socket. Returns 1 and the record's
 * inSelect through inSelectPtr when one was found, else 0.
 */
int UdpListUnlink(UdpSockInfo *info, int *inSelectPtr) noexcept UDP_EXCLUDES(udpListLock);

#endif /* UDP_SOCKINFO_H */
