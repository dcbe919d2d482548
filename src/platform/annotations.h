/*
 * annotations.h -- clang thread-safety annotations behind small macros.
 *
 * A clang build with -Wthread-safety checks that every field marked
 * UDP_GUARDED_BY(udpListLock) is touched only while the list lock is held;
 * other compilers see empty macros.
 */
#ifndef UDP_ANNOTATIONS_H
#define UDP_ANNOTATIONS_H

#if defined(__clang__)
#  define UDP_THREAD_ANNOTATION(x) __attribute__((x))
#else
#  define UDP_THREAD_ANNOTATION(x)
#endif

#define UDP_CAPABILITY(x)      UDP_THREAD_ANNOTATION(capability(x))
#define UDP_SCOPED_CAPABILITY  UDP_THREAD_ANNOTATION(scoped_lockable)
#define UDP_GUARDED_BY(x)      UDP_THREAD_ANNOTATION(guarded_by(x))
#define UDP_PT_GUARDED_BY(x)   UDP_THREAD_ANNOTATION(pt_guarded_by(x))
#define UDP_REQUIRES(...)      UDP_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define UDP_ACQUIRE(...)       UDP_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define UDP_RELEASE(...)       UDP_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define UDP_TRY_ACQUIRE(...)   UDP_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define UDP_EXCLUDES(...)      UDP_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define UDP_NO_THREAD_SAFETY_ANALYSIS UDP_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif /* UDP_ANNOTATIONS_H */
