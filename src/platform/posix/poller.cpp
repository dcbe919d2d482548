/*
 * poller.cpp -- epoll sets: the watcher's readiness poller, in which every
 * socket (or owner's set) is registered, and an owner thread's own set.
 * Both are level-triggered: an armed registration reports at every wait
 * while its socket holds data, so a socket the watcher has emptied costs no
 * system call to watch again, and one it has not emptied comes back by
 * itself. Disarmed, a registration waits for no events at all.
 *
 * Any thread may arm, disarm or remove a socket while another waits: the
 * kernel serialises the changes against the wait, and arming a socket that
 * already holds data reports it at once. A wait that fails for another
 * reason than a signal ends the process in Tcl_Panic.
 */
#include "../platform.h"

#include <tcl.h>

#include <cerrno>
#include <new>
#include <sys/epoll.h>
#include <unistd.h>

struct UdpPoller {
    int fd;
};

struct UdpLevelSet {
    int fd;
};

namespace {

/* A record of either kind around a new epoll set, or NULL. */
template <typename Set>
Set *
UdpEpollNew()
{
    int fd = epoll_create1(EPOLL_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    Set *set = new (std::nothrow) Set;
    if (set == nullptr) {
        close(fd);
        return nullptr;
    }
    set->fd = fd;
    return set;
}

/* Takes a socket out of an epoll set. */
int
UdpEpollDelete(int fd, UdpSocket sock)
{
    struct epoll_event ev = {};
    return epoll_ctl(fd, EPOLL_CTL_DEL, sock, &ev);
}

/* Waits up to timeoutMs (-1: no bound) for members of an epoll set that are
 * ready; their keys, at most max, go to keys. Returns epoll_wait's result. */
int
UdpEpollKeys(int fd, std::uint64_t *keys, int max, int timeoutMs)
{
    constexpr int UDP_WAIT_BATCH = 256;
    struct epoll_event events[UDP_WAIT_BATCH];
    if (max > UDP_WAIT_BATCH) {
        max = UDP_WAIT_BATCH;
    }
    int n = epoll_wait(fd, events, max, timeoutMs);
    for (int i = 0; i < n; i++) {
        keys[i] = events[i].data.u64;
    }
    return n;
}

/* Adds or changes a member of an epoll set: reporting readability, level-
 * triggered, or nothing at all. */
int
UdpEpollControl(int fd, int op, UdpSocket sock, std::uint64_t key, bool reporting)
{
    struct epoll_event ev = {};
    ev.events = reporting ? (std::uint32_t) EPOLLIN : 0u;
    ev.data.u64 = key;
    return epoll_ctl(fd, op, sock, &ev);
}

} // namespace

UdpPoller *
UdpPollerCreate()
{
    return UdpEpollNew<UdpPoller>();
}

int
UdpPollerAdd(UdpPoller *poller, UdpSocket sock, std::uint64_t key)
{
    return UdpEpollControl(poller->fd, EPOLL_CTL_ADD, sock, key, true);
}

int
UdpPollerArm(UdpPoller *poller, UdpSocket sock, std::uint64_t key)
{
    return UdpEpollControl(poller->fd, EPOLL_CTL_MOD, sock, key, true);
}

int
UdpPollerDisarm(UdpPoller *poller, UdpSocket sock, std::uint64_t key)
{
    return UdpEpollControl(poller->fd, EPOLL_CTL_MOD, sock, key, false);
}

int
UdpPollerServed(UdpPoller *, UdpSocket, std::uint64_t)
{
    return 0;    /* still armed: a report leaves it so */
}

int
UdpPollerRemove(UdpPoller *poller, UdpSocket sock)
{
    return UdpEpollDelete(poller->fd, sock);
}

int
UdpPollerWait(UdpPoller *poller, std::uint64_t *keys, int max)
{
    int n = UdpEpollKeys(poller->fd, keys, max, -1);
    if (n < 0) {
        if (errno == EINTR) {
            return 0;    /* a signal: the caller simply waits again */
        }
        /* Any other failure lasts (a bad set, a bad buffer): waiting again
         * would spin, and no datagram could be delivered. */
        char text[256];
        UdpErrorText(errno, text, sizeof text);
        Tcl_Panic("udp watcher: epoll_wait failed: %s", text);
    }
    return n;
}

/*
 * An owner thread's own set: its descriptor is what the thread's notifier
 * waits on, readable while any member is. A member reports its key at every
 * take while it holds data, as a file handler of the notifier would. The
 * watcher takes from it too, while the owner is away from its wait.
 */
UdpLevelSet *
UdpLevelSetCreate()
{
    return UdpEpollNew<UdpLevelSet>();
}

void
UdpLevelSetFree(UdpLevelSet *set)
{
    close(set->fd);
    delete set;
}

int
UdpLevelSetFd(UdpLevelSet *set)
{
    return set->fd;
}

int
UdpLevelSetAdd(UdpLevelSet *set, UdpSocket sock, std::uint64_t key)
{
    return UdpEpollControl(set->fd, EPOLL_CTL_ADD, sock, key, true);
}

int
UdpLevelSetRemove(UdpLevelSet *set, UdpSocket sock)
{
    return UdpEpollDelete(set->fd, sock);
}

int
UdpLevelSetPark(UdpLevelSet *set, UdpSocket sock, std::uint64_t key)
{
    return UdpEpollControl(set->fd, EPOLL_CTL_MOD, sock, key, false);
}

int
UdpLevelSetUnpark(UdpLevelSet *set, UdpSocket sock, std::uint64_t key)
{
    return UdpEpollControl(set->fd, EPOLL_CTL_MOD, sock, key, true);
}

int
UdpLevelSetTake(UdpLevelSet *set, std::uint64_t *keys, int max)
{
    int n = UdpEpollKeys(set->fd, keys, max, 0);
    return n < 0 ? 0 : n;
}

/* A set in the watcher's poller, as a socket, under its descriptor. */
int
UdpPollerAddSet(UdpPoller *poller, UdpLevelSet *set, std::uint64_t key)
{
    return UdpPollerAdd(poller, set->fd, key);
}

int
UdpPollerArmSet(UdpPoller *poller, UdpLevelSet *set, std::uint64_t key)
{
    return UdpPollerArm(poller, set->fd, key);
}

int
UdpPollerDisarmSet(UdpPoller *poller, UdpLevelSet *set, std::uint64_t key)
{
    return UdpPollerDisarm(poller, set->fd, key);
}

int
UdpPollerRemoveSet(UdpPoller *poller, UdpLevelSet *set)
{
    return UdpPollerRemove(poller, set->fd);
}
