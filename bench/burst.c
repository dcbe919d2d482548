/*
 * burst.c -- the plain C burst receiver of the benches: one UDP socket
 * with the system's default buffer, a blocking recv loop, and a set
 * amount of work per datagram (a spin on the monotonic clock).
 *
 *   burst ?-work US? ?-quiet MS? ?-seconds S? ?-expect N?
 *
 * Prints "port P" once it is bound to 127.0.0.1 (a free port), then counts
 * the datagrams of one burst from `loadgen burst`, numbered from 1, and
 * checks that their numbers rise. It stops at the end marker ("end"),
 * after MS milliseconds (default 500) with nothing received once the
 * first has come, once N datagrams have come (with -expect; for bursts
 * that send no marker, such as logger's), or after S seconds (default
 * 30), and prints one line:
 *
 *   kept in_order disorder first last ended work_us seconds
 *
 * ended is marker, quiet, count or cap; work_us the median cost of one
 * call of the work, measured at start; seconds runs from the first datagram to the last one read.
 * The sequence number is the datagram's first 8 bytes, little-endian;
 * for other datagrams only kept means anything.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

static uint64_t
NowNs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

/* The handler's work: spins until ns nanoseconds have passed. */
static void
Work(uint64_t ns)
{
    uint64_t until = NowNs() + ns;
    while (NowNs() < until) {
    }
}

static int
CmpU64(const void *a, const void *b)
{
    uint64_t x = *(const uint64_t *)a, y = *(const uint64_t *)b;
    return x < y ? -1 : x > y;
}

static void
SetTimeout(int fd, long ms)
{
    struct timeval tv = {.tv_sec = ms / 1000, .tv_usec = (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
}

int
main(int argc, char **argv)
{
    double workUs = 0, seconds = 30;
    long quietMs = 500, expect = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "-work")) workUs = atof(argv[i + 1]);
        else if (!strcmp(argv[i], "-quiet")) quietMs = atol(argv[i + 1]);
        else if (!strcmp(argv[i], "-seconds")) seconds = atof(argv[i + 1]);
        else if (!strcmp(argv[i], "-expect")) expect = atol(argv[i + 1]);
        else {
            fprintf(stderr, "burst: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (workUs < 0 || quietMs < 1 || seconds <= 0) {
        fprintf(stderr, "burst: -work, -quiet and -seconds must be positive\n");
        return 2;
    }
    uint64_t workNs = (uint64_t)(workUs * 1000.0);
    /* The median cost of one call of the work over 201 calls. */
    double measured = 0;
    if (workNs > 0) {
        uint64_t costs[201];
        for (int i = 0; i < 201; i++) {
            uint64_t t0 = NowNs();
            Work(workNs);
            costs[i] = NowNs() - t0;
        }
        qsort(costs, 201, sizeof(costs[0]), CmpU64);
        measured = (double)costs[100] / 1000.0;
    }

    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        perror("burst: socket");
        return 1;
    }
    struct sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (bind(fd, (struct sockaddr *)&a, len) < 0 || getsockname(fd, (struct sockaddr *)&a, &len) < 0) {
        perror("burst: bind");
        return 1;
    }
    printf("port %d\n", ntohs(a.sin_port));
    fflush(stdout);

    uint64_t start = NowNs();
    uint64_t hardStop = start + (uint64_t)(seconds * 1e9);
    uint64_t firstAt = 0, lastAt = 0, first = 0, last = 0;
    long kept = 0, disorder = 0;
    const char *ended = "cap";
    unsigned char buf[65536];
    /* Until the first datagram the wait is bounded by the hard stop alone. */
    SetTimeout(fd, 1000);
    for (;;) {
        uint64_t now = NowNs();
        if (now >= hardStop) {
            break;
        }
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (firstAt != 0) {
                    ended = "quiet";
                    break;
                }
                continue;
            }
            if (errno == EINTR) {
                continue;
            }
            perror("burst: recv");
            break;
        }
        if (n == 3 && memcmp(buf, "end", 3) == 0) {
            ended = "marker";
            break;
        }
        if (n < 8) {
            continue;
        }
        uint64_t seq = 0;
        for (int i = 0; i < 8; i++) {
            seq |= (uint64_t)buf[i] << (8 * i);
        }
        lastAt = NowNs();
        if (firstAt == 0) {
            firstAt = lastAt;
            first = seq;
            SetTimeout(fd, quietMs);
        } else if (seq <= last) {
            disorder++;
        }
        if (seq > last) {
            last = seq;
        }
        kept++;
        if (workNs > 0) {
            Work(workNs);
        }
        if (expect > 0 && kept >= expect) {
            ended = "count";
            break;
        }
    }
    printf("kept=%ld in_order=%s disorder=%ld first=%llu last=%llu ended=%s work_us=%.1f "
           "seconds=%.3f\n",
           kept, disorder == 0 ? "yes" : "no", disorder, (unsigned long long)first,
           (unsigned long long)last, ended, measured,
           firstAt ? (double)(lastAt - firstAt) / 1e9 : 0.0);
    close(fd);
    return 0;
}
