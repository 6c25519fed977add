// Thread-safety annotations: which lock guards a field, which lock a function needs.
//
// Under clang they become the attributes of its thread-safety analysis (-Wthread-safety), so a
// field touched without its lock, or a function called without the lock it requires, is a
// compile error in the clang build of ./test. Under other compilers they expand to nothing.
// Use them with the annotated Mutex of support/mutex.h: the standard library's mutex carries no
// annotations.
#pragma once

#if defined(__clang__)
#define TVC_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TVC_THREAD_ANNOTATION(x)
#endif

// A class that is a lock.
#define CAPABILITY(name) TVC_THREAD_ANNOTATION(capability(name))
// A class whose objects hold a lock for their lifetime (a lock guard).
#define SCOPED_CAPABILITY TVC_THREAD_ANNOTATION(scoped_lockable)
// The field may be read or written only while `mu` is held.
#define GUARDED_BY(mu) TVC_THREAD_ANNOTATION(guarded_by(mu))
// What the pointer field points at may be touched only while `mu` is held.
#define PT_GUARDED_BY(mu) TVC_THREAD_ANNOTATION(pt_guarded_by(mu))
// The caller must hold the lock(s).
#define REQUIRES(...) TVC_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The caller must not hold the lock(s): the function takes them itself.
#define EXCLUDES(...) TVC_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The function takes the lock and returns holding it.
#define ACQUIRE(...) TVC_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// The function releases a lock the caller holds.
#define RELEASE(...) TVC_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// The function returns the lock that guards something.
#define RETURN_CAPABILITY(x) TVC_THREAD_ANNOTATION(lock_returned(x))
// Tells the analysis that the lock is held here (checked at run time where it can be).
#define ASSERT_CAPABILITY(x) TVC_THREAD_ANNOTATION(assert_capability(x))
// The function is outside the analysis; say why where it is used.
#define NO_THREAD_SAFETY_ANALYSIS TVC_THREAD_ANNOTATION(no_thread_safety_analysis)
