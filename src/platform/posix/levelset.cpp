/*
 * levelset.cpp -- an owner thread's own set of sockets: an epoll set whose
 * descriptor the thread's notifier waits on, readable while any member is.
 *
 * Members are registered level-triggered: a socket reports its key at
 * every take while it holds data, as a file handler of the notifier would.
 * Only the owner thread uses its set.
 */
#include "../platform.h"

#include <new>
#include <sys/epoll.h>
#include <unistd.h>

struct UdpLevelSet {
    int fd;
};

UdpLevelSet *
UdpLevelSetCreate()
{
    int fd = epoll_create1(EPOLL_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    UdpLevelSet *set = new (std::nothrow) UdpLevelSet;
    if (set == nullptr) {
        close(fd);
        return nullptr;
    }
    set->fd = fd;
    return set;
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
    struct epoll_event ev = {};
    ev.events = EPOLLIN;
    ev.data.u64 = key;
    return epoll_ctl(set->fd, EPOLL_CTL_ADD, sock, &ev);
}

int
UdpLevelSetRemove(UdpLevelSet *set, UdpSocket sock)
{
    struct epoll_event ev = {};
    return epoll_ctl(set->fd, EPOLL_CTL_DEL, sock, &ev);
}

int
UdpLevelSetTake(UdpLevelSet *set, std::uint64_t *keys, int max)
{
    constexpr int UDP_TAKE_BATCH = 64;
    struct epoll_event events[UDP_TAKE_BATCH];
    if (max > UDP_TAKE_BATCH) {
        max = UDP_TAKE_BATCH;
    }
    int n = epoll_wait(set->fd, events, max, 0);
    for (int i = 0; i < n; i++) {
        keys[i] = events[i].data.u64;
    }
    return n < 0 ? 0 : n;
}
