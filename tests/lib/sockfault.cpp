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
 */
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <unistd.h>
#include <cstring>
#include <sys/socket.h>
#include <sys/types.h>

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
    char name[16] = "";
    if (std::getenv("UDP_TEST_EPOLL_ERRNO") != nullptr
        && pthread_getname_np(pthread_self(), name, sizeof name) == 0
        && std::strcmp(name, "udp-watcher") == 0) {
        errno = (int) envNumber("UDP_TEST_EPOLL_ERRNO", EBADF);
        return -1;
    }
    return real(epfd, events, maxevents, timeout);
}
