/*
 * echo.c -- the plain C echo server of the benches: one UDP socket,
 * blocking recvfrom and sendto, every datagram sent back to its sender.
 *
 *   echo ?-port P? ?-6 0|1? ?-seconds S?
 *
 * Prints "port P" once it is bound (port 0 picks a free one) and exits
 * by itself after S seconds (default 120).
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

int
main(int argc, char **argv)
{
    int port = 0, v6 = 0;
    double seconds = 120;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "-port")) port = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "-6")) v6 = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "-seconds")) seconds = atof(argv[i + 1]);
        else {
            fprintf(stderr, "echo: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        perror("echo: socket");
        return 1;
    }
    struct sockaddr_storage ss;
    memset(&ss, 0, sizeof(ss));
    socklen_t len;
    if (v6) {
        struct sockaddr_in6 *a = (struct sockaddr_in6 *)&ss;
        a->sin6_family = AF_INET6;
        a->sin6_port = htons((unsigned short)port);
        a->sin6_addr = in6addr_loopback;
        len = sizeof(*a);
    } else {
        struct sockaddr_in *a = (struct sockaddr_in *)&ss;
        a->sin_family = AF_INET;
        a->sin_port = htons((unsigned short)port);
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof(*a);
    }
    if (bind(fd, (struct sockaddr *)&ss, len) < 0) {
        perror("echo: bind");
        return 1;
    }
    len = sizeof(ss);
    getsockname(fd, (struct sockaddr *)&ss, &len);
    port = ntohs(v6 ? ((struct sockaddr_in6 *)&ss)->sin6_port
                    : ((struct sockaddr_in *)&ss)->sin_port);
    /* A receive timeout lets the loop look at the clock while idle. */
    struct timeval tv = {.tv_sec = 0, .tv_usec = 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    printf("port %d\n", port);
    fflush(stdout);

    struct timespec t0, t;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    static char buf[65536];
    for (unsigned long n = 0;; n++) {
        struct sockaddr_storage from;
        socklen_t flen = sizeof(from);
        ssize_t got = recvfrom(fd, buf, sizeof(buf), 0, (struct sockaddr *)&from, &flen);
        if (got >= 0) {
            sendto(fd, buf, (size_t)got, 0, (struct sockaddr *)&from, flen);
        }
        if (got < 0 || (n & 4095) == 0) {
            clock_gettime(CLOCK_MONOTONIC, &t);
            if ((double)(t.tv_sec - t0.tv_sec) + (t.tv_nsec - t0.tv_nsec) / 1e9 > seconds) {
                break;
            }
        }
    }
    close(fd);
    return 0;
}
