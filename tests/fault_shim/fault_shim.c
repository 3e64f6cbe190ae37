/* Preloaded into the program by the fault table's tests: fails the N-th call
 * of one kind of file operation, as a full disk or a failing drive would.
 *
 *   KMX2_FAULT_CALL   write, pwrite, ftruncate, rename, unlink or fsync
 *   KMX2_FAULT_NTH    which call fails (1 the first); 0 or unset: none
 *   KMX2_FAULT_ERRNO  the error it fails with (a number; EIO when unset)
 *   KMX2_FAULT_COUNT  a file that gets the number of calls of that kind
 *                     made in the whole run, at its normal end
 *   KMX2_FAULT_OTHER_FILE_SYSTEM  when set, every rename fails with EXDEV,
 *                     as between two file systems (the program then copies)
 *
 * write, pwrite, ftruncate and fsync count only calls on regular files, so
 * that the screen and the pipes do not shift the count. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

enum kind { kNone, kWrite, kPwrite, kFtruncate, kRename, kUnlink, kFsync };

static enum kind chosen = kNone;
static long nth = 0;
static int failWith = EIO;
static atomic_long calls;
static int otherFileSystem = 0;

__attribute__((constructor)) static void ReadSettings(void) {
  static const char* const names[] = {"", "write", "pwrite", "ftruncate", "rename", "unlink", "fsync"};
  const char* call = getenv("KMX2_FAULT_CALL");
  for (int k = 1; call != NULL && k < (int)(sizeof names / sizeof names[0]); ++k) {
    if (strcmp(call, names[k]) == 0) chosen = (enum kind)k;
  }
  const char* n = getenv("KMX2_FAULT_NTH");
  nth = n != NULL ? atol(n) : 0;
  const char* e = getenv("KMX2_FAULT_ERRNO");
  if (e != NULL && atoi(e) > 0) failWith = atoi(e);
  otherFileSystem = getenv("KMX2_FAULT_OTHER_FILE_SYSTEM") != NULL;
}

__attribute__((destructor)) static void ReportCount(void) {
  const char* report = getenv("KMX2_FAULT_COUNT");
  if (report == NULL) return;
  FILE* out = fopen(report, "w");
  if (out == NULL) return;
  fprintf(out, "%ld\n", atomic_load(&calls));
  fclose(out);
}

static int IsRegularFile(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

/* True when this call is the one to fail. */
static int FailsNow(enum kind k, int fd) {
  if (k != chosen || (fd >= 0 && !IsRegularFile(fd))) return 0;
  const long number = atomic_fetch_add(&calls, 1) + 1;
  if (number != nth) return 0;
  errno = failWith;
  return 1;
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

ssize_t write(int fd, const void* buffer, size_t count) {
  if (FailsNow(kWrite, fd)) return -1;
  return NEXT(write)(fd, buffer, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t at) {
  if (FailsNow(kPwrite, fd)) return -1;
  return NEXT(pwrite)(fd, buffer, count, at);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t at) {
  if (FailsNow(kPwrite, fd)) return -1;
  return NEXT(pwrite64)(fd, buffer, count, at);
}

int ftruncate(int fd, off_t length) {
  if (FailsNow(kFtruncate, fd)) return -1;
  return NEXT(ftruncate)(fd, length);
}

int ftruncate64(int fd, off64_t length) {
  if (FailsNow(kFtruncate, fd)) return -1;
  return NEXT(ftruncate64)(fd, length);
}

int fsync(int fd) {
  if (FailsNow(kFsync, fd)) return -1;
  return NEXT(fsync)(fd);
}

int rename(const char* from, const char* to) {
  if (FailsNow(kRename, -1)) return -1;
  if (otherFileSystem) {
    errno = EXDEV;
    return -1;
  }
  return NEXT(rename)(from, to);
}

int unlink(const char* path) {
  if (FailsNow(kUnlink, -1)) return -1;
  return NEXT(unlink)(path);
}
