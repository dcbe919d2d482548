/*
 * sockfault.cpp -- a test fixture preloaded into a child interpreter to make
 * socket calls fail as they do when the system is under pressure:
 *
 *   UDP_TEST_EAGAIN_SIZE=n    the first sendto of n bytes fails with EAGAIN,
 *                             as a send does when the socket's send buffer
 *                             is full (loopback never fills it);
 *   UDP_TEST_EAGAIN_COUNT=k   ... and so do the next k-1 sends of n bytes;
 *   UDP_TEST_RECV_ERRNO=e     the first receive calls fail with errno e,
 *                             leaving the datagram in the socket;
 *   UDP_TEST_RECV_FAILS=k     ... that many of them (default 1);
 *   UDP_TEST_RECV_DROP=path   the first batch receive takes one datagram and
 *                             drops it, as the kernel drops a datagram with a
 *                             bad checksum only when it is received: the
 *                             socket was readable and then gives nothing.
 *                             The file path is created once that happened.
 *   UDP_TEST_EPOLL_ERRNO=e    every epoll_wait of the package's watcher thread
 *                             (named udp-watcher) fails with errno e, as a
 *                             broken poll set would.
 *
 * and to count and slow them, so that a test can tell a spinning or a
 * wasteful thread from a sleeping one, and widen a race to make it certain:
 *
 *   UDP_TEST_COUNT=path       at exit, writes to path the calls made, as a
 *                             Tcl dict: recvmmsg (datagram sockets, any
 *                             thread), ownerRecvmmsg (those of threads
 *                             other than the watcher), watcherWaits (the watcher's
 *                             epoll_wait), otherWaits (every other
 *                             thread's epoll_wait);
 *   UDP_TEST_RCVBUF=n         a socket's receive buffer asked for is cut to
 *                             n bytes, as a system with a small
 *                             net.core.rmem_max cuts it;
 *   UDP_TEST_OWNER_RECV_US=n  every batch receive of a thread other than
 *                             the watcher waits n microseconds first,
 *                             holding what the caller holds;
 *   UDP_TEST_WATCHER_RECV_US=n  ... and every one of the watcher's;
 *   UDP_TEST_WATCHER_UNLOCK_US=n  every mutex the watcher lets go of is
 *                             followed by a wait of n microseconds, so
 *                             that what another thread does once it has
 *                             the lock is done before the watcher goes on.
 */
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <unistd.h>
#include <cstring>
#include <sys/socket.h>
#include <sys/types.h>
#include <time.h>

namespace {

using SendtoFn = ssize_t (*)(int, const void *, size_t, int, const struct sockaddr *, socklen_t);
using RecvfromFn = ssize_t (*)(int, void *, size_t, int, struct sockaddr *, socklen_t *);
using RecvmsgFn = ssize_t (*)(int, struct msghdr *, int);
using RecvmmsgFn = int (*)(int, struct mmsghdr *, unsigned int, int, struct timespec *);

int sendFaults = -1;   // sends still to refuse; -1 until read from the environment
int recvFaults = -1;   // receives still to fail
bool dropped = false;  // the one drop of UDP_TEST_RECV_DROP has been made

long
envNumber(const char *name, long fallback)
{
    const char *text = std::getenv(name);
    return text != nullptr ? std::strtol(text, nullptr, 10) : fallback;
}

// True when this receive is to fail; errno is then set.
bool
recvFault(int fd)
{
    if (recvFaults < 0) {
        recvFaults = std::getenv("UDP_TEST_RECV_ERRNO") != nullptr
            ? (int) envNumber("UDP_TEST_RECV_FAILS", 1) : 0;
    }
    int type = 0;
    socklen_t len = sizeof type;
    if (recvFaults == 0 || getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0
        || type != SOCK_DGRAM) {
        return false;
    }
    recvFaults--;
    errno = (int) envNumber("UDP_TEST_RECV_ERRNO", EIO);
    return true;
}

// The counts of UDP_TEST_COUNT.
std::atomic<long> countRecvmmsg{0};
std::atomic<long> countOwnerRecvmmsg{0};
std::atomic<long> countWatcherWaits{0};
std::atomic<long> countOtherWaits{0};

// Whether the calling thread is the package's watcher. Its name is given as
// it starts, before its first poll or lock.
bool
inWatcher()
{
    char name[16] = "";
    return pthread_getname_np(pthread_self(), name, sizeof name) == 0
        && std::strcmp(name, "udp-watcher") == 0;
}

// Sleeps the microseconds named by the variable, if set.
void
pause(const char *variable)
{
    long us = envNumber(variable, 0);
    if (us > 0) {
        struct timespec t = {us / 1000000, (us % 1000000) * 1000};
        while (nanosleep(&t, &t) != 0 && errno == EINTR) {
        }
    }
}

bool
datagramSocket(int fd)
{
    int type = 0;
    socklen_t len = sizeof type;
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_DGRAM;
}

__attribute__((destructor)) void
writeCounts()
{
    const char *path = std::getenv("UDP_TEST_COUNT");
    if (path == nullptr) {
        return;
    }
    if (FILE *f = std::fopen(path, "w")) {
        std::fprintf(f, "recvmmsg %ld ownerRecvmmsg %ld watcherWaits %ld otherWaits %ld\n",
                     countRecvmmsg.load(), countOwnerRecvmmsg.load(), countWatcherWaits.load(),
                     countOtherWaits.load());
        std::fclose(f);
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) ssize_t
sendto(int fd, const void *buf, size_t len, int flags, const struct sockaddr *to,
       socklen_t toLen)
{
    static SendtoFn real = reinterpret_cast<SendtoFn>(dlsym(RTLD_NEXT, "sendto"));
    const char *size = std::getenv("UDP_TEST_EAGAIN_SIZE");
    if (sendFaults < 0) {
        sendFaults = (int) envNumber("UDP_TEST_EAGAIN_COUNT", 1);
    }
    if (sendFaults > 0 && size != nullptr && len == std::strtoul(size, nullptr, 10)) {
        sendFaults--;
        errno = EAGAIN;
        return -1;
    }
    return real(fd, buf, len, flags, to, toLen);
}

extern "C" __attribute__((visibility("default"))) ssize_t
recvfrom(int fd, void *buf, size_t len, int flags, struct sockaddr *from, socklen_t *fromLen)
{
    static RecvfromFn real = reinterpret_cast<RecvfromFn>(dlsym(RTLD_NEXT, "recvfrom"));
    if (recvFault(fd)) {
        return -1;
    }
    return real(fd, buf, len, flags, from, fromLen);
}

extern "C" __attribute__((visibility("default"))) ssize_t
recvmsg(int fd, struct msghdr *msg, int flags)
{
    static RecvmsgFn real = reinterpret_cast<RecvmsgFn>(dlsym(RTLD_NEXT, "recvmsg"));
    if (recvFault(fd)) {
        return -1;
    }
    return real(fd, msg, flags);
}

extern "C" __attribute__((visibility("default"))) int
recvmmsg(int fd, struct mmsghdr *msgs, unsigned int count, int flags, struct timespec *timeout)
{
    static RecvmmsgFn real = reinterpret_cast<RecvmmsgFn>(dlsym(RTLD_NEXT, "recvmmsg"));
    if (datagramSocket(fd)) {
        countRecvmmsg++;
        if (!inWatcher()) {
            countOwnerRecvmmsg++;
        }
    }
    static const bool slow = std::getenv("UDP_TEST_OWNER_RECV_US") != nullptr
        || std::getenv("UDP_TEST_WATCHER_RECV_US") != nullptr;
    if (slow) {
        pause(inWatcher() ? "UDP_TEST_WATCHER_RECV_US" : "UDP_TEST_OWNER_RECV_US");
    }
    const char *note = std::getenv("UDP_TEST_RECV_DROP");
    if (note != nullptr && !dropped) {
        dropped = true;
        if (real(fd, msgs, 1, flags, timeout) > 0) {
            close(open(note, O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        }
        errno = EAGAIN;
        return -1;
    }
    if (recvFault(fd)) {
        return -1;
    }
    return real(fd, msgs, count, flags, timeout);
}

using EpollWaitFn = int (*)(int, struct epoll_event *, int, int);

extern "C" __attribute__((visibility("default"))) int
epoll_wait(int epfd, struct epoll_event *events, int maxevents, int timeout)
{
    static EpollWaitFn real = reinterpret_cast<EpollWaitFn>(dlsym(RTLD_NEXT, "epoll_wait"));
    bool watcher = inWatcher();
    (watcher ? countWatcherWaits : countOtherWaits)++;
    if (std::getenv("UDP_TEST_EPOLL_ERRNO") != nullptr && watcher) {
        errno = (int) envNumber("UDP_TEST_EPOLL_ERRNO", EBADF);
        return -1;
    }
    return real(epfd, events, maxevents, timeout);
}

using SetsockoptFn = int (*)(int, int, int, const void *, socklen_t);

extern "C" __attribute__((visibility("default"))) int
setsockopt(int fd, int level, int option, const void *value, socklen_t length)
{
    static SetsockoptFn real = reinterpret_cast<SetsockoptFn>(dlsym(RTLD_NEXT, "setsockopt"));
    long cap = envNumber("UDP_TEST_RCVBUF", 0);
    if (cap > 0 && level == SOL_SOCKET && option == SO_RCVBUF && length == sizeof(int)
        && *static_cast<const int *>(value) > cap) {
        int size = (int) cap;
        return real(fd, level, option, &size, sizeof size);
    }
    return real(fd, level, option, value, length);
}

using UnlockFn = int (*)(pthread_mutex_t *);

extern "C" __attribute__((visibility("default"))) int
pthread_mutex_unlock(pthread_mutex_t *mutex)
{
    static UnlockFn real = reinterpret_cast<UnlockFn>(dlsym(RTLD_NEXT, "pthread_mutex_unlock"));
    int result = real(mutex);
    static const bool slow = std::getenv("UDP_TEST_WATCHER_UNLOCK_US") != nullptr;
    if (slow && inWatcher()) {
        pause("UDP_TEST_WATCHER_UNLOCK_US");
    }
    return result;
}
