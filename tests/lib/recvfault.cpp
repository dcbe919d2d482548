/*
 * recvfault.cpp -- a test fixture preloaded into a child interpreter: the
 * first UDP_TEST_RECV_FAULTS batch receives fail with the error named in
 * UDP_TEST_RECV_ERROR (EAGAIN, ECONNREFUSED or ENOMEM) although datagrams
 * wait, as when an ICMP error is reported on the socket. With
 * UDP_TEST_RECV_DROP set, the first receive instead takes one datagram and
 * drops it, as the kernel drops a datagram with a bad checksum only when it
 * is received: the socket was reported readable and then gives nothing.
 * The file UDP_TEST_RECV_NOTE is created once the drop has happened.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace {

using RecvmmsgFn = int (*)(int, struct mmsghdr *, unsigned int, int, struct timespec *);

int faults = -1;      /* receives still to fail; -1 before the first call */
bool dropped = false; /* the one drop has been made */

int
UdpFaultErrno()
{
    const char *name = std::getenv("UDP_TEST_RECV_ERROR");
    if (name != nullptr && std::strcmp(name, "ECONNREFUSED") == 0) {
        return ECONNREFUSED;
    }
    if (name != nullptr && std::strcmp(name, "ENOMEM") == 0) {
        return ENOMEM;
    }
    return EAGAIN;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int
recvmmsg(int fd, struct mmsghdr *msgs, unsigned int vlen, int flags, struct timespec *timeout)
{
    static RecvmmsgFn real = reinterpret_cast<RecvmmsgFn>(dlsym(RTLD_NEXT, "recvmmsg"));
    if (faults < 0) {
        const char *count = std::getenv("UDP_TEST_RECV_FAULTS");
        faults = count != nullptr ? std::atoi(count) : 0;
    }
    if (!dropped && std::getenv("UDP_TEST_RECV_DROP") != nullptr) {
        dropped = true;
        int n = real(fd, msgs, 1, flags, timeout);
        const char *note = std::getenv("UDP_TEST_RECV_NOTE");
        if (n > 0 && note != nullptr) {
            close(open(note, O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        }
        errno = EAGAIN;
        return -1;
    }
    if (faults > 0) {
        faults--;
        errno = UdpFaultErrno();
        return -1;
    }
    return real(fd, msgs, vlen, flags, timeout);
}
