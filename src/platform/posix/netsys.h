/*
 * netsys.h -- the system's socket headers, for POSIX systems.
 *
 * The one place above the platform files that names them: every room
 * reaches socket addresses, socket options and the resolver through
 * platform.h, which includes this file from the folder the build picks.
 */
#ifndef UDP_NETSYS_H
#define UDP_NETSYS_H

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

/* A socket handle is a descriptor; UDP_INVALID_SOCKET when there is none. */
typedef int UdpSocket;
constexpr UdpSocket UDP_INVALID_SOCKET = -1;

/* Tcl's notifier here waits on descriptors, a socket among them
 * (Tcl_CreateFileHandler). */
#define UDP_TCL_FILE_HANDLERS 1

/* strerror_r and gai_strerror speak the locale's encoding. */
constexpr bool UDP_ERROR_TEXT_UTF8 = false;

/* The words of a failed UdpSocketCreate: the socket is made close-on-exec
 * as it is created, and scripts know this message. */
constexpr const char *UDP_SOCKET_CREATE_WORDS = "failed to set close-on-exec bit";

#endif /* UDP_NETSYS_H */
