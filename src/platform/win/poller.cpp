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
 * Removing a socket that its group's running wait watches wakes it and
 * waits until it has left WSAPoll: a handle in a pending poll is held by
 * the system, and closing it then would leave its port bound until the
 * poll ends. Idle, every wait blocks without a timeout. Groups are never
 * freed: an emptied one waits on its wake socket alone and takes the next
 * sockets added.
 */
#include "../platform.h"

#include <windows.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

/* Sockets per WSAPoll array: a restart of a group's wait costs this many.
 * Under Wine, ten thousand opens take 11 s with 64, 25 s with 256 and
 * about five minutes with one array. */
#define UDP_POLL_GROUP 64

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
    bool wakeSent = false;            /* guarded by poller->lock: a wake byte is on its way */
    std::uint64_t waits = 0;          /* guarded by poller->lock: WSAPoll calls returned */
    std::vector<WSAPOLLFD> fds;       /* the group's thread's only */
};

} // namespace

struct UdpPoller {
    std::mutex lock;
    std::unordered_map<UdpSocket, UdpRegistration> registrations;   /* guarded by lock */
    UdpPollGroup *first = nullptr;    /* the watcher's group, set before any other thread runs */
    std::vector<UdpPollGroup *> groups;                             /* guarded by lock */
    std::deque<std::uint64_t> ready;  /* guarded by lock: reported, not yet handed out */
    std::condition_variable waitEnded;    /* signalled when a group's waits grows */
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

/* Interrupts a group's running wait, once per wait. Needs poller->lock. */
void
UdpGroupWake(UdpPollGroup *group)
{
    if (group->waiting && !group->wakeSent) {
        group->wakeSent = true;
        char byte = 0;
        send(group->wake, &byte, 1, 0);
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
        std::lock_guard<std::mutex> guard(poller->lock);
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

    int ready = WSAPoll(fds.data(), (ULONG) fds.size(), -1);

    std::lock_guard<std::mutex> guard(poller->lock);
    group->waiting = false;
    group->waits++;
    poller->waitEnded.notify_all();
    if (fds[0].revents != 0 || group->wakeSent) {
        char drain[16];
        while (recv(group->wake, drain, sizeof drain, 0) > 0) {
        }
        group->wakeSent = false;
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

DWORD WINAPI
UdpGroupThread(LPVOID arg)
{
    UdpPollGroup *group = static_cast<UdpPollGroup *>(arg);
    for (;;) {
        UdpGroupWait(group);
    }
    return 0;
}

/* A new group with its wake socket and, unless it is the first, its thread;
 * or nullptr. Needs poller->lock, or no other thread yet. */
UdpPollGroup *
UdpGroupCreate(UdpPoller *poller)
{
    bool first = poller->first == nullptr;
    UdpPollGroup *group = new (std::nothrow) UdpPollGroup;
    if (group == nullptr) {
        return nullptr;
    }
    group->poller = poller;
    group->wake = UdpWakeSocket();
    if (group->wake == INVALID_SOCKET) {
        delete group;
        return nullptr;
    }
    if (first) {
        return group;
    }
    /* The thread may outlive an unload of the library, as the watcher may:
     * the library pins itself in the process. */
    HMODULE self;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&UdpGroupThread), &self);
    HANDLE thread = CreateThread(nullptr, 64 * 1024, UdpGroupThread, group,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        closesocket(group->wake);
        delete group;
        return nullptr;
    }
    SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST);
    CloseHandle(thread);
    return group;
}

/* Sets a registration's state; wakes its group's wait when its array is now wrong. */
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
    std::lock_guard<std::mutex> guard(poller->lock);
    if (poller->registrations.count(sock) != 0) {
        errno = EEXIST;
        return -1;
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
            errno = ENOMEM;
            return -1;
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

int
UdpPollerRemove(UdpPoller *poller, UdpSocket sock)
{
    std::unique_lock<std::mutex> guard(poller->lock);
    auto found = poller->registrations.find(sock);
    if (found == poller->registrations.end()) {
        errno = ENOENT;
        return -1;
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
        /* Never the group's own thread: it is in WSAPoll. */
        std::uint64_t now = group->waits;
        UdpGroupWake(group);
        poller->waitEnded.wait(guard, [group, now] { return group->waits != now; });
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
            std::lock_guard<std::mutex> guard(poller->lock);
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
