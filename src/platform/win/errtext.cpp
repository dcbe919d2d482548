/*
 * errtext.cpp -- the calling thread's last error, its errno counterpart,
 * and its system text through FormatMessageW, in the user's language and
 * in UTF-8.
 */
#include "../platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <windows.h>

int
UdpErrnoFromWsa(int code)
{
    switch (code) {
    case WSAEWOULDBLOCK:        return EAGAIN;
    case WSAEINTR:              return EINTR;
    case WSAEBADF:              return EBADF;
    case WSAEACCES:             return EACCES;
    case WSAEFAULT:             return EFAULT;
    case WSAEINVAL:             return EINVAL;
    case WSAEMFILE:             return EMFILE;
    case WSAEINPROGRESS:        return EINPROGRESS;
    case WSAEALREADY:           return EALREADY;
    case WSAENOTSOCK:           return ENOTSOCK;
    case WSAEDESTADDRREQ:       return EDESTADDRREQ;
    case WSAEMSGSIZE:           return EMSGSIZE;
    case WSAEPROTOTYPE:         return EPROTOTYPE;
    case WSAENOPROTOOPT:        return ENOPROTOOPT;
    case WSAEPROTONOSUPPORT:    return EPROTONOSUPPORT;
    case WSAESOCKTNOSUPPORT:    return EPROTONOSUPPORT;
    case WSAEOPNOTSUPP:         return EOPNOTSUPP;
    case WSAEPFNOSUPPORT:       return EAFNOSUPPORT;
    case WSAEAFNOSUPPORT:       return EAFNOSUPPORT;
    case WSAEADDRINUSE:         return EADDRINUSE;
    case WSAEADDRNOTAVAIL:      return EADDRNOTAVAIL;
    case WSAENETDOWN:           return ENETDOWN;
    case WSAENETUNREACH:        return ENETUNREACH;
    case WSAENETRESET:          return ENETRESET;
    case WSAECONNABORTED:       return ECONNABORTED;
    case WSAECONNRESET:         return ECONNRESET;
    case WSAENOBUFS:            return ENOBUFS;
    case WSAEISCONN:            return EISCONN;
    case WSAENOTCONN:           return ENOTCONN;
    case WSAESHUTDOWN:          return EPIPE;
    case WSAETIMEDOUT:          return ETIMEDOUT;
    case WSAECONNREFUSED:       return ECONNREFUSED;
    case WSAENAMETOOLONG:       return ENAMETOOLONG;
    case WSAEHOSTDOWN:          return EHOSTUNREACH;
    case WSAEHOSTUNREACH:       return EHOSTUNREACH;
    case WSANOTINITIALISED:     return ENETDOWN;
    case WSASYSNOTREADY:        return ENETDOWN;
    case WSA_NOT_ENOUGH_MEMORY: return ENOMEM;
    default:                    return EINVAL;
    }
}

int
UdpWsaFailed()
{
    errno = UdpErrnoFromWsa(WSAGetLastError());
    return -1;
}

int
UdpLastError()
{
    return WSAGetLastError();
}

/*
 *----------------------------------------------------------------------
 *
 * UdpErrorText --
 *
 *	The system's text for a Winsock or Windows error code, in the
 *	user's language, as UTF-8 without the line end and the full stop
 *	that FormatMessageW puts at its end (an ideographic one, U+3002, in
 *	Chinese and Japanese).
 *
 * Results:
 *	None; the text is in buf, cut between two characters when it is
 *	longer. When the system has none for the code, "unknown error" and
 *	the code, as "unknown error 10099".
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */
void
UdpErrorText(int code, char *buf, std::size_t size)
{
    if (size == 0) {
        return;
    }
    buf[0] = '\0';
    wchar_t wide[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS
                                 | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                             nullptr, (DWORD) code, 0, wide, sizeof wide / sizeof wide[0],
                             nullptr);
    while (n > 0 && (wide[n - 1] == L' ' || wide[n - 1] == L'\r' || wide[n - 1] == L'\n'
                     || wide[n - 1] == L'\t' || wide[n - 1] == L'.'
                     || wide[n - 1] == L'\u3002')) {
        n--;
    }
    if (n > 0) {
        /* The whole text in UTF-8 first (a language's words may take three
         * bytes a character), then as much of it as fits, cut between
         * characters: a long text is shortened, never lost. */
        char utf8[3 * (sizeof wide / sizeof wide[0]) + 1];
        int got = WideCharToMultiByte(CP_UTF8, 0, wide, (int) n, utf8, (int) sizeof utf8 - 1,
                                      nullptr, nullptr);
        if (got > 0) {
            std::size_t keep = (std::size_t) got;
            if (keep > size - 1) {
                keep = size - 1;
                while (keep > 0 && (static_cast<unsigned char>(utf8[keep]) & 0xC0) == 0x80) {
                    keep--;    /* back to the first byte of the character cut */
                }
            }
            std::memcpy(buf, utf8, keep);
            buf[keep] = '\0';
            return;
        }
    }
    std::snprintf(buf, size, "unknown error %d", code);
}
