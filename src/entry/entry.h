/*
 * entry.h -- extension entry: the thread and process exit handlers.
 */
#ifndef UDP_ENTRY_H
#define UDP_ENTRY_H

#include "../base/tclcompat.h"

extern "C" {
void UdpThreadExit(void *clientData) noexcept;
void UdpProcessExit(void *clientData) noexcept;
}

#endif /* UDP_ENTRY_H */
