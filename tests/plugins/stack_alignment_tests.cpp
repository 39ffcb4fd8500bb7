// The exports called as a host built by another compiler may call them, with the
// stack pointer only 4-byte aligned (32-bit Windows only). Each export realigns
// its own frame, or the 16-byte spills of the vector loops fault: a call from such
// a stack must give exactly what a call from an aligned one gives.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <random>

#include <gtest/gtest.h>

#include "bitmap_layout.h"
#include "test_support.h"

// Calls the cdecl function `function` with `first` and `second` (a function of
// one argument ignores the second) with the stack pointer 4 mod 16 at the call,
// where the compiler's own calls keep it 0 mod 16; returns what the function
// returns.
extern "C" PluginWord CallFromMisalignedStack(const void* function, PluginWord first, PluginWord second);
// The stack pointer at the call that reached it.
extern "C" PluginWord StackPointerAtCall(PluginWord, PluginWord);

asm(R"(
    .text
    .globl _CallFromMisalignedStack
_CallFromMisalignedStack:
    pushl %ebp
    movl %esp, %ebp
    andl $-16, %esp        # 0 mod 16
    subl $4, %esp          # 12 mod 16, and the two arguments make it 4
    pushl 16(%ebp)
    pushl 12(%ebp)
    call *8(%ebp)
    movl %ebp, %esp
    popl %ebp
    ret

    .globl _StackPointerAtCall
_StackPointerAtCall:
    leal 4(%esp), %eax     # above the return address
    ret
)");

namespace {

template <typename Function>
PluginWord CallMisaligned(Function function, const void* first, const void* second = nullptr) {
  return CallFromMisalignedStack(reinterpret_cast<const void*>(function), reinterpret_cast<PluginWord>(first),
                                 reinterpret_cast<PluginWord>(second));
}

// Header and palette of a decoded picture, then its rows.
Bytes HandedBytes(const PluginImage& image) {
  Bytes all(HandedOver(image).block, HandedOver(image).block + bmp::kRowsOffset);
  Bytes rows = DecodedRows(image);
  all.insert(all.end(), rows.begin(), rows.end());
  return all;
}

class StackAlignmentTest : public ::testing::Test {
 protected:
  // A noise-like picture of 300 KiB, large enough for every vector loop, with
  // fill bytes in its rows.
  static constexpr uint32_t kWidth = 643, kHeight = 480;

  void SetUp() override {
    picload_ = LoadOrFail("picload");
    picsave_ = LoadOrFail("picsave");
    std::mt19937 random(9);
    pixels_ = RandomPixels(size_t{kWidth} * kHeight, 10, &random);
    file_ = ExpectedPcx(pixels_, kWidth, kHeight, TestPalette());
  }
  void TearDown() override {
    UnloadPlugin(&picload_);
    UnloadPlugin(&picsave_);
  }

  LoadedPlugin picload_;
  LoadedPlugin picsave_;
  Bytes pixels_;
  Bytes file_;
};

TEST_F(StackAlignmentTest, TheThunkCallsWithTheStackPointerFourModSixteen) {
  EXPECT_EQ(CallMisaligned(StackPointerAtCall, nullptr) % 16, 4u);
}

TEST_F(StackAlignmentTest, GetInfoOfBothPlugIns) {
  for (const LoadedPlugin* plugin : {&picload_, &picsave_}) {
    PluginInfo aligned, misaligned;
    memset(&aligned, 0xA5, sizeof aligned);
    memset(&misaligned, 0xA5, sizeof misaligned);
    ASSERT_EQ(plugin->getInfo(&aligned), kDPSuccess);
    ASSERT_EQ(CallMisaligned(plugin->getInfo, &misaligned), 1u);
    EXPECT_EQ(memcmp(&aligned, &misaligned, sizeof aligned), 0);
  }
}

TEST_F(StackAlignmentTest, Decode) {
  TempFile file(file_);
  PluginImage aligned = {}, misaligned = {};
  ASSERT_EQ(picload_.decode(file.path(), &aligned), kDPSuccess);
  ASSERT_EQ(CallMisaligned(picload_.decode, file.path(), &misaligned), 1u);
  EXPECT_EQ(DecodedRows(misaligned), BottomUpRows(pixels_, kWidth, kHeight));
  EXPECT_EQ(HandedBytes(misaligned), HandedBytes(aligned));
  // The words before the two tables, which hold addresses of their own.
  EXPECT_EQ(memcmp(&misaligned, &aligned, offsetof(PluginImage, headerTable)), 0);
  ReleaseDecoded(aligned);
  ReleaseDecoded(misaligned);
}

// The picture as a decode handed it over, encoded from either stack.
TEST_F(StackAlignmentTest, Encode) {
  TempFile source(file_), aligned, misaligned;
  PluginImage image = {};
  ASSERT_EQ(picload_.decode(source.path(), &image), kDPSuccess);
  ASSERT_EQ(picsave_.encode(aligned.path(), &image), kDPSuccess);
  ASSERT_EQ(CallMisaligned(picsave_.encode, misaligned.path(), &image), 1u);
  ReleaseDecoded(image);
  EXPECT_EQ(ReadWholeFile(misaligned.path()), ReadWholeFile(aligned.path()));
  EXPECT_EQ(ReadWholeFile(misaligned.path()), file_);
}

}  // namespace
