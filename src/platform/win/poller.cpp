/*
 * poller.cpp -- the watcher's readiness poller: WSAPoll over the armed
 * sockets, in groups of at most UDP_POLL_GROUP, each with a loopback
 * datagram socket that wakes its wait.
 *
 * Windows has no epoll, and its select takes 64 sockets per set unless
 * rebuilt larger; WSAPoll takes any number, but each call hands the system
 * the whole array again. A change to the array (a socket added, armed or
 * disarmed) restarts the wait, so one array of every socket would cost a
 * pass over all of them per open: ten thousand opens would take minutes.
 * So the sockets are split into groups, and a change restarts only its
 * group's wait. The watcher's own thread waits on the first group, as on
 * a single array while there are few sockets; each further group has a
 * thread of its own, which wakes the first group's wait when it reports.
 *
 * Registrations live in a map from handle to key, armed state and group,
 * under the poller's one lock. A group's wait builds its array from its
 * armed members and its wake socket; a socket that reports is disarmed
 * there (one-shot), its key goes to the ready list, and it stays quiet
 * until armed again. UdpPollerWait hands the ready keys to the watcher,
 * and waits on the first group while there are none.
 * Arming a socket that its group's running wait does not watch sends the
 * group's wake socket one byte, so the wait starts again with it;
 * disarming one wakes it too, so that no quiet handle stays in the array.
 * A wake is owed until a byte waits in the wake socket: a send that
 * failed, or a byte that never arrived (a filter on loopback), is sent
 * again by the wake itself, a few times, 1 ms apart. One still owed after
 * that is sent by the group's next wake, or by the next slice of a
 * removal's wait: a socket armed meanwhile waits for that.
 * Removing a socket that its group's running wait watches wakes it and
 * waits until it has left WSAPoll: a handle in a pending poll is held by
 * the system, and closing it then would leave its port bound until the
 * poll ends. That wait wakes the group again at each slice and ends after
 * UDP_REMOVE_WAIT_MS even when no wake gets through, so a close returns.
 * Idle, every wait blocks without a timeout. A failing WSAPoll is called
 * again, UDP_POLL_RETRIES times in a row at most, then the process ends
 * in Tcl_Panic with the system's reason. Groups are never freed: an
 * emptied one waits on its wake socket alone and takes the next sockets
 * added.
 */
#include "../platform.h"

#include <tcl.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <new>
#include <unordered_map>
#include <vector>

/* Sockets per WSAPoll array: a restart of a group's wait costs this many.
 * Under Wine, ten thousand opens take 11 s with 64, 25 s with 256 and
 * about five minutes with one array. */
#define UDP_POLL_GROUP 64

/* A removal's wait for its group: a new wake each slice, given up after the bound,
 * which only a lost wake reaches (a busy Wine may take a second to end a wait). */
#define UDP_REMOVE_SLICE_MS 100
#define UDP_REMOVE_WAIT_MS 10000

/* Failed WSAPoll calls in a row, 10 ms apart, before the process gives up. */
#define UDP_POLL_RETRIES 200

/* Sends of one wake, 1 ms apart, before it is left owed to the next one. */
#define UDP_WAKE_TRIES 5

namespace {

struct UdpPollGroup;

struct UdpRegistration {
    std::uint64_t key;
    bool armed;
    bool watched;          /* in the array of its group's running wait */
    UdpPollGroup *group;
    std::size_t slot;      /* index in group->members */
};

struct UdpPollGroup {
    UdpPoller *poller;
    SOCKET wake = INVALID_SOCKET;     /* bound to loopback and connected to itself */
    std::vector<UdpSocket> members;   /* guarded by poller->lock */
    bool waiting = false;             /* guarded by poller->lock: in WSAPoll */
    std::uint64_t waits = 0;          /* guarded by poller->lock: WSAPoll calls returned */
    std::vector<WSAPOLLFD> fds;       /* the group's thread's only */
};

} // namespace

struct UdpPoller {
    UdpLock lock;
    std::unordered_map<UdpSocket, UdpRegistration> registrations;   /* guarded by lock */
    UdpPollGroup *first = nullptr;    /* the watcher's group, set before any other thread runs */
    std::vector<UdpPollGroup *> groups;                             /* guarded by lock */
    std::deque<std::uint64_t> ready;  /* guarded by lock: reported, not yet handed out */
    std::condition_variable_any waitEnded;    /* signalled when a group's waits grows */
};

namespace {

/* A failure's way out: the reason where UdpLastError reads it, errno to match. */
int
UdpPollerFailed(int code)
{
    WSASetLastError(code);
    return UdpWsaFailed();
}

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
    /* Exclusive, so no other program can bind the port too and take the
     * wakes, which would leave every close to wait out its bound. */
    BOOL exclusive = TRUE;
    if (setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char *>(&exclusive), sizeof exclusive) != 0
            || bind(sock, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0
            || getsockname(sock, reinterpret_cast<struct sockaddr *>(&addr), &length) != 0
            || connect(sock, reinterpret_cast<struct sockaddr *>(&addr), length) != 0
            || ioctlsocket(sock, FIONBIO, &on) != 0) {
        int code = WSAGetLastError();
        closesocket(sock);
        WSASetLastError(code);
        return INVALID_SOCKET;
    }
    return sock;
}

/* True when a byte waits in a wake socket: the wait on it ends, or has ended. */
bool
UdpWakePending(SOCKET wake)
{
    u_long waiting = 0;
    return ioctlsocket(wake, FIONREAD, &waiting) == 0 && waiting > 0;
}

/* Sends one wake byte; false when the send failed (the fault switch can lose it). */
bool
UdpWakeSend(SOCKET wake, UdpFaultPoint point)
{
    int code = UdpFaultCode(point);
    if (code < 0) {
        code = UdpFaultCode(UDP_FAULT_WAKE);
    }
    if (code == 0) {
        return true;        /* lost on its way */
    }
    if (code > 0) {
        WSASetLastError(code);
        return false;
    }
    char byte = 0;
    /* WSAEWOULDBLOCK: the socket's buffer is full of wakes already. */
    return send(wake, &byte, 1, 0) == 1 || WSAGetLastError() == WSAEWOULDBLOCK;
}

/*
 * Interrupts a group's running wait: sends a wake byte unless one already
 * waits in the wake socket, and checks that it got there, sending again a
 * few times when not. A wake still owed is sent by the next call.
 * Needs poller->lock.
 */
void
UdpGroupWake(UdpPollGroup *group, UdpFaultPoint point = UDP_FAULT_WAKE)
{
    if (!group->waiting) {
        return;
    }
    for (int i = 0; i < UDP_WAKE_TRIES && !UdpWakePending(group->wake); i++) {
        if (i > 0) {
            Sleep(1);    /* only after a failure: a full buffer may drain meanwhile */
        }
        UdpWakeSend(group->wake, point);
    }
}

/* The wait on a group's array, with failures called again a bounded number
 * of times: a lasting failure is a broken system, and the process ends. */
int
UdpGroupPoll(std::vector<WSAPOLLFD> &fds)
{
    for (int failures = 0;; failures++) {
        int code = UdpFaultCode(UDP_FAULT_POLL);
        int ready = code >= 0 ? -1 : WSAPoll(fds.data(), (ULONG) fds.size(), -1);
        if (ready >= 0) {
            return ready;
        }
        if (code < 0) {
            code = WSAGetLastError();
        }
        if (failures + 1 >= UDP_POLL_RETRIES) {
            char text[512];
            UdpErrorText(code, text, sizeof text);
            Tcl_Panic("udp watcher: WSAPoll failed %d times in a row: %s", UDP_POLL_RETRIES,
                      text);
        }
        Sleep(10);
    }
}

/* One wait of a group: its armed members and its wake socket. The first
 * group's wait (the watcher's) does not start while keys are ready. */
void
UdpGroupWait(UdpPollGroup *group)
{
    UdpPoller *poller = group->poller;
    std::vector<WSAPOLLFD> &fds = group->fds;
    fds.clear();
    {
        UdpLockGuard guard(poller->lock);
        if (group == poller->first && !poller->ready.empty()) {
            return;
        }
        fds.push_back(WSAPOLLFD{group->wake, POLLRDNORM, 0});
        for (UdpSocket sock : group->members) {
            UdpRegistration &reg = poller->registrations.find(sock)->second;
            reg.watched = reg.armed;
            if (reg.armed) {
                fds.push_back(WSAPOLLFD{sock, POLLRDNORM, 0});
            }
        }
        group->waiting = true;
    }

    int ready = UdpGroupPoll(fds);

    UdpLockGuard guard(poller->lock);
    group->waiting = false;
    group->waits++;
    poller->waitEnded.notify_all();
    if (fds[0].revents != 0) {
        char drain[16];
        while (recv(group->wake, drain, sizeof drain, 0) > 0) {
        }
    }
    bool reported = false;
    if (ready > 0) {
        for (std::size_t i = 1; i < fds.size(); i++) {
            if (fds[i].revents == 0) {
                continue;
            }
            auto found = poller->registrations.find(fds[i].fd);
            if (found == poller->registrations.end() || !found->second.armed
                    || found->second.group != group) {
                continue;    /* removed or disarmed meanwhile */
            }
            found->second.armed = false;
            poller->ready.push_back(found->second.key);
            reported = true;
        }
    }
    for (UdpSocket sock : group->members) {
        poller->registrations.find(sock)->second.watched = false;
    }
    if (reported) {
        UdpGroupWake(poller->first);
    }
}

void
UdpGroupThread(void *arg)
{
    UdpPollGroup *group = static_cast<UdpPollGroup *>(arg);
    for (;;) {
        UdpGroupWait(group);
    }
}

/* A new group with its wake socket and, unless it is the first, its thread;
 * or nullptr. Needs poller->lock, or no other thread yet. */
UdpPollGroup *
UdpGroupCreate(UdpPoller *poller)
{
    bool first = poller->first == nullptr;
    UdpPollGroup *group = new (std::nothrow) UdpPollGroup;
    if (group == nullptr) {
        WSASetLastError(WSAENOBUFS);
        return nullptr;
    }
    group->poller = poller;
    group->wake = UdpWakeSocket();
    if (group->wake == INVALID_SOCKET) {
        delete group;
        return nullptr;
    }
    if (!first && UdpThreadStart(UdpGroupThread, group, 64 * 1024, "udp-poll-group") != 0) {
        closesocket(group->wake);
        delete group;
        WSASetLastError(WSAENOBUFS);
        return nullptr;
    }
    return group;
}

/* Sets a registration's state; wakes its group's wait when its array is now wrong. */
int
UdpPollerSet(UdpPoller *poller, UdpSocket sock, std::uint64_t key, bool armed)
{
    UdpLockGuard guard(poller->lock);
    auto found = poller->registrations.find(sock);
    if (found == poller->registrations.end()) {
        return UdpPollerFailed(WSAENOTSOCK);    /* not registered */
    }
    UdpRegistration &reg = found->second;
    reg.key = key;
    reg.armed = armed;
    if (reg.armed != reg.watched) {
        UdpGroupWake(reg.group);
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
    UdpPollGroup *first = UdpGroupCreate(poller);
    if (first == nullptr) {
        delete poller;
        return nullptr;
    }
    poller->first = first;
    poller->groups.push_back(first);
    return poller;
}

int
UdpPollerAdd(UdpPoller *poller, UdpSocket sock, std::uint64_t key)
{
    UdpLockGuard guard(poller->lock);
    if (poller->registrations.count(sock) != 0) {
        return UdpPollerFailed(WSAEINVAL);      /* registered already */
    }
    UdpPollGroup *group = nullptr;
    for (UdpPollGroup *candidate : poller->groups) {
        if (candidate->members.size() < UDP_POLL_GROUP) {
            group = candidate;
            break;
        }
    }
    if (group == nullptr) {
        group = UdpGroupCreate(poller);
        if (group == nullptr) {
            return UdpWsaFailed();
        }
        poller->groups.push_back(group);
    }
    poller->registrations.emplace(sock, UdpRegistration{key, true, false, group,
                                                        group->members.size()});
    group->members.push_back(sock);
    UdpGroupWake(group);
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

/* A report disarms the registration here: served, it is armed again. */
int
UdpPollerServed(UdpPoller *poller, UdpSocket sock, std::uint64_t key)
{
    return UdpPollerArm(poller, sock, key);
}

int
UdpPollerRemove(UdpPoller *poller, UdpSocket sock)
{
    UdpLockGuard guard(poller->lock);
    auto found = poller->registrations.find(sock);
    if (found == poller->registrations.end()) {
        return UdpPollerFailed(WSAENOTSOCK);    /* not registered */
    }
    UdpPollGroup *group = found->second.group;
    bool watched = found->second.watched && group->waiting;
    std::size_t slot = found->second.slot;
    poller->registrations.erase(found);
    if (slot + 1 != group->members.size()) {
        UdpSocket moved = group->members.back();
        group->members[slot] = moved;
        poller->registrations.find(moved)->second.slot = slot;
    }
    group->members.pop_back();
    if (watched) {
        /* Never the group's own thread: it is in WSAPoll. Each slice wakes
         * the group again, in case the wake before did not get through. */
        std::uint64_t now = group->waits;
        auto ended = [group, now] { return group->waits != now; };
        for (int waited = 0; waited < UDP_REMOVE_WAIT_MS && !ended();
                waited += UDP_REMOVE_SLICE_MS) {
            UdpGroupWake(group, UDP_FAULT_REMOVEWAKE);
            poller->waitEnded.wait_for(poller->lock,
                                       std::chrono::milliseconds(UDP_REMOVE_SLICE_MS), ended);
        }
    }
    return 0;
}

/*
 *----------------------------------------------------------------------
 *
 * UdpPollerWait --
 *
 *	Waits until a group has reported sockets, and hands their keys on.
 *	Called by the watcher alone: its thread waits on the first group.
 *
 * Results:
 *	How many keys went to keys (at most max), never 0.
 *
 * Side effects:
 *	The sockets reported were disarmed by their group's wait. Keys
 *	beyond max stay in the ready list for the next call.
 *
 *----------------------------------------------------------------------
 */
int
UdpPollerWait(UdpPoller *poller, std::uint64_t *keys, int max)
{
    for (;;) {
        {
            UdpLockGuard guard(poller->lock);
            int n = 0;
            while (n < max && !poller->ready.empty()) {
                keys[n++] = poller->ready.front();
                poller->ready.pop_front();
            }
            if (n > 0) {
                return n;
            }
        }
        UdpGroupWait(poller->first);
    }
}

/*
 * An owner thread's own set of sockets. Tcl's notifier on Windows waits on
 * no socket descriptors, so no thread has one here: the watcher serves
 * every socket.
 */
UdpLevelSet *
UdpLevelSetCreate()
{
    return nullptr;
}

void
UdpLevelSetFree(UdpLevelSet *)
{
}

int
UdpLevelSetFd(UdpLevelSet *)
{
    return -1;
}

int
UdpLevelSetAdd(UdpLevelSet *, UdpSocket, std::uint64_t)
{
    return -1;
}

int
UdpLevelSetRemove(UdpLevelSet *, UdpSocket)
{
    return -1;
}

int
UdpLevelSetTake(UdpLevelSet *, std::uint64_t *, int)
{
    return 0;
}

int
UdpLevelSetPark(UdpLevelSet *, UdpSocket, std::uint64_t)
{
    return -1;
}

int
UdpLevelSetUnpark(UdpLevelSet *, UdpSocket, std::uint64_t)
{
    return -1;
}

int
UdpPollerAddSet(UdpPoller *, UdpLevelSet *, std::uint64_t)
{
    return -1;
}

int
UdpPollerArmSet(UdpPoller *, UdpLevelSet *, std::uint64_t)
{
    return -1;
}

int
UdpPollerDisarmSet(UdpPoller *, UdpLevelSet *, std::uint64_t)
{
    return -1;
}

int
UdpPollerRemoveSet(UdpPoller *, UdpLevelSet *)
{
    return -1;
}
