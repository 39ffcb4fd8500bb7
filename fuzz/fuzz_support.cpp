/*
 * Gives the fuzz targets an input file that lives in memory, whole-file reads and loaded plug-ins.
 * Broken promises end in Fail, whose abort stops the run.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sanitizer/allocator_interface.h>

MemoryFile CreateMemoryFile() {
  int descriptor = memfd_create("pcx-fuzz", MFD_CLOEXEC);
  if (descriptor < 0) Fail("memfd_create failed");
  // The path resolves through this process's descriptor table, so it works only while the
  // descriptor stays open.
  return MemoryFile{descriptor, "/proc/self/fd/" + std::to_string(descriptor)};
}

void ReplaceContents(const MemoryFile& file, const uint8_t* data, size_t size) {
  // Without this, a 10-byte input after one of 100 bytes would keep 90 old bytes.
  if (ftruncate(file.descriptor, 0) != 0) Fail("cannot empty the memory file");
  if (size > 0 && pwrite(file.descriptor, data, size, 0) != static_cast<ssize_t>(size)) {
    Fail("cannot write the memory file");
  }
}

std::vector<uint8_t> ReadContents(const std::string& path) {
  std::vector<uint8_t> contents;
  int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status;
  // A file that cannot be opened gives the same empty result as one of zero length; only a short
  // read aborts.
  if (descriptor >= 0 && fstat(descriptor, &status) == 0) {
    contents.resize(static_cast<size_t>(status.st_size));
    if (pread(descriptor, contents.data(), contents.size(), 0) != status.st_size) Fail("cannot read a written file");
  }
  if (descriptor >= 0) close(descriptor);
  return contents;
}

LoadedPlugin LoadPluginOrAbort(const char* name) {
  LoadedPlugin plugin;
  std::string error;
  if (!LoadPlugin(ExecutableFolder() / PluginFileName(name), &plugin, &error)) Fail(error.c_str());
  return plugin;
}

void Fail(const char* what) {
  fprintf(stderr, "plug-in fault: %s\n", what);
  abort();
}

size_t AllocatedSize(const void* block) { return __sanitizer_get_allocated_size(block); }
