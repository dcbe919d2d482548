/*
 * netsys.h -- the system's socket headers, for Windows (Winsock 2.2).
 *
 * The one place above the platform files that names them: every room
 * reaches socket addresses, socket options and the resolver through
 * platform.h, which includes this file from the folder the build picks.
 * Besides the headers it gives the few POSIX names the rooms use that
 * Winsock spells otherwise.
 */
#ifndef UDP_NETSYS_H
#define UDP_NETSYS_H

#include <winsock2.h>
#include <ws2tcpip.h>

/* A socket handle is a 64-bit value, not a small descriptor. */
typedef SOCKET UdpSocket;
constexpr UdpSocket UDP_INVALID_SOCKET = INVALID_SOCKET;

/* Tcl's notifier here waits on its own window messages and events: it
 * takes no socket handles. */
#define UDP_TCL_FILE_HANDLERS 0

/* FormatMessageW's texts are turned from UTF-16 into UTF-8. */
constexpr bool UDP_ERROR_TEXT_UTF8 = true;

/* The words of a failed UdpSocketCreate: Windows has no close-on-exec bit,
 * the socket is made non-inheritable as it is created. */
constexpr const char *UDP_SOCKET_CREATE_WORDS = "failed to create socket";

/* The POSIX names of a socket address's family and IPv4 address types, and
 * of shutdown's directions. */
typedef ADDRESS_FAMILY sa_family_t;
typedef u_long in_addr_t;
#ifndef SHUT_RD
#  define SHUT_RD SD_RECEIVE
#  define SHUT_WR SD_SEND
#endif

/*
 * For the Windows platform files only: the errno value the rooms expect
 * for a Winsock error code, and the usual way out of a failed Winsock
 * call: errno set from WSAGetLastError (which keeps the code for
 * UdpLastError and UdpErrorText), and -1.
 */
int UdpErrnoFromWsa(int code);
int UdpWsaFailed();

/*
 * For the Windows platform files only: the test-only faults (fault.cpp),
 * read from the environment once, by UdpNetworkInit. UdpFaultCode gives
 * the code a call at the point is to fail with, or -1 when it runs as
 * usual; size is the call's length where the point has one.
 */
enum UdpFaultPoint {
    UDP_FAULT_STARTUP, UDP_FAULT_SOCKET, UDP_FAULT_SEND, UDP_FAULT_RECV, UDP_FAULT_RECVCUT,
    UDP_FAULT_WAKE, UDP_FAULT_REMOVEWAKE, UDP_FAULT_POLL, UDP_FAULT_POINTS
};
void UdpFaultsRead();
int UdpFaultCode(UdpFaultPoint point, long size = -1);

#endif /* UDP_NETSYS_H */
