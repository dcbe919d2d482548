/*
 * loadgen.c -- the benches' own datagram load generator: echo round trips
 * with a window of datagrams in flight, lone datagrams spread over many
 * ports, floods of numbered datagrams, and single bursts followed by an
 * end marker; and the same echo round trips over one TCP connection, as
 * the bound that Tcl reaches with a channel of its own. It prints one
 * line of "key=value" pairs that bench/compare.sh reads.
 *
 *   loadgen echo  ?options?   round trips to one echo server
 *   loadgen tcp   ?options?   round trips over one TCP connection
 *   loadgen lone  ?options?   one datagram at a time to random ports of a list
 *   loadgen flood ?options?   COUNT datagrams, unpaced or in paced bursts
 *   loadgen burst ?options?   COUNT datagrams at once, then the end marker
 *
 * Options (each takes a value):
 *   -host A        destination address (127.0.0.1; ::1 with -6 1)
 *   -6 0|1         IPv6
 *   -port P        destination port (echo, tcp, flood, burst)
 *   -ports-file F  a file of ports separated by blanks (lone)
 *   -size N        datagram length, at least 16 (64)
 *   -window W      datagrams kept in flight (echo, tcp: 1)
 *   -seconds S     measured time after the warm-up, in seconds (echo, tcp: 3)
 *   -warmup S      warm-up time, not measured (echo, tcp: 0.5)
 *   -timeout MS    a reply later than this counts as lost (echo: 200, lone: 1000)
 *   -count N       datagrams (lone: 500, flood: 1000000, burst: 2000)
 *   -gap-us U      pause between lone datagrams (lone: 2000)
 *   -warm N        lone: datagrams sent first, not measured (10)
 *   -max-seconds S hard stop for every mode (30)
 *   -burst B       flood: datagrams per burst, 0 = unpaced (0)
 *   -pause-us U    flood: pause after each burst (1000)
 *   -end-pause-ms M  burst: quiet time between the burst and the first
 *                  end marker (100)
 *   -ends E        burst: end markers sent, 20 ms apart (5)
 *
 * A datagram holds its sequence number (8 bytes, little-endian), its
 * window slot (4 bytes) and a pattern computed from the sequence number;
 * every reply is checked byte for byte. A reply whose sequence number is
 * no longer awaited (it came after its timeout) counts as late. Output:
 *
 *   echo:  rt_per_s p50_us p99_us completed lost late mismatch errors seconds
 *   tcp:   the same (lost and late are always 0: the stream loses nothing)
 *   lone:  sent n p50_us p99_us max_us lost late mismatch errors (n answered)
 *   flood: sent errors seconds
 *   burst: sent errors seconds per_s (of the burst alone, markers aside)
 *
 * A burst's datagrams are numbered 1 to COUNT as above; the end marker is
 * the three bytes "end", which no numbered datagram can be (those are at
 * least 16 bytes long).
 *
 * Over TCP the messages are the same, back to back in the stream with no
 * framing but their fixed size: the replies are cut out of the stream
 * SIZE bytes at a time, and come back in the order they were sent.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#define MAX_SIZE 65507
#define MAX_WINDOW 4096
#define MAX_PORTS 65536

static const char *optHost = NULL;
static int optV6 = 0;
static int optPort = 0;
static const char *optPortsFile = NULL;
static int optSize = 64;
static int optWindow = 1;
static double optSeconds = 3.0;
static double optWarmup = 0.5;
static long optTimeoutMs = -1;
static long optCount = -1;
static long optGapUs = 2000;
static long optWarm = 10;
static double optMaxSeconds = 30.0;
static long optBurst = 0;
static long optPauseUs = 1000;
static long optEndPauseMs = 100;
static long optEnds = 5;

static uint64_t
NowNs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

/* The measured span of a window run that starts now, after its warm-up,
 * cut at the hard stop. */
static void
Deadlines(uint64_t start, uint64_t *measureFrom, uint64_t *measureTo, uint64_t *hardStop)
{
    *measureFrom = start + (uint64_t)(optWarmup * 1e9);
    *measureTo = *measureFrom + (uint64_t)(optSeconds * 1e9);
    *hardStop = start + (uint64_t)(optMaxSeconds * 1e9);
    if (*measureTo > *hardStop) {
        *measureTo = *hardStop;
    }
}

static void
Die(const char *what)
{
    fprintf(stderr, "loadgen: %s: %s\n", what, strerror(errno));
    exit(1);
}

static void
Usage(const char *msg)
{
    fprintf(stderr, "loadgen: %s\nusage: loadgen echo|tcp|lone|flood|burst ?-option value ...?\n", msg);
    exit(2);
}

/* The byte at offset i of datagram seq. */
static inline uint8_t
Pattern(uint64_t seq, int i)
{
    return (uint8_t)(seq * 31u + (unsigned)i * 7u + 1u);
}

static void
Fill(uint8_t *buf, int size, uint64_t seq, uint32_t slot)
{
    for (int i = 0; i < 8; i++) {
        buf[i] = (uint8_t)(seq >> (8 * i));
    }
    for (int i = 0; i < 4; i++) {
        buf[8 + i] = (uint8_t)(slot >> (8 * i));
    }
    for (int i = 12; i < size; i++) {
        buf[i] = Pattern(seq, i);
    }
}

/* Reads a reply's sequence number and slot; returns 0 when its length
 * or pattern is wrong. */
static int
Check(const uint8_t *buf, long len, int size, uint64_t *seqPtr, uint32_t *slotPtr)
{
    uint64_t seq = 0;
    uint32_t slot = 0;
    if (len != size) {
        return 0;
    }
    for (int i = 0; i < 8; i++) {
        seq |= (uint64_t)buf[i] << (8 * i);
    }
    for (int i = 0; i < 4; i++) {
        slot |= (uint32_t)buf[8 + i] << (8 * i);
    }
    for (int i = 12; i < size; i++) {
        if (buf[i] != Pattern(seq, i)) {
            return 0;
        }
    }
    *seqPtr = seq;
    *slotPtr = slot;
    return 1;
}

static socklen_t
MakeAddr(struct sockaddr_storage *ss, int port)
{
    memset(ss, 0, sizeof(*ss));
    if (optV6) {
        struct sockaddr_in6 *a = (struct sockaddr_in6 *)ss;
        a->sin6_family = AF_INET6;
        a->sin6_port = htons((uint16_t)port);
        if (inet_pton(AF_INET6, optHost, &a->sin6_addr) != 1) {
            Usage("bad IPv6 address");
        }
        return sizeof(*a);
    }
    struct sockaddr_in *a = (struct sockaddr_in *)ss;
    a->sin_family = AF_INET;
    a->sin_port = htons((uint16_t)port);
    if (inet_pton(AF_INET, optHost, &a->sin_addr) != 1) {
        Usage("bad IPv4 address");
    }
    return sizeof(*a);
}

static int
OpenSocket(void)
{
    int fd = socket(optV6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Die("socket");
    }
    int big = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof(big));
    return fd;
}

static int
CmpU64(const void *a, const void *b)
{
    uint64_t x = *(const uint64_t *)a, y = *(const uint64_t *)b;
    return x < y ? -1 : x > y;
}

/* Nearest-rank quantile of n sorted samples, in microseconds. */
static double
Quantile(const uint64_t *s, size_t n, double q)
{
    if (n == 0) {
        return 0.0;
    }
    size_t i = (size_t)(q * (double)n + 0.999999);
    if (i < 1) {
        i = 1;
    }
    if (i > n) {
        i = n;
    }
    return (double)s[i - 1] / 1000.0;
}

typedef struct {
    uint64_t *v;
    size_t n, cap;
} Samples;

static void
AddSample(Samples *s, uint64_t ns)
{
    if (s->n == s->cap) {
        s->cap = s->cap ? 2 * s->cap : 65536;
        s->v = realloc(s->v, s->cap * sizeof(uint64_t));
        if (s->v == NULL) {
            Die("realloc");
        }
    }
    s->v[s->n++] = ns;
}

/* ------------------------------------------------------------------ echo */

typedef struct {
    uint64_t seq;
    uint64_t sentNs;
} Slot;

static int
RunEcho(void)
{
    static uint8_t out[MAX_SIZE], in[MAX_SIZE + 1];
    static Slot slots[MAX_WINDOW];
    struct sockaddr_storage ss;
    socklen_t sslen = MakeAddr(&ss, optPort);
    int fd = OpenSocket();
    if (connect(fd, (struct sockaddr *)&ss, sslen) < 0) {
        Die("connect");
    }
    long timeoutMs = optTimeoutMs < 0 ? 200 : optTimeoutMs;
    uint64_t timeoutNs = (uint64_t)timeoutMs * 1000000u;
    uint64_t nextSeq = 1;
    long lost = 0, late = 0, mismatch = 0, errors = 0, completed = 0;
    Samples lat = {0};

    uint64_t start = NowNs();
    uint64_t measureFrom, measureTo, hardStop;
    Deadlines(start, &measureFrom, &measureTo, &hardStop);

    for (int w = 0; w < optWindow; w++) {
        slots[w].seq = nextSeq++;
        slots[w].sentNs = NowNs();
        Fill(out, optSize, slots[w].seq, (uint32_t)w);
        if (send(fd, out, (size_t)optSize, 0) < 0) {
            errors++;
        }
    }

    /* Replies are taken in batches (recvmmsg) and the datagrams that
     * replace them go out in one sendmmsg: still one datagram each, so
     * the server sees the same traffic, with fewer system calls here. */
    enum { BATCH = 64 };
    static uint8_t inb[BATCH][2048], outb[BATCH][2048];
    struct mmsghdr rmsg[BATCH], smsg[BATCH];
    struct iovec riov[BATCH], siov[BATCH];
    int rsize = optSize < 2047 ? 2048 : 0;
    memset(rmsg, 0, sizeof(rmsg));
    memset(smsg, 0, sizeof(smsg));
    for (int b = 0; b < BATCH; b++) {
        riov[b].iov_base = inb[b];
        riov[b].iov_len = sizeof(inb[b]);
        rmsg[b].msg_hdr.msg_iov = &riov[b];
        rmsg[b].msg_hdr.msg_iovlen = 1;
        siov[b].iov_base = outb[b];
        siov[b].iov_len = (size_t)optSize;
        smsg[b].msg_hdr.msg_iov = &siov[b];
        smsg[b].msg_hdr.msg_iovlen = 1;
    }
    uint64_t lastScan = start;
    for (;;) {
        int got = 0;
        if (rsize) {
            got = recvmmsg(fd, rmsg, BATCH, MSG_DONTWAIT, NULL);
        } else {
            ssize_t n = recv(fd, in, sizeof(in), MSG_DONTWAIT);
            got = n < 0 ? -1 : 1;
            rmsg[0].msg_len = (unsigned)(n < 0 ? 0 : n);
        }
        uint64_t now = NowNs();
        if (now >= measureTo) {
            break;
        }
        if (got < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                errors++; /* ECONNREFUSED while the server is not there */
            }
            struct pollfd pfd = {.fd = fd, .events = POLLIN};
            poll(&pfd, 1, 2);
        }
        int nout = 0;
        for (int b = 0; b < got; b++) {
            const uint8_t *buf = rsize ? inb[b] : in;
            uint64_t seq;
            uint32_t slot;
            if (!Check(buf, (long)rmsg[b].msg_len, optSize, &seq, &slot)
                    || slot >= (uint32_t)optWindow) {
                mismatch++;
            } else if (slots[slot].seq != seq) {
                late++;
            } else {
                if (now >= measureFrom) {
                    completed++;
                    AddSample(&lat, now - slots[slot].sentNs);
                }
                slots[slot].seq = nextSeq++;
                slots[slot].sentNs = now;
                if (rsize) {
                    Fill(outb[nout++], optSize, slots[slot].seq, slot);
                } else {
                    Fill(out, optSize, slots[slot].seq, slot);
                    if (send(fd, out, (size_t)optSize, 0) < 0) {
                        errors++;
                    }
                }
            }
        }
        for (int done = 0; done < nout;) {
            int n = sendmmsg(fd, smsg + done, (unsigned)(nout - done), 0);
            if (n <= 0) {
                errors += nout - done;
                break;
            }
            done += n;
        }
        if (now - lastScan >= 1000000u) {
            /* Give up on replies older than the timeout: count each as
             * lost (when measured) and send a new datagram in its slot. */
            lastScan = now;
            for (int w = 0; w < optWindow; w++) {
                if (now - slots[w].sentNs > timeoutNs) {
                    if (now >= measureFrom) {
                        lost++;
                    }
                    slots[w].seq = nextSeq++;
                    slots[w].sentNs = now;
                    Fill(out, optSize, slots[w].seq, (uint32_t)w);
                    if (send(fd, out, (size_t)optSize, 0) < 0) {
                        errors++;
                    }
                }
            }
        }
    }
    uint64_t end = NowNs();
    double secs = end > measureFrom ? (double)(end - measureFrom) / 1e9 : 0.0;
    qsort(lat.v, lat.n, sizeof(uint64_t), CmpU64);
    printf("mode=echo rt_per_s=%.0f p50_us=%.1f p99_us=%.1f completed=%ld lost=%ld "
           "late=%ld mismatch=%ld errors=%ld seconds=%.3f window=%d size=%d\n",
           secs > 0 ? (double)completed / secs : 0.0, Quantile(lat.v, lat.n, 0.50),
           Quantile(lat.v, lat.n, 0.99), completed, lost, late, mismatch, errors, secs,
           optWindow, optSize);
    close(fd);
    return 0;
}

/* ------------------------------------------------------------------- tcp */

/* Writes all of len bytes; returns 0 when the connection failed. The
 * socket's send timeout bounds a stalled peer. */
static int
SendAll(int fd, const uint8_t *buf, size_t len)
{
    while (len > 0) {
        ssize_t n = send(fd, buf, len, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 0;
        }
        buf += n;
        len -= (size_t)n;
    }
    return 1;
}

static int
RunTcp(void)
{
    static Slot slots[MAX_WINDOW];
    struct sockaddr_storage ss;
    socklen_t sslen = MakeAddr(&ss, optPort);
    int fd = socket(optV6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Die("socket");
    }
    /* The generator's own sends must not wait for acknowledgements: the
     * server's socket keeps whatever its interpreter sets by default. */
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    struct timeval tv = {.tv_sec = 1, .tv_usec = 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    if (connect(fd, (struct sockaddr *)&ss, sslen) < 0) {
        Die("connect");
    }
    size_t size = (size_t)optSize;
    /* Room for a whole window of replies, and the part of one behind it. */
    size_t cap = ((size_t)optWindow + 1) * size;
    uint8_t *in = malloc(cap), *out = malloc((size_t)optWindow * size);
    if (in == NULL || out == NULL) {
        Die("malloc");
    }
    size_t have = 0;
    uint64_t nextSeq = 1;
    long mismatch = 0, errors = 0, completed = 0;
    Samples lat = {0};

    uint64_t start = NowNs();
    uint64_t measureFrom, measureTo, hardStop;
    Deadlines(start, &measureFrom, &measureTo, &hardStop);

    for (int w = 0; w < optWindow; w++) {
        slots[w].seq = nextSeq++;
        slots[w].sentNs = NowNs();
        Fill(out, optSize, slots[w].seq, (uint32_t)w);
        if (!SendAll(fd, out, size)) {
            errors++;
        }
    }
    int broken = 0;
    while (!broken) {
        ssize_t n = recv(fd, in + have, cap - have, MSG_DONTWAIT);
        uint64_t now = NowNs();
        if (now >= measureTo) {
            break;
        }
        if (n == 0) {
            errors++; /* the server closed the connection */
            break;
        }
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                errors++;
                break;
            }
            struct pollfd pfd = {.fd = fd, .events = POLLIN};
            poll(&pfd, 1, 2);
            continue;
        }
        have += (size_t)n;
        /* Every whole reply is answered; the replacements go out in one
         * write, as the datagram echo sends them in one sendmmsg. */
        size_t off = 0, nout = 0;
        while (have - off >= size) {
            uint64_t seq;
            uint32_t slot;
            if (!Check(in + off, optSize, optSize, &seq, &slot)
                    || slot >= (uint32_t)optWindow || slots[slot].seq != seq) {
                mismatch++; /* the stream is out of step: nothing after it can be trusted */
                broken = 1;
                break;
            }
            if (now >= measureFrom) {
                completed++;
                AddSample(&lat, now - slots[slot].sentNs);
            }
            slots[slot].seq = nextSeq++;
            slots[slot].sentNs = now;
            Fill(out + nout * size, optSize, slots[slot].seq, slot);
            nout++;
            off += size;
        }
        memmove(in, in + off, have - off);
        have -= off;
        if (nout > 0 && !SendAll(fd, out, nout * size)) {
            errors++;
            break;
        }
    }
    uint64_t end = NowNs();
    double secs = end > measureFrom ? (double)(end - measureFrom) / 1e9 : 0.0;
    qsort(lat.v, lat.n, sizeof(uint64_t), CmpU64);
    printf("mode=tcp rt_per_s=%.0f p50_us=%.1f p99_us=%.1f completed=%ld lost=0 "
           "late=0 mismatch=%ld errors=%ld seconds=%.3f window=%d size=%d\n",
           secs > 0 ? (double)completed / secs : 0.0, Quantile(lat.v, lat.n, 0.50),
           Quantile(lat.v, lat.n, 0.99), completed, mismatch, errors, secs,
           optWindow, optSize);
    free(in);
    free(out);
    close(fd);
    return 0;
}

/* ------------------------------------------------------------------ lone */

static int
RunLone(void)
{
    static uint8_t out[MAX_SIZE], in[MAX_SIZE + 1];
    static int ports[MAX_PORTS];
    int nports = 0;
    if (optPortsFile == NULL) {
        Usage("lone needs -ports-file");
    }
    FILE *f = fopen(optPortsFile, "r");
    if (f == NULL) {
        Die(optPortsFile);
    }
    while (nports < MAX_PORTS && fscanf(f, "%d", &ports[nports]) == 1) {
        nports++;
    }
    fclose(f);
    if (nports == 0) {
        Usage("no ports in the ports file");
    }
    long count = optCount < 0 ? 500 : optCount;
    long timeoutMs = optTimeoutMs < 0 ? 1000 : optTimeoutMs;
    int fd = OpenSocket();
    long lost = 0, late = 0, mismatch = 0, errors = 0, sent = 0;
    Samples lat = {0};
    uint64_t rng = 0x9e3779b97f4a7c15u;
    uint64_t start = NowNs();
    uint64_t hardStop = start + (uint64_t)(optMaxSeconds * 1e9);

    for (long i = -optWarm; i < count && NowNs() < hardStop; i++) {
        int measured = i >= 0;
        rng ^= rng << 13;
        rng ^= rng >> 7;
        rng ^= rng << 17;
        int port = ports[rng % (uint64_t)nports];
        struct sockaddr_storage ss;
        socklen_t sslen = MakeAddr(&ss, port);
        uint64_t seq = (uint64_t)(i + optWarm) + 1;
        Fill(out, optSize, seq, 0);
        uint64_t t0 = NowNs();
        if (sendto(fd, out, (size_t)optSize, 0, (struct sockaddr *)&ss, sslen) < 0) {
            errors += measured;
            continue;
        }
        sent += measured;
        uint64_t deadline = t0 + (uint64_t)timeoutMs * 1000000u;
        int got = 0;
        for (;;) {
            uint64_t now = NowNs();
            if (now >= deadline) {
                break;
            }
            struct pollfd pfd = {.fd = fd, .events = POLLIN};
            int left = (int)((deadline - now) / 1000000u) + 1;
            if (poll(&pfd, 1, left) <= 0) {
                continue;
            }
            ssize_t n = recv(fd, in, sizeof(in), MSG_DONTWAIT);
            uint64_t t1 = NowNs();
            if (n < 0) {
                continue;
            }
            uint64_t rseq;
            uint32_t slot;
            if (!Check(in, n, optSize, &rseq, &slot)) {
                mismatch++;
            } else if (rseq != seq) {
                late++;
            } else {
                if (measured) {
                    AddSample(&lat, t1 - t0);
                }
                got = 1;
                break;
            }
        }
        if (!got && measured) {
            lost++;
        }
        if (optGapUs > 0) {
            usleep((useconds_t)optGapUs);
        }
    }
    qsort(lat.v, lat.n, sizeof(uint64_t), CmpU64);
    printf("mode=lone sent=%ld n=%zu p50_us=%.1f p99_us=%.1f max_us=%.1f lost=%ld late=%ld "
           "mismatch=%ld errors=%ld ports=%d\n",
           sent, lat.n, Quantile(lat.v, lat.n, 0.50), Quantile(lat.v, lat.n, 0.99),
           lat.n ? (double)lat.v[lat.n - 1] / 1000.0 : 0.0, lost, late, mismatch, errors,
           nports);
    close(fd);
    return 0;
}

/* ----------------------------------------------------------------- flood */

static int
RunFlood(void)
{
    static uint8_t out[MAX_SIZE];
    struct sockaddr_storage ss;
    socklen_t sslen = MakeAddr(&ss, optPort);
    int fd = OpenSocket();
    if (connect(fd, (struct sockaddr *)&ss, sslen) < 0) {
        Die("connect");
    }
    long count = optCount < 0 ? 1000000 : optCount;
    long sent = 0, errors = 0;
    uint64_t start = NowNs();
    uint64_t hardStop = start + (uint64_t)(optMaxSeconds * 1e9);
    for (long i = 0; i < count; i++) {
        Fill(out, optSize, (uint64_t)i + 1, 0);
        if (send(fd, out, (size_t)optSize, 0) < 0) {
            errors++;
        } else {
            sent++;
        }
        if (optBurst > 0 && (i + 1) % optBurst == 0) {
            usleep((useconds_t)optPauseUs);
        }
        if ((i & 1023) == 0 && NowNs() >= hardStop) {
            break;
        }
    }
    printf("mode=flood sent=%ld errors=%ld seconds=%.3f\n", sent, errors,
           (double)(NowNs() - start) / 1e9);
    close(fd);
    return 0;
}

/* ----------------------------------------------------------------- burst */

static int
RunBurst(void)
{
    static uint8_t out[MAX_SIZE];
    struct sockaddr_storage ss;
    socklen_t sslen = MakeAddr(&ss, optPort);
    int fd = OpenSocket();
    if (connect(fd, (struct sockaddr *)&ss, sslen) < 0) {
        Die("connect");
    }
    long count = optCount < 0 ? 2000 : optCount;
    long sent = 0, errors = 0;
    uint64_t start = NowNs();
    uint64_t hardStop = start + (uint64_t)(optMaxSeconds * 1e9);
    for (long i = 0; i < count; i++) {
        Fill(out, optSize, (uint64_t)i + 1, 0);
        if (send(fd, out, (size_t)optSize, 0) < 0) {
            errors++;
        } else {
            sent++;
        }
        if ((i & 1023) == 0 && NowNs() >= hardStop) {
            break;
        }
    }
    double secs = (double)(NowNs() - start) / 1e9;
    /* The markers come after a pause, so that a receiver that keeps the
     * burst finds them behind it; several, in case its socket buffer is
     * still full when the first arrives. */
    usleep((useconds_t)(optEndPauseMs * 1000));
    for (long e = 0; e < optEnds; e++) {
        if (e > 0) {
            usleep(20000);
        }
        /* A receiver gone after the first marker makes the next sends
         * fail (port unreachable); those are not the burst's errors. */
        (void)send(fd, "end", 3, 0);
    }
    printf("mode=burst sent=%ld errors=%ld seconds=%.4f per_s=%.0f size=%d\n", sent, errors,
           secs, secs > 0 ? (double)sent / secs : 0.0, optSize);
    close(fd);
    return 0;
}

int
main(int argc, char **argv)
{
    if (argc < 2) {
        Usage("no mode");
    }
    const char *mode = argv[1];
    for (int i = 2; i < argc; i += 2) {
        if (i + 1 >= argc) {
            Usage("an option lacks its value");
        }
        const char *k = argv[i], *v = argv[i + 1];
        if (!strcmp(k, "-host")) optHost = v;
        else if (!strcmp(k, "-6")) optV6 = atoi(v);
        else if (!strcmp(k, "-port")) optPort = atoi(v);
        else if (!strcmp(k, "-ports-file")) optPortsFile = v;
        else if (!strcmp(k, "-size")) optSize = atoi(v);
        else if (!strcmp(k, "-window")) optWindow = atoi(v);
        else if (!strcmp(k, "-seconds")) optSeconds = atof(v);
        else if (!strcmp(k, "-warmup")) optWarmup = atof(v);
        else if (!strcmp(k, "-timeout")) optTimeoutMs = atol(v);
        else if (!strcmp(k, "-count")) optCount = atol(v);
        else if (!strcmp(k, "-gap-us")) optGapUs = atol(v);
        else if (!strcmp(k, "-warm")) optWarm = atol(v);
        else if (!strcmp(k, "-max-seconds")) optMaxSeconds = atof(v);
        else if (!strcmp(k, "-burst")) optBurst = atol(v);
        else if (!strcmp(k, "-pause-us")) optPauseUs = atol(v);
        else if (!strcmp(k, "-end-pause-ms")) optEndPauseMs = atol(v);
        else if (!strcmp(k, "-ends")) optEnds = atol(v);
        else Usage("unknown option");
    }
    if (optHost == NULL) {
        optHost = optV6 ? "::1" : "127.0.0.1";
    }
    if (optSize < 16 || optSize > MAX_SIZE) {
        Usage("-size must be 16..65507");
    }
    if (optWindow < 1 || optWindow > MAX_WINDOW) {
        Usage("-window must be 1..4096");
    }
    if (optMaxSeconds < optWarmup + optSeconds + 1) {
        optMaxSeconds = optWarmup + optSeconds + 1;
    }
    if (!strcmp(mode, "echo")) {
        if (optPort <= 0) Usage("echo needs -port");
        return RunEcho();
    }
    if (!strcmp(mode, "tcp")) {
        if (optPort <= 0) Usage("tcp needs -port");
        return RunTcp();
    }
    if (!strcmp(mode, "lone")) {
        return RunLone();
    }
    if (!strcmp(mode, "flood")) {
        if (optPort <= 0) Usage("flood needs -port");
        return RunFlood();
    }
    if (!strcmp(mode, "burst")) {
        if (optPort <= 0) Usage("burst needs -port");
        if (optEndPauseMs < 0 || optEndPauseMs > 10000 || optEnds < 0 || optEnds > 100) {
            Usage("-end-pause-ms must be 0..10000 and -ends 0..100");
        }
        return RunBurst();
    }
    Usage("mode must be echo, tcp, lone, flood or burst");
    return 2;
}
