/*
 * wake.cpp -- the watcher's wake signal: an eventfd.
 *
 * Reading an eventfd returns its whole count and resets it to zero, which
 * is exactly an auto-reset signal: any number of gives before a wait wake
 * it once. The descriptor is pollable, so a give also ends a poll that
 * waits on sockets beside it.
 */
#include "platform.h"

#include <cerrno>
#include <cstdint>
#include <new>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

struct UdpWakeSignal {
    int fd;
};

UdpWakeSignal *
UdpWakeCreate()
{
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    UdpWakeSignal *w = new (std::nothrow) UdpWakeSignal;
    if (w == nullptr) {
        close(fd);
        return nullptr;
    }
    w->fd = fd;
    return w;
}

void
UdpWakeGive(UdpWakeSignal *w)
{
    uint64_t one = 1;
    /* EAGAIN means the counter is saturated: the signal is set already. */
    while (write(w->fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void
UdpWakeConsume(UdpWakeSignal *w)
{
    uint64_t count;
    while (read(w->fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

void
UdpWakeWait(UdpWakeSignal *w)
{
    struct pollfd p = {w->fd, POLLIN, 0};
    for (;;) {
        int n = poll(&p, 1, -1);
        if (n > 0) {
            uint64_t count;
            if (read(w->fd, &count, sizeof count) == (ssize_t) sizeof count) {
                return;
            }
            /* Another reader took it first (there is none today); wait on. */
        }
    }
}

int
UdpWakeHandle(const UdpWakeSignal *w)
{
    return w->fd;
}
