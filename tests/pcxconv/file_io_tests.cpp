// Whole-file reads that run out of memory close their file: a job that fails for
// memory is tried again, and a file left open at each try would stay open to the
// end of the run. Native only: the open files are counted in /proc/self/fd.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "files/file_io.h"

// While armed (0 or more), operator new fails one allocation, the one after that
// many more.
static std::atomic<long> allocationsLeft{-1};

void* operator new(size_t size) {
  if (allocationsLeft.load() >= 0 && allocationsLeft.fetch_sub(1) == 0) throw std::bad_alloc();
  if (void* block = malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
// GCC takes the free of a replaced operator delete for a mismatch with new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }
#pragma GCC diagnostic pop

namespace {

ptrdiff_t OpenFiles() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{});
}

TEST(FileIo, ReadsThatRunOutOfMemoryCloseTheirFile) {
  Path path = std::filesystem::temp_directory_path() / "pcxconv-file-io-test.bin";
  std::vector<uint8_t> data(1 << 20, 7);
  Failure failure;
  ASSERT_TRUE(WriteWholeFile(path, data, Placement{true}, &failure)) << failure.text;
  const ptrdiff_t before = OpenFiles();
  bool failed = false;
  for (long allocation = 0; allocation < 64; ++allocation) {
    SCOPED_TRACE(allocation);
    for (int read = 0; read < 2; ++read) {
      std::vector<uint8_t> contents;
      bool whole = false;
      allocationsLeft = allocation;
      try {
        if (read == 0) {
          ReadWholeFile(path, &contents, &failure);
        } else {
          ReadFileStart(path, data.size(), &contents, &whole, &failure);
        }
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      allocationsLeft = -1;
      EXPECT_EQ(OpenFiles(), before);
    }
  }
  EXPECT_TRUE(failed) << "some allocation of the reads failed";
  std::filesystem::remove(path);
}

}  // namespace
