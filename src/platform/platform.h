/*
 * platform.h -- the thin layer between dgramchan and the operating system.
 *
 * The subsystems call these functions and never test the platform
 * themselves. Each system implements them in a folder of its own
 * (posix/: an epoll set for the watcher,
 * pthreads, strerror_r for error text; win/: Winsock 2.2, WSAPoll with a
 * loopback wake-up, Windows threads, FormatMessageW); the build picks the
 * folder; what is the same on every system (the IPv6 half of a multicast
 * join) is in files beside this one. Its netsys.h names the socket type (UdpSocket and
 * UDP_INVALID_SOCKET) and whether UdpErrorText gives UTF-8
 * (UDP_ERROR_TEXT_UTF8).
 */
#ifndef UDP_PLATFORM_H
#define UDP_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "annotations.h"
#include "netsys.h"     /* the system's socket headers, from the build's platform folder */

/*
 * UdpLock -- the one kind of lock of the code, a mutex the thread-safety
 * analysis knows, on every system the standard mutex. A failed lock ends
 * the process with the system's reason (the standard mutex reports it so
 * in a build without exceptions). Never held across a wait or a script.
 * lock() and unlock() let a standard condition wait on it.
 */
class UDP_CAPABILITY("mutex") UdpLock {
public:
    void Lock() UDP_ACQUIRE() { mutex.lock(); }
    void Unlock() UDP_RELEASE() { mutex.unlock(); }
    bool TryLock() UDP_TRY_ACQUIRE(true) { return mutex.try_lock(); }
    void lock() UDP_ACQUIRE() { mutex.lock(); }
    void unlock() UDP_RELEASE() { mutex.unlock(); }
private:
    std::mutex mutex;
};

/* Holds a lock for a scope. */
class UDP_SCOPED_CAPABILITY UdpLockGuard {
public:
    explicit UdpLockGuard(UdpLock &lock) UDP_ACQUIRE(lock) : held(lock) { held.Lock(); }
    ~UdpLockGuard() UDP_RELEASE() { held.Unlock(); }
    UdpLockGuard(const UdpLockGuard &) = delete;
    UdpLockGuard &operator=(const UdpLockGuard &) = delete;
private:
    UdpLock &held;
};

/*
 * Starts the system's sockets once per process (Winsock 2.2 on Windows).
 * Returns 0, or -1 when the system has no sockets to give.
 */
int UdpNetworkInit();

/*
 * A readiness poller for the watcher. Each socket is registered with a key
 * that the wait hands back when the socket is readable, while the
 * registration is armed; a disarmed one stays quiet until armed again. A
 * report may disarm the registration (Windows) or leave it armed, to report
 * again while data waits (epoll): UdpPollerServed, called once a report has
 * been served and the socket is still to be watched, arms it again where a
 * report disarms it and does nothing where it does not. Arm, disarm and
 * remove may be called from any thread while another thread waits.
 * Failures return -1 and leave the reason where UdpLastError reads it
 * (and in errno). A wait that cannot go on ends the process in Tcl_Panic
 * with the system's reason.
 */
struct UdpPoller;
UdpPoller *UdpPollerCreate();
int UdpPollerAdd(UdpPoller *poller, UdpSocket sock, std::uint64_t key);   /* added armed */
int UdpPollerArm(UdpPoller *poller, UdpSocket sock, std::uint64_t key);
int UdpPollerDisarm(UdpPoller *poller, UdpSocket sock, std::uint64_t key);
int UdpPollerServed(UdpPoller *poller, UdpSocket sock, std::uint64_t key);
int UdpPollerRemove(UdpPoller *poller, UdpSocket sock);

/* Blocks until sockets turn readable; their keys (at most max) go to keys.
 * Returns how many, 0 when interrupted. */
int UdpPollerWait(UdpPoller *poller, std::uint64_t *keys, int max);

/*
 * An owner thread's own set of sockets, where its notifier can wait on a
 * descriptor (UdpLevelSetCreate gives NULL where it cannot): the set's
 * descriptor is readable while any member socket is, and UdpLevelSetTake
 * returns, without waiting, the keys of members that hold data, at every
 * take while they do. A parked member stays in the set but reports nothing
 * until it is unparked. Any thread may take, park and unpark; -1 for
 * failures. The set itself may be registered in the watcher's poller, as
 * one socket is, under a key of its own.
 */
struct UdpLevelSet;
UdpLevelSet *UdpLevelSetCreate();
void UdpLevelSetFree(UdpLevelSet *set);
int UdpLevelSetFd(UdpLevelSet *set);
int UdpLevelSetAdd(UdpLevelSet *set, UdpSocket sock, std::uint64_t key);
int UdpLevelSetRemove(UdpLevelSet *set, UdpSocket sock);
int UdpLevelSetPark(UdpLevelSet *set, UdpSocket sock, std::uint64_t key);
int UdpLevelSetUnpark(UdpLevelSet *set, UdpSocket sock, std::uint64_t key);
int UdpLevelSetTake(UdpLevelSet *set, std::uint64_t *keys, int max);
int UdpPollerAddSet(UdpPoller *poller, UdpLevelSet *set, std::uint64_t key);   /* added armed */
int UdpPollerArmSet(UdpPoller *poller, UdpLevelSet *set, std::uint64_t key);
int UdpPollerDisarmSet(UdpPoller *poller, UdpLevelSet *set, std::uint64_t key);
int UdpPollerRemoveSet(UdpPoller *poller, UdpLevelSet *set);

/*
 * Starts a detached thread running fn(arg), with a stack of at least
 * minStack bytes, at the highest priority the system grants (best effort).
 * The name (at most 15 characters) shows in debuggers and /proc.
 * Returns 0, or -1 when the thread could not be started.
 */
int UdpThreadStart(void (*fn)(void *), void *arg, std::size_t minStack, const char *name);

/* Sockets. Failures return -1 and leave the reason in errno and where
 * UdpLastError reads it. */
UdpSocket UdpSocketCreate(int family);          /* datagram, close-on-exec */
int UdpSocketSetNonBlocking(UdpSocket sock);
int UdpSocketClose(UdpSocket sock);

/* bind, getsockname, setsockopt, getsockopt and sendto on a socket, with
 * the failure's reason left in errno and in UdpLastError. */
int UdpSocketBind(UdpSocket sock, const struct sockaddr *addr, socklen_t length);
int UdpSocketName(UdpSocket sock, struct sockaddr *addr, socklen_t *length);
int UdpSocketSetOption(UdpSocket sock, int level, int option, const void *value,
                       socklen_t length);
int UdpSocketGetOption(UdpSocket sock, int level, int option, void *value,
                       socklen_t *length);
/* Sends one datagram; the count sent, or -1. */
int UdpSocketSendTo(UdpSocket sock, const void *data, std::size_t length,
                    const struct sockaddr *to, socklen_t toLength);

/*
 * Joins (join true) or leaves the multicast group of a socket of family
 * AF_INET or AF_INET6 on the interface of index ifIndex, 0 for the
 * system's default. Returns 0, or -1 with the reason in errno.
 */
int UdpSocketMembership(UdpSocket sock, int family, const struct sockaddr_storage *group,
                        int ifIndex, bool join);
/* Its IPv4 request, which each system words its own way (the rest is
 * shared, in membership.cpp). */
int UdpSocketMembership4(UdpSocket sock, const struct sockaddr_in *group, int ifIndex,
                         bool join);

/*
 * Shuts one direction (SHUT_RD or SHUT_WR) of a datagram socket, connected
 * or not, as Windows Sockets' shutdown does. Linux shuts the direction of an
 * unconnected socket too but answers ENOTCONN (under Wine, WSAENOTCONN);
 * that is a success here, on both systems.
 * A socket whose read side is shut polls readable for ever: the caller takes
 * it out of every poller first.
 */
int UdpSocketShutdown(UdpSocket sock, int how);

/*
 * One datagram of a batch receive: the caller sets data and capacity; the
 * receive fills length (cut to capacity) and the sender's address, of
 * which at most fromCapacity bytes are stored and fromLength tells the size.
 */
struct UdpRecvSlot {
    void *data;
    std::size_t capacity;
    void *from;
    unsigned int fromCapacity;
    unsigned int fromLength;
    std::size_t length;
};

/*
 * Receives as many datagrams as are waiting, up to count, without
 * blocking. Returns how many (fewer than count: the socket is empty now),
 * or -1 with errno set when the first receive failed (EAGAIN: nothing
 * waiting).
 */
int UdpSocketReceive(UdpSocket sock, UdpRecvSlot *slots, int count);

/*
 * The port (network order) of the named service of the given protocol,
 * looked up re-entrantly. Returns 0, or -1 when there is no such service.
 */
int UdpServicePort(const char *name, const char *proto, unsigned short *portNet);

/*
 * The official name of a protocol number in the protocol database, looked
 * up re-entrantly, NUL-terminated in name (cut to size). Returns 0, or -1
 * when the database has no entry for the number.
 */
int UdpProtocolName(int protocol, char *name, std::size_t size);

/* The calling thread's last system error code. */
int UdpLastError();

/* The system's text for an error code, NUL-terminated in buf (thread-safe):
 * in UTF-8 when UDP_ERROR_TEXT_UTF8, otherwise in the locale's encoding. */
void UdpErrorText(int code, char *buf, std::size_t size);

/*
 * The system resolver, with names in UTF-8 on every system (Windows: its
 * wide calls, the texts converted both ways). Answers of UdpGetAddrInfo
 * go back through UdpFreeAddrInfo. Results as getaddrinfo and getnameinfo
 * give them.
 */
int UdpGetAddrInfo(const char *node, const char *service, const struct addrinfo *hints,
                   struct addrinfo **answers);
void UdpFreeAddrInfo(struct addrinfo *answers);
int UdpGetNameInfo(const struct sockaddr *sa, int length, char *host, std::size_t hostSize,
                   int flags);

/* The resolver's text for a non-zero result of getaddrinfo or getnameinfo,
 * NUL-terminated in buf (thread-safe); appended to messages as it is. */
void UdpResolverErrorText(int code, char *buf, std::size_t size);

#endif /* UDP_PLATFORM_H */
