/*
 * source.cpp -- the per-thread event source: receives one datagram per
 * owned socket into that socket's queue and queues a readable event for
 * it; the event's handler arms the channel and notifies it.
 */
#include "events.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

#include "../entry/entry.h"

namespace {

/* The receive scratch: sized for the largest datagram, one per thread. */
constexpr int UDP_RECV_BUFFER = 65536;

unsigned char *
UdpRecvBuffer()
{
    UdpThreadData *tsd = UdpGetThreadData();
    if (tsd->recvBuffer == nullptr) {
        tsd->recvBuffer = reinterpret_cast<unsigned char *>(Tcl_Alloc(UDP_RECV_BUFFER));
    }
    return tsd->recvBuffer;
}

/*
 *----------------------------------------------------------------------
 *
 * UdpSenderText --
 *
 *	The sender's host as -peer reports it: an IPv4 address in dotted
 *	decimal, an IPv6 address in square brackets, with "%scope" inside
 *	them when the scope is not zero.
 *
 * Results:
 *	1 with the host in host[UDP_TEXT_SIZE] and the port (host order)
 *	in *portPtr; 0 when the address cannot be written as text.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */
int
UdpSenderText(const struct sockaddr_storage *from, char *host, int *portPtr)
{
    char addr[INET6_ADDRSTRLEN];
    if (from->ss_family == AF_INET) {
        const struct sockaddr_in *sin = reinterpret_cast<const struct sockaddr_in *>(from);
        if (inet_ntop(AF_INET, &sin->sin_addr, addr, sizeof addr) == nullptr) {
            return 0;
        }
        std::snprintf(host, UDP_TEXT_SIZE, "%s", addr);
        *portPtr = ntohs(sin->sin_port);
        return 1;
    }
    if (from->ss_family == AF_INET6) {
        const struct sockaddr_in6 *sin6 = reinterpret_cast<const struct sockaddr_in6 *>(from);
        if (inet_ntop(AF_INET6, &sin6->sin6_addr, addr, sizeof addr) == nullptr) {
            return 0;
        }
        if (sin6->sin6_scope_id != 0) {
            std::snprintf(host, UDP_TEXT_SIZE, "[%s%%%u]", addr, (unsigned) sin6->sin6_scope_id);
        } else {
            std::snprintf(host, UDP_TEXT_SIZE, "[%s]", addr);
        }
        *portPtr = ntohs(sin6->sin6_port);
        return 1;
    }
    return 0;
}

/*
 *----------------------------------------------------------------------
 *
 * UdpReceiveOne --
 *
 *	One receive attempt on an owned socket.
 *
 * Results:
 *	true when the socket was reported readable, gave nothing, and has
 *	nothing queued: the caller must then wake the watcher.
 *
 * Side effects:
 *	A received datagram is appended to the queue (holding its own
 *	length only), the peer fields show its sender, and a readable event
 *	is queued for a datagram of at least one byte. A report that turns
 *	out empty (Linux drops a datagram with a bad checksum only when it
 *	is received) is taken back, so the owner's event loop does not spin
 *	and the watcher takes the socket back.
 *
 * Locking:
 *	Requires udpListLock.
 *
 *----------------------------------------------------------------------
 */
bool
UdpReceiveOne(UdpSockInfo *info, unsigned char *buf) UDP_REQUIRES(udpListLock)
{
    struct sockaddr_storage from;
    socklen_t fromLen = sizeof from;
    std::memset(&from, 0, sizeof from);
    ssize_t n = recvfrom(info->sock, buf, UDP_MAX_DATAGRAM, 0,
                         reinterpret_cast<struct sockaddr *>(&from), &fromLen);
    if (n < 0) {
        if (info->pendingCount > 0 && info->queueHead == nullptr) {
            info->pendingCount = 0;
            return true;
        }
        return false;
    }

    UdpDatagram *dg = reinterpret_cast<UdpDatagram *>(
        Tcl_AttemptAlloc(sizeof(UdpDatagram) + (size_t) n));
    if (dg == nullptr) {
        std::exit(1);
    }
    dg->data = reinterpret_cast<unsigned char *>(dg + 1);
    std::memcpy(dg->data, buf, (size_t) n);
    dg->length = (int) n;
    dg->host[0] = '\0';
    dg->port = 0;
    dg->next = nullptr;
    if (UdpSenderText(&from, dg->host, &dg->port)) {
        std::memcpy(info->peerHost, dg->host, UDP_TEXT_SIZE);
        info->peerPort = (unsigned short) dg->port;
    }

    if (info->queueHead == nullptr) {
        info->queueHead = dg;
    } else {
        info->queueTail->next = dg;
    }
    info->queueTail = dg;

    if (n > 0) {
        UdpReadableEvent *ev = reinterpret_cast<UdpReadableEvent *>(
            Tcl_AttemptAlloc(sizeof(UdpReadableEvent)));
        if (ev == nullptr) {
            std::exit(1);
        }
        ev->header.proc = UdpReadableEventProc;
        ev->header.nextPtr = nullptr;
        ev->channel = info->channel;
        ev->sockInfo = info;
        Tcl_QueueEvent(&ev->header, TCL_QUEUE_TAIL);
    }
    return false;
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * UdpEventSetup --
 *
 *	Keeps the notifier from blocking while the watcher has reported a
 *	socket of this thread that no read has consumed yet.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	May set the maximum block time to zero.
 *
 * Locking:
 *	Takes udpListLock for the walk.
 *
 *----------------------------------------------------------------------
 */
void
UdpEventSetup(void *, int flags) noexcept
{
    if (!(flags & TCL_FILE_EVENTS)) {
        return;
    }
    Tcl_ThreadId self = Tcl_GetCurrentThread();
    UdpListGuard guard;
    for (UdpSockInfo *info = udpSockList; info != nullptr; info = info->next) {
        if (info->pendingCount > 0 && info->ownerThread == self) {
            Tcl_Time zero = {0, 0};
            Tcl_SetMaxBlockTime(&zero);
            break;
        }
    }
}

/*
 *----------------------------------------------------------------------
 *
 * UdpEventCheck --
 *
 *	Makes one receive attempt on every socket the calling thread owns.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Queues datagrams and readable events; see UdpReceiveOne.
 *
 * Locking:
 *	Holds udpListLock for the whole walk; gives the wake signal after.
 *
 *----------------------------------------------------------------------
 */
void
UdpEventCheck(void *, int) noexcept
{
    Tcl_ThreadId self = Tcl_GetCurrentThread();
    unsigned char *buf = UdpRecvBuffer();
    bool wake = false;
    {
        UdpListGuard guard;
        for (UdpSockInfo *info = udpSockList; info != nullptr; info = info->next) {
            if (info->ownerThread == self && UdpReceiveOne(info, buf)) {
                wake = true;
            }
        }
    }
    if (wake) {
        UdpWakeGive(udpWatcherWake);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * UdpReadableEventProc --
 *
 *	Handles a queued readable event: arms the channel so that the
 *	handler's read delivers, and notifies the channel readable.
 *
 * Results:
 *	1 when handled; 0 to leave it queued (file events not being served).
 *
 * Side effects:
 *	Runs the channel's readable handlers.
 *
 *----------------------------------------------------------------------
 */
int
UdpReadableEventProc(Tcl_Event *evPtr, int flags) noexcept
{
    if (!(flags & TCL_FILE_EVENTS)) {
        return 0;
    }
    UdpReadableEvent *ev = reinterpret_cast<UdpReadableEvent *>(evPtr);
    ev->sockInfo->readArmed = 1;
    Tcl_NotifyChannel(ev->sockInfo->channel, TCL_READABLE);
    return 1;
}

/* Selects the readable events of the channel given as clientData. */
int
UdpEventMatch(Tcl_Event *evPtr, void *clientData) noexcept
{
    return evPtr->proc == UdpReadableEventProc
        && reinterpret_cast<UdpReadableEvent *>(evPtr)->channel
               == static_cast<Tcl_Channel>(clientData);
}
