// The hooks of the real-time program: the C library's allocation functions and the POSIX locking
// functions, counted per thread and forwarded to the C library.
#include "support/AllocationCounter.h"
#include "support/AllocationCounterState.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// The C library's own entry points, which the replacements below forward to.
extern "C"
{
    // Allocation forwards to these names directly instead of through next(): dlsym can itself
    // allocate, which would re-enter a replacement that has no target yet.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}

namespace
{
// Both are per thread, so other threads' work does not reach the watched thread's counts and
// counting needs no lock of its own.
thread_local bool watching = false;
thread_local velmora::test::ThreadCounts seen;

// Called before forwarding, so a request that then fails is counted as well.
inline void countAllocation() noexcept
{
    if (watching)
        ++seen.allocations;
}

inline void countLock() noexcept
{
    if (watching)
        ++seen.locks;
}

/** The next definition of a function after this program's, looked up once. */
template <typename Function>
Function next (Function& cache, const char* name) noexcept
{
    // RTLD_NEXT skips this program's own definition; an ordinary lookup could find the
    // replacement, which would then call itself without end.
    if (cache == nullptr)
        cache = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));

    return cache;
}

// Each stays null until the first call of its function fills it through next().
int (*realMutexLock) (pthread_mutex_t*) = nullptr;
int (*realMutexTryLock) (pthread_mutex_t*) = nullptr;
int (*realReadLock) (pthread_rwlock_t*) = nullptr;
int (*realWriteLock) (pthread_rwlock_t*) = nullptr;
int (*realCondWait) (pthread_cond_t*, pthread_mutex_t*) = nullptr;
int (*realCondTimedWait) (pthread_cond_t*, pthread_mutex_t*, const timespec*) = nullptr;
}

extern "C"
{
    void* malloc (std::size_t size)
    {
        countAllocation();
        return __libc_malloc (size);
    }
    void* calloc (std::size_t count, std::size_t size)
    {
        countAllocation();
        return __libc_calloc (count, size);
    }
    // Counts as one allocation whether the block grows, shrinks or moves, and leaves the count of
    // frees alone.
    void* realloc (void* p, std::size_t size)
    {
        countAllocation();
        return __libc_realloc (p, size);
    }
    void* memalign (std::size_t a, std::size_t size)
    {
        countAllocation();
        return __libc_memalign (a, size);
    }
    void* aligned_alloc (std::size_t a, std::size_t size)
    {
        countAllocation();
        return __libc_memalign (a, size);
    }
    void* valloc (std::size_t size)
    {
        countAllocation();
        return __libc_memalign (4096, size);
    }

    int posix_memalign (void** result, std::size_t a, std::size_t size)
    {
        countAllocation();
        // A power of two shares no bit with the number below it: 16 & 15 is 0, while 24 & 23 is 16
        // and is refused. The error is returned and the caller's pointer stays untouched.
        if (a < sizeof (void*) || (a & (a - 1)) != 0)
            return EINVAL;

        *result = __libc_memalign (a, size);
        // A null result is a failure only when bytes were asked for.
        return *result != nullptr || size == 0 ? 0 : ENOMEM;
    }

    void free (void* p)
    {
        // Freeing null releases nothing, so it is not counted.
        if (watching && p != nullptr)
            ++seen.frees;

        __libc_free (p);
    }

    int pthread_mutex_lock (pthread_mutex_t* m)
    {
        countLock();
        return next (realMutexLock, "pthread_mutex_lock") (m);
    }
    // Counts the attempt, whether or not the mutex is obtained.
    int pthread_mutex_trylock (pthread_mutex_t* m)
    {
        countLock();
        return next (realMutexTryLock, "pthread_mutex_trylock") (m);
    }
    int pthread_rwlock_rdlock (pthread_rwlock_t* l)
    {
        countLock();
        return next (realReadLock, "pthread_rwlock_rdlock") (l);
    }
    int pthread_rwlock_wrlock (pthread_rwlock_t* l)
    {
        countLock();
        return next (realWriteLock, "pthread_rwlock_wrlock") (l);
    }
    int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
    {
        countLock();
        return next (realCondWait, "pthread_cond_wait") (c, m);
    }

    int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const timespec* t)
    {
        countLock();
        return next (realCondTimedWait, "pthread_cond_timedwait") (c, m, t);
    }
}

namespace velmora::test::detail
{
// Both return references to the calling thread's own variables, so they must be called on the
// thread being measured.
ThreadCounts& threadCounts() noexcept { return seen; }
bool& threadCounting() noexcept { return watching; }
}
