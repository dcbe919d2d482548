/*
 * poller.cpp -- the watcher's readiness poller: an epoll set in which every
 * socket is registered one-shot.
 *
 * A registration reports readability once and is then disabled until it is
 * armed again. Any thread may arm, disarm or remove a socket while another
 * waits: the kernel serialises the changes against the wait, and re-arming
 * a socket that already holds data reports it at once. A wait that fails
 * for another reason than a signal ends the process in Tcl_Panic.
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

namespace {

int
UdpPollerControl(UdpPoller *poller, int op, UdpSocket sock, std::uint64_t key, bool armed)
{
    struct epoll_event ev = {};
    ev.events = armed ? (EPOLLIN | EPOLLONESHOT) : EPOLLONESHOT;
    ev.data.u64 = key;
    return epoll_ctl(poller->fd, op, sock, &ev);
}

} // namespace

UdpPoller *
UdpPollerCreate()
{
    int fd = epoll_create1(EPOLL_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    UdpPoller *poller = new (std::nothrow) UdpPoller;
    if (poller == nullptr) {
        close(fd);
        return nullptr;
    }
    poller->fd = fd;
    return poller;
}

int
UdpPollerAdd(UdpPoller *poller, UdpSocket sock, std::uint64_t key)
{
    return UdpPollerControl(poller, EPOLL_CTL_ADD, sock, key, true);
}

int
UdpPollerArm(UdpPoller *poller, UdpSocket sock, std::uint64_t key)
{
    return UdpPollerControl(poller, EPOLL_CTL_MOD, sock, key, true);
}

int
UdpPollerDisarm(UdpPoller *poller, UdpSocket sock, std::uint64_t key)
{
    return UdpPollerControl(poller, EPOLL_CTL_MOD, sock, key, false);
}

int
UdpPollerRemove(UdpPoller *poller, UdpSocket sock)
{
    struct epoll_event ev = {};
    return epoll_ctl(poller->fd, EPOLL_CTL_DEL, sock, &ev);
}

int
UdpPollerWait(UdpPoller *poller, std::uint64_t *keys, int max)
{
    constexpr int UDP_WAIT_BATCH = 256;
    struct epoll_event events[UDP_WAIT_BATCH];
    if (max > UDP_WAIT_BATCH) {
        max = UDP_WAIT_BATCH;
    }
    int n = epoll_wait(poller->fd, events, max, -1);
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
    for (int i = 0; i < n; i++) {
        keys[i] = events[i].data.u64;
    }
    return n;
}
