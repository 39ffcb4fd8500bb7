// What the tests of the row encoder share: a buffered writer on a file of its own,
// and the unit loops that this processor runs.
#pragma once

#include <stdint.h>

#include <vector>

#include <gtest/gtest.h>

#include "buffered_file.h"
#include "cpu_features.h"
#include "platform.h"
#include "row_encoder.h"
#include "test_support.h"

// A writer straight onto a new file, which can be read while it is open: with a
// capacity of 1 every byte is its own write, as in unbuffered writing.
class WriterOnFile {
 public:
  explicit WriterOnFile(uint32_t capacity) : buffer_(capacity) {
    file_ = CreateFileA(temp_.path(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_ARCHIVE,
                        nullptr);
    EXPECT_NE(file_, INVALID_HANDLE_VALUE);
    StartWriter(&writer_, file_, buffer_.data(), capacity);
  }
  ~WriterOnFile() { CloseHandle(file_); }
  WriterOnFile(const WriterOnFile&) = delete;
  WriterOnFile& operator=(const WriterOnFile&) = delete;
  BufferedWriter* writer() { return &writer_; }
  // What has reached the file so far.
  Bytes Written() const { return ReadWholeFile(temp_.path()); }

 private:
  TempFile temp_;
  Bytes buffer_;
  HANDLE file_;
  BufferedWriter writer_;
};

// The plain loop, and each build of the vector loop that this processor can run
// (on one that can run none, only the plain loop is tested).
inline std::vector<UnitLoop> LoopsOfThisProcessor() {
  const CpuFeatures has = DetectCpuFeatures();
  std::vector<UnitLoop> loops = {UnitLoop::kPlain};
  if (has.ssse3) loops.push_back(UnitLoop::kVector);
  if (has.avx2) loops.push_back(UnitLoop::kVectorAvx2);
  return loops;
}

inline const char* LoopName(UnitLoop loop) {
  return loop == UnitLoop::kVectorAvx2 ? "vector loop, AVX2" : loop == UnitLoop::kVector ? "vector loop" : "plain loop";
}
