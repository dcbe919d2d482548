/*
 * poller.cpp -- the watcher's readiness poller: WSAPoll over the armed
 * sockets, with a loopback datagram socket that wakes the wait.
 *
 * Windows has no epoll, and its select takes 64 sockets per set unless
 * rebuilt larger; WSAPoll takes any number. Registrations live in a map
 * from handle to key and armed state, under the poller's own lock. Each
 * wait builds its array from the armed registrations and the wake
 * socket; a socket that reports is disarmed there (one-shot), and stays
 * quiet until armed again. Arming a socket that the running wait does
 * not watch sends the wake socket one byte to itself, so the wait starts
 * again with it; disarming one wakes it too, so that no quiet handle stays
 * in the array. Removing a socket that the running wait watches wakes it
 * and waits until it has left WSAPoll: a handle in a pending poll is held
 * by the system, and closing it then would leave its port bound until the
 * poll ends. Idle, the wait blocks without a timeout.
 */
#include "../platform.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

struct UdpRegistration {
    std::uint64_t key;
    bool armed;
    bool watched;      /* in the array of the running wait */
};

} // namespace

struct UdpPoller {
    std::mutex lock;
    std::unordered_map<UdpSocket, UdpRegistration> registrations;   /* guarded by lock */
    bool waiting = false;         /* guarded by lock: a wait is in WSAPoll */
    bool wakeSent = false;        /* guarded by lock: a wake byte is on its way */
    std::uint64_t waits = 0;      /* guarded by lock: WSAPoll calls returned */
    std::condition_variable waitEnded;    /* signalled when waits grows */
    SOCKET wake = INVALID_SOCKET; /* bound to loopback and connected to itself */
    std::vector<WSAPOLLFD> fds;   /* the waiter's only */
};

namespace {

/* A loopback datagram socket connected to its own address, non-blocking. */
SOCKET
UdpWakeSocket()
{
    SOCKET sock = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                             WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (sock == INVALID_SOCKET) {
        return INVALID_SOCKET;
    }
    struct sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof addr;
    u_long on = 1;
    if (bind(sock, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0
            || getsockname(sock, reinterpret_cast<struct sockaddr *>(&addr), &length) != 0
            || connect(sock, reinterpret_cast<struct sockaddr *>(&addr), length) != 0
            || ioctlsocket(sock, FIONBIO, &on) != 0) {
        closesocket(sock);
        return INVALID_SOCKET;
    }
    return sock;
}

/* Interrupts the running wait, once per wait. Needs poller->lock. */
void
UdpPollerWake(UdpPoller *poller)
{
    if (poller->waiting && !poller->wakeSent) {
        poller->wakeSent = true;
        char byte = 0;
        send(poller->wake, &byte, 1, 0);
    }
}

/* Sets a registration's state; wakes the wait when its array is now wrong. */
int
UdpPollerSet(UdpPoller *poller, UdpSocket sock, std::uint64_t key, bool armed)
{
    std::lock_guard<std::mutex> guard(poller->lock);
    auto found = poller->registrations.find(sock);
    if (found == poller->registrations.end()) {
        errno = ENOENT;
        return -1;
    }
    UdpRegistration &reg = found->second;
    reg.key = key;
    reg.armed = armed;
    if (reg.armed != reg.watched) {
        UdpPollerWake(poller);
    }
    return 0;
}

} // namespace

UdpPoller *
UdpPollerCreate()
{
    UdpPoller *poller = new (std::nothrow) UdpPoller;
    if (poller == nullptr) {
        return nullptr;
    }
    poller->wake = UdpWakeSocket();
    if (poller->wake == INVALID_SOCKET) {
        delete poller;
        return nullptr;
    }
    return poller;
}

int
UdpPollerAdd(UdpPoller *poller, UdpSocket sock, std::uint64_t key)
{
    std::lock_guard<std::mutex> guard(poller->lock);
    auto added = poller->registrations.try_emplace(sock, UdpRegistration{key, true, false});
    if (!added.second) {
        errno = EEXIST;
        return -1;
    }
    UdpPollerWake(poller);
    return 0;
}

int
UdpPollerArm(UdpPoller *poller, UdpSocket sock, std::uint64_t key)
{
    return UdpPollerSet(poller, sock, key, true);
}

int
UdpPollerDisarm(UdpPoller *poller, UdpSocket sock, std::uint64_t key)
{
    return UdpPollerSet(poller, sock, key, false);
}

int
UdpPollerRemove(UdpPoller *poller, UdpSocket sock)
{
    std::unique_lock<std::mutex> guard(poller->lock);
    auto found = poller->registrations.find(sock);
    if (found == poller->registrations.end()) {
        errno = ENOENT;
        return -1;
    }
    bool watched = found->second.watched && poller->waiting;
    poller->registrations.erase(found);
    if (watched) {
        /* Never the waiting thread itself: it is in WSAPoll. */
        std::uint64_t now = poller->waits;
        UdpPollerWake(poller);
        poller->waitEnded.wait(guard, [poller, now] { return poller->waits != now; });
    }
    return 0;
}

/*
 *----------------------------------------------------------------------
 *
 * UdpPollerWait --
 *
 *	Waits in WSAPoll for the armed sockets and the wake socket.
 *
 * Results:
 *	How many keys went to keys (at most max); 0 when the wait was
 *	woken or failed, and the caller simply waits again.
 *
 * Side effects:
 *	Disarms every socket it reports. Sockets that turned readable
 *	beyond max stay armed and report at the next wait.
 *
 *----------------------------------------------------------------------
 */
int
UdpPollerWait(UdpPoller *poller, std::uint64_t *keys, int max)
{
    std::vector<WSAPOLLFD> &fds = poller->fds;
    fds.clear();
    {
        std::lock_guard<std::mutex> guard(poller->lock);
        fds.push_back(WSAPOLLFD{poller->wake, POLLRDNORM, 0});
        for (auto &[sock, reg] : poller->registrations) {
            reg.watched = reg.armed;
            if (reg.armed) {
                fds.push_back(WSAPOLLFD{sock, POLLRDNORM, 0});
            }
        }
        poller->waiting = true;
    }

    int ready = WSAPoll(fds.data(), (ULONG) fds.size(), -1);

    std::lock_guard<std::mutex> guard(poller->lock);
    poller->waiting = false;
    poller->waits++;
    poller->waitEnded.notify_all();
    if (fds[0].revents != 0 || poller->wakeSent) {
        char drain[16];
        while (recv(poller->wake, drain, sizeof drain, 0) > 0) {
        }
        poller->wakeSent = false;
    }
    int n = 0;
    if (ready > 0) {
        for (std::size_t i = 1; i < fds.size() && n < max; i++) {
            if (fds[i].revents == 0) {
                continue;
            }
            auto found = poller->registrations.find(fds[i].fd);
            if (found == poller->registrations.end() || !found->second.armed) {
                continue;    /* removed or disarmed meanwhile */
            }
            found->second.armed = false;
            keys[n++] = found->second.key;
        }
    }
    for (auto &entry : poller->registrations) {
        entry.second.watched = false;
    }
    return n;
}
