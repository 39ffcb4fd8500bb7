// Put before the C library (LD_PRELOAD) of a pcxconv run: logs the fsync and
// rename calls that put an output in place, in order, to $FLUSH_FAULTS_LOG, and
// fails the fsync of a file with EIO when $FLUSH_FAULTS_FAIL is set.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

static void Log(const char* call, const char* what) {
  const char* path = getenv("FLUSH_FAULTS_LOG");
  FILE* log = path ? fopen(path, "a") : NULL;
  if (!log) return;
  fprintf(log, "%s %s\n", call, what);
  fclose(log);
}

int fsync(int handle) {
  struct stat facts;
  int folder = fstat(handle, &facts) == 0 && S_ISDIR(facts.st_mode);
  Log("fsync", folder ? "folder" : "file");
  if (!folder && getenv("FLUSH_FAULTS_FAIL")) {
    errno = EIO;
    return -1;
  }
  int (*next)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  return next(handle);
}

int rename(const char* from, const char* to) {
  Log("rename", to);
  int (*next)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  return next(from, to);
}

// The move that may not replace a file: logged as a rename.
int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
  Log("rename", to);
  int (*next)(int, const char*, int, const char*, unsigned int) =
      (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
  return next(fromFolder, from, toFolder, to, flags);
}
