/*
 * tclcompat.h -- the one place where the Tcl 8 and Tcl 9 builds differ.
 *
 * Every other file includes this instead of <tcl.h> and never tests
 * TCL_MAJOR_VERSION itself.
 */
#ifndef UDP_TCLCOMPAT_H
#define UDP_TCLCOMPAT_H

#include <tcl.h>

#include "../platform/platform.h"   /* UDP_TCL_FILE_HANDLERS: what Tcl's notifier waits on */

#if TCL_MAJOR_VERSION < 9
/* Tcl 8.6 has no Tcl_Size: list and string sizes are plain int there. */
#  ifndef TCL_SIZE_MAX
typedef int Tcl_Size;
#  endif
/* The oldest interpreter this build accepts. */
#  define UDP_TCL_MIN_VERSION "8.5"
/* Tcl 8 calls closeProc for a full close and close2Proc for a half close. */
#  define UDP_CLOSE_PROC(fn) (fn)
#else
#  define UDP_TCL_MIN_VERSION "9.0"
/* Tcl 9 version-5 channel types must leave closeProc empty: close2Proc,
 * called with flags 0, does the full close. */
#  define UDP_CLOSE_PROC(fn) nullptr
#endif

/* Encoding flags that decode and encode bad bytes as Tcl 8 does, never
 * stopping at them. */
#if TCL_MAJOR_VERSION < 9
#  define UDP_ENCODING_LENIENT 0
#else
#  define UDP_ENCODING_LENIENT TCL_ENCODING_PROFILE_TCL8
#endif

/*
 * Keeps this pass of the calling thread's event loop from blocking. Tcl 8's
 * notifier serves a zero block time through its notifier thread (a pipe
 * write and a select per pass), while an alert of the thread itself only
 * marks it ready; Tcl 9 waits in the thread, where a zero timeout is the
 * cheaper way.
 */
inline void
UdpPollSoon() noexcept
{
#if TCL_MAJOR_VERSION < 9
    Tcl_ThreadAlert(Tcl_GetCurrentThread());
#else
    Tcl_Time zero = {0, 0};
    Tcl_SetMaxBlockTime(&zero);
#endif
}

/*
 * Where the thread's own notifier waits on descriptors in the thread
 * itself (Tcl 9 on Unix: epoll or kqueue), a socket's arrivals can wake
 * its owner directly. UdpWatchFile makes the notifier call proc when fd is
 * readable and returns true; elsewhere (Tcl 8's notifier thread, Windows)
 * it does nothing and returns false.
 */
#if TCL_MAJOR_VERSION >= 9 && UDP_TCL_FILE_HANDLERS
inline bool
UdpWatchFile(int fd, Tcl_FileProc *proc, void *clientData) noexcept
{
    Tcl_CreateFileHandler(fd, TCL_READABLE, proc, clientData);
    return true;
}
inline void
UdpUnwatchFile(int fd) noexcept
{
    Tcl_DeleteFileHandler(fd);
}
#else
/* Any socket type: a Windows handle is 64 bits wide, not an int. */
template <typename Socket>
inline bool
UdpWatchFile(Socket, Tcl_FileProc *, void *) noexcept
{
    return false;
}
template <typename Socket>
inline void
UdpUnwatchFile(Socket) noexcept
{
}
#endif

/*
 * Tcl 8.6 on Unix starts its notifier thread, and the pipe that wakes it,
 * at a thread's first wait; a pipe made after 1023 descriptors are open
 * makes its select abort the process. Setting the service mode starts the
 * notifier at once, while descriptor numbers are still low.
 */
inline void
UdpStartNotifier() noexcept
{
#if TCL_MAJOR_VERSION < 9 && UDP_TCL_FILE_HANDLERS
    Tcl_SetServiceMode(Tcl_SetServiceMode(TCL_SERVICE_ALL));
#endif
}

#endif /* UDP_TCLCOMPAT_H */
