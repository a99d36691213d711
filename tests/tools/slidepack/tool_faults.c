/* SPDX-License-Identifier: MIT */
/*
 * Faults for the slidepack tool's process, injected with LD_PRELOAD by slidepack_tool_test.sh:
 *   SLIDEPACK_FAIL_ALLOCATIONS_AFTER=N  malloc, calloc and realloc succeed N times, then fail for
 *                                       good, as on an exhausted heap; counted from main
 *   SLIDEPACK_FAIL_ONE_ALLOCATION=N     allocation N + 1 alone fails, as a large request does under
 *                                       a memory limit while small ones still succeed
 *   SLIDEPACK_COUNT_FROM_START=1        counted from the program's own static set-up instead
 *                                       (after this library's and the C library's)
 *   SLIDEPACK_FAIL_AFTER_RENAME=1       every allocation fails once the run has renamed a file
 *   SLIDEPACK_NO_THREADS=1              no thread can be made (pthread_create says EAGAIN)
 *   SLIDEPACK_COUNT_ALLOCATIONS=1       prints "allocations N" on standard error at exit
 *   SLIDEPACK_STALL_FSYNC=SECONDS       fsync sleeps first: a window to interrupt a run while its
 *                                       temporary file exists
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* pointer, size_t size);

static long allowed = -1;  /* -1: no limit */
static long fail_one = -1; /* -1: none */
static int counting_started = 0;
static long made = 0;
static int count = 0;
static unsigned stall = 0;
static int fail_after_rename = 0;
static int no_threads = 0;

__attribute__((constructor)) static void ReadSettings(void) {
  const char* after = getenv("SLIDEPACK_FAIL_ALLOCATIONS_AFTER");
  const char* counting = getenv("SLIDEPACK_COUNT_ALLOCATIONS");
  const char* seconds = getenv("SLIDEPACK_STALL_FSYNC");
  count = counting != NULL && counting[0] == '1';
  stall = seconds != NULL ? (unsigned)strtoul(seconds, NULL, 10) : 0;
  allowed = after != NULL ? strtol(after, NULL, 10) : -1;
  const char* one = getenv("SLIDEPACK_FAIL_ONE_ALLOCATION");
  fail_one = one != NULL ? strtol(one, NULL, 10) : -1;
  const char* rename_fails = getenv("SLIDEPACK_FAIL_AFTER_RENAME");
  fail_after_rename = rename_fails != NULL && rename_fails[0] == '1';
  const char* threads = getenv("SLIDEPACK_NO_THREADS");
  no_threads = threads != NULL && threads[0] == '1';
  const char* from_start = getenv("SLIDEPACK_COUNT_FROM_START");
  counting_started = from_start != NULL && from_start[0] == '1';
}

/* Counting starts when main does: glibc's start-up calls main through this, after the
 * program's static constructors have run. */
typedef int (*MainFunction)(int, char**, char**);
static MainFunction real_main;

static int CountingMain(int argc, char** argv, char** env) {
  if (!counting_started) {
    made = 0;
    counting_started = 1;
  }
  return real_main(argc, argv, env);
}

typedef int (*StartMain)(MainFunction, int, char**, void (*)(void), void (*)(void), void (*)(void),
                         void*);

int __libc_start_main(MainFunction main_function, int argc, char** argv, void (*init)(void),
                      void (*fini)(void), void (*rtld_fini)(void), void* stack_end) {
  const StartMain next = (StartMain)dlsym(RTLD_NEXT, "__libc_start_main");
  real_main = main_function;
  return next(CountingMain, argc, argv, init, fini, rtld_fini, stack_end);
}

__attribute__((destructor)) static void Report(void) {
  if (count) {
    char line[64];
    const int length = snprintf(line, sizeof line, "allocations %ld\n", made);
    if (write(2, line, (size_t)length) < 0) {
      /* nothing to be done */
    }
  }
}

static int Allowed(void) {
  if (!counting_started) {
    return 1;
  }
  if ((allowed >= 0 && made >= allowed) || made == fail_one) {
    if (made == fail_one) {
      ++made;
    }
    errno = ENOMEM;
    return 0;
  }
  ++made;
  return 1;
}

void* malloc(size_t size) {
  return Allowed() ? __libc_malloc(size) : NULL;
}

void* calloc(size_t count_, size_t size) {
  return Allowed() ? __libc_calloc(count_, size) : NULL;
}

void* realloc(void* pointer, size_t size) {
  return Allowed() ? __libc_realloc(pointer, size) : NULL;
}

typedef int (*ThreadFunction)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
  if (no_threads) {
    return EAGAIN;
  }
  const ThreadFunction next = (ThreadFunction)dlsym(RTLD_NEXT, "pthread_create");
  return next(thread, attributes, start, argument);
}

typedef int (*RenameFunction)(const char*, const char*);

int rename(const char* from, const char* to) {
  const RenameFunction next = (RenameFunction)dlsym(RTLD_NEXT, "rename");
  const int result = next(from, to);
  if (fail_after_rename) {
    counting_started = 1;
    allowed = made;
  }
  return result;
}

int fsync(int fd) {
  if (stall > 0) {
    sleep(stall);
  }
  return (int)syscall(SYS_fsync, fd);
}
