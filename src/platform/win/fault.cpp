/*
 * fault.cpp -- test-only faults of the Windows platform: Winsock calls made
 * to fail with a chosen code, so that the error paths run under a test.
 *
 * UDP_TEST_WSA_FAULT, read once at start-up, holds words point=code, each
 * optionally followed by *count (that many calls fail, 0: every one;
 * default 1) and /size (only sends of that many bytes count). The points:
 *
 *   startup     WSAStartup answers code
 *   socket      socket creation fails with code
 *   send        a datagram's send fails with code, nothing sent
 *   recv        a receive fails with code, the datagram left waiting
 *   recvcut     a receive is given a buffer of code bytes (the system cuts)
 *   wake        a wake datagram's send fails with code; 0: it is lost
 *   removewake  the same, for the wakes of a removal only
 *   poll        WSAPoll fails with code
 *
 * Without the variable every check is one load of a flag.
 */
#include "../platform.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

struct UdpFault {
    int code = 0;
    std::atomic<int> left{0};     /* calls still to fail; -1: every one */
    long size = -1;               /* -1: any */
};

struct UdpFaults {
    bool any = false;
    UdpFault point[UDP_FAULT_POINTS];
};

const char *const udpFaultNames[UDP_FAULT_POINTS] = {
    "startup", "socket", "send", "recv", "recvcut", "wake", "removewake", "poll",
};

/* Reads one word, "point=code[*count][/size]"; a word of another form is passed over. */
void
UdpFaultWord(UdpFaults &faults, const char *word, std::size_t length)
{
    const char *eq = static_cast<const char *>(std::memchr(word, '=', length));
    if (eq == nullptr) {
        return;
    }
    for (int i = 0; i < UDP_FAULT_POINTS; i++) {
        if (std::strlen(udpFaultNames[i]) != (std::size_t) (eq - word)
                || std::strncmp(word, udpFaultNames[i], (std::size_t) (eq - word)) != 0) {
            continue;
        }
        char *end;
        UdpFault &fault = faults.point[i];
        fault.code = (int) std::strtol(eq + 1, &end, 10);
        long count = 1;
        if (*end == '*') {
            count = std::strtol(end + 1, &end, 10);
        }
        if (*end == '/') {
            fault.size = std::strtol(end + 1, &end, 10);
        }
        fault.left.store(count > 0 ? (int) count : -1);
        faults.any = true;
    }
}

UdpFaults &
UdpTestFaults()
{
    /* Read once: the tests choose the faults for a whole process. */
    static UdpFaults faults;
    static const bool read = [] {
        const char *text = std::getenv("UDP_TEST_WSA_FAULT");
        while (text != nullptr && *text != '\0') {
            std::size_t length = std::strcspn(text, " ");
            UdpFaultWord(faults, text, length);
            text += length;
            text += std::strspn(text, " ");
        }
        return true;
    }();
    (void) read;
    return faults;
}

} // namespace

void
UdpFaultsRead()
{
    UdpTestFaults();
}

int
UdpFaultCode(UdpFaultPoint point, long size)
{
    UdpFaults &faults = UdpTestFaults();
    if (!faults.any) {
        return -1;
    }
    UdpFault &fault = faults.point[point];
    if (fault.size >= 0 && size != fault.size) {
        return -1;
    }
    int left = fault.left.load();
    while (left != 0) {
        if (left < 0 || fault.left.compare_exchange_weak(left, left - 1)) {
            return fault.code;
        }
    }
    return -1;
}
