#include "unit_loops.h"

#include <stddef.h>
#include <string.h>

#include "byte_window.h"

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#include <tmmintrin.h>
#define PCX_VECTOR_LOOP 1
#endif

namespace {

// The plain loop: a window of 8 bytes at a time. The window is copied as it
// stands, since its bytes up to the first count byte are single-byte units; then
// the run of that count byte is filled, 16 bytes for a short run and 64 for a
// longer one, whatever its count. A step needs a window and the value byte after
// it, produces at most 7 literals and a run, and stores at most kWindowReach
// bytes from where it starts.
constexpr uint32_t kShortFill = 16;
constexpr uint32_t kLongFill = pcx::kCountMask + 1;  // more than any count
constexpr uint32_t kWindowReach = kWindowSize - 1 + kLongFill;
static_assert(kWindowSize - 1 + pcx::kLongestRun <= kMostStepOutput && kWindowReach <= kOutputSlack,
              "a window's step stays within a block's bounds");

uint32_t DecodeWindows(BufferedReader* reader, uint8_t* out, uint32_t produced, uint32_t stop, uint32_t limit) {
  const uint8_t* buffer = reader->buffer;
  const uint32_t end = reader->end;
  uint32_t next = reader->next;
  // No step starts at or past `bound`: then its stores stay below the limit.
  const uint32_t roomy = limit >= kWindowReach ? limit - kWindowReach + 1 : 0;
  const uint32_t bound = stop < roomy ? stop : roomy;
  while (produced < bound && end - next > kWindowSize) {
    uint64_t window = LoadWindow(buffer + next);
    StoreWindow(out + produced, window);
    uint64_t counts = CountBytesOf(window);
    if (counts == 0) {
      next += kWindowSize;
      produced += kWindowSize;
      continue;
    }
    uint32_t literals = FirstNonzeroByte(counts);
    uint8_t count = buffer[next + literals] & pcx::kCountMask;
    uint8_t value = buffer[next + literals + 1];
    next += literals + 2;
    produced += literals;
    memset(out + produced, value, kShortFill);
    if (count > kShortFill) memset(out + produced + kShortFill, value, kLongFill - kShortFill);
    produced += count;
  }
  reader->next = next;
  return produced;
}

#if PCX_VECTOR_LOOP

constexpr uint64_t kEvenBits = 0x5555555555555555u;
constexpr uint64_t kLastBit = uint64_t{1} << (kBlockSize - 1);

// The count bytes of a block that starts at a unit, from the mask of its bytes
// with both top bits set. Each maximal run of such bytes starts at a unit, since
// the byte before it ends one (a literal or a value); in the run, the first,
// third, fifth... bytes are count bytes and the others their values. Adding a
// run's lowest bit carries through the whole run, so adding the starts at even
// offsets clears exactly the runs that start at an even offset.
inline uint64_t CountBytesOfBlock(uint64_t marked) {
  uint64_t starts = marked & ~(marked << 1);
  uint64_t fromOdd = (marked + (starts & kEvenBits)) & marked;
  uint64_t fromEven = marked ^ fromOdd;
  return (fromEven & kEvenBits) | (fromOdd & ~kEvenBits);
}

// Bit k set where byte k of the block equals `value`, or where it is above
// `value` with both taken as signed: among the bytes with both top bits set,
// above 0xC0 | n are those of a count above n. kMarked sets bit k where both top
// bits of byte k are set.
enum class Match { kEqual, kAbove, kMarked };

template <Match kMatch>
__attribute__((target("sse2"))) inline uint64_t BytesOfBlock(const uint8_t* block, uint8_t value = 0) {
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(value));
  uint64_t found = 0;
#pragma GCC unroll 4
  for (uint32_t i = 0; i < kBlockSize; i += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
    // For kMarked, bit 6 moved up to bit 7, and with it: bit 7 set where both top bits are.
    __m128i lanes = kMatch == Match::kEqual   ? _mm_cmpeq_epi8(bytes, wanted)
                    : kMatch == Match::kAbove ? _mm_cmpgt_epi8(bytes, wanted)
                                              : _mm_and_si128(bytes, _mm_add_epi8(bytes, bytes));
    found |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(lanes))} << i;
  }
  return found;
}

// The count bytes are walked a machine word of the mask at a time: on a 32-bit
// target, each step through a 64-bit mask would take several instructions.
typedef uintptr_t MaskWord;
constexpr size_t kWordBits = 8 * sizeof(MaskWord);

inline size_t LowestBit(MaskWord bits) {
  const unsigned offset = sizeof bits == sizeof(unsigned long long) ? static_cast<unsigned>(__builtin_ctzll(bits))
                                                                    : static_cast<unsigned>(__builtin_ctz(bits));
  return offset;
}

inline void Copy16(uint8_t* to, const uint8_t* from) { memcpy(to, from, 16); }

// Vectors of the compiler's own, so that one loop serves every target: built for
// AVX2, a 32-byte fill is one store; for SSE2, two 16-byte ones.
typedef uint8_t Lanes16 __attribute__((vector_size(16)));
typedef uint8_t Lanes32 __attribute__((vector_size(32)));

// Fills kWidth bytes (16 or a multiple of 32) with the byte at `value`, which has
// 15 readable bytes after it: a 16-byte load and a shuffle spread it.
template <uint32_t kWidth>
inline void Fill(uint8_t* to, const uint8_t* value) {
  Lanes16 loaded;
  memcpy(&loaded, value, sizeof loaded);
  const Lanes16 lanes = __builtin_shufflevector(loaded, loaded, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  if (kWidth == 16) {
    memcpy(to, &lanes, sizeof lanes);
  } else {
    const Lanes32 wide = Lanes32{} + lanes[0];
    for (uint32_t i = 0; i < kWidth; i += sizeof wide) memcpy(to + i, &wide, sizeof wide);
  }
}

// How far into a block a walk got: where its output ends, and the bytes it took.
struct Walked {
  uint8_t* to;
  size_t taken;
};

// The units of one block, walked from count byte to count byte. A unit at offset
// j of the block starts its output at base + j - 64: base starts 64 bytes past
// the output of the block, and each run moves it by its count less 2, the bytes
// it takes in the block. A block has at most 32 runs, so base never comes before
// the output. Literals go in 16-byte copies, and each run in kFill bytes, which
// no count of the block exceeds; each unit writes over the excess of the one
// before. Only with kLongStretches may more than 16 literals come before a count
// byte. With kBounded the walk stops at the first unit whose stores would reach
// `limit`; a unit's stores end at its fill, or for the literals after the last
// run at most 15 bytes past them.
template <bool kLongStretches, uint32_t kFill, bool kBounded>
__attribute__((target("sse2"), always_inline)) inline Walked WalkBlockUnits(const uint8_t* block, uint64_t counts,
                                                                            size_t length, uint8_t* to,
                                                                            const uint8_t* limit) {
  static_assert(kFill >= 16 && kFill <= kStoreReach, "fills cover the literal copies and stay within reach");
  uint8_t* base = to + kBlockSize;
  size_t at = 0;  // the offset of the next unit
  for (size_t word = 0; word < kBlockSize; word += kWordBits) {
    for (MaskWord bits = static_cast<MaskWord>(counts >> word); bits != 0; bits &= bits - 1) {
      size_t countAt = word + LowestBit(bits);
      if (kBounded && base + countAt - kBlockSize + kFill > limit) return Walked{base + at - kBlockSize, at};
      Copy16(base + at - kBlockSize, block + at);
      if (kLongStretches) {
        for (size_t i = at + 16; i < countAt; i += 16) Copy16(base + i - kBlockSize, block + i);
      }
      size_t countByte = block[countAt];
      Fill<kFill>(base + countAt - kBlockSize, block + countAt + 1);
      base += static_cast<ptrdiff_t>(countByte) - (pcx::kCountFlag | 2);
      at = countAt + 2;
    }
  }
  if (kBounded && base + length - kBlockSize + 15 > limit) return Walked{base + at - kBlockSize, at};
  for (size_t i = at; i < length; i += 16) Copy16(base + i - kBlockSize, block + i);
  return Walked{base + length - kBlockSize, length};
}

// Whether more than 16 bytes in a row of the block are neither count nor value
// bytes: the walk of such a block copies literals in a loop, which most blocks
// can do without.
inline bool HasLongStretch(uint64_t counts) {
  uint64_t literals = ~(counts | counts << 1);
  uint64_t runs = literals & literals >> 1;  // bit k: 2 literals from offset k on
  runs &= runs >> 2;
  runs &= runs >> 4;
  runs &= runs >> 8;  // 16 from offset k on
  return (runs & literals >> 16) != 0;
}

// The most a block whose counts are at most kFill stores from where its output
// starts: 64 bytes and kFill - 2 more for each of up to 32 runs, and a fill of
// kFill past the last run's start.
template <uint32_t kFill>
constexpr size_t kMostStoresOf = kBlockSize + kBlockSize / 2 * (kFill - 2) + kFill;

// A walk of a block whose counts are at most kFill: near the limit, bounded by it
// where the block might store that far.
template <bool kLongStretches, uint32_t kFill, bool kNearLimit>
__attribute__((target("sse2"), always_inline)) inline Walked WalkWithin(const uint8_t* block, uint64_t counts,
                                                                        size_t length, uint8_t* to,
                                                                        const uint8_t* limit) {
  if (!kNearLimit || static_cast<size_t>(limit - to) >= kMostStoresOf<kFill>) {
    return WalkBlockUnits<kLongStretches, kFill, false>(block, counts, length, to, limit);
  }
  return WalkBlockUnits<kLongStretches, kFill, true>(block, counts, length, to, limit);
}

// Each run of a block is filled with 16, 32 or 64 bytes, as its longest count
// needs: the choice is made per block, never per unit, since a branch on each
// count is what pictures of runs of every length mispredict. Most blocks of a
// noisy picture need 16 bytes, most of a smooth one 32 or 64.
template <bool kLongStretches, bool kNearLimit>
__attribute__((target("sse2"), always_inline)) inline Walked WalkFilling(const uint8_t* block, uint64_t counts,
                                                                         size_t length, uint8_t* to,
                                                                         const uint8_t* limit) {
  if ((BytesOfBlock<Match::kAbove>(block, pcx::kCountFlag | 16) & counts) == 0) {
    return WalkWithin<kLongStretches, 16, kNearLimit>(block, counts, length, to, limit);
  }
  if ((BytesOfBlock<Match::kAbove>(block, pcx::kCountFlag | 32) & counts) == 0) {
    return WalkWithin<kLongStretches, 32, kNearLimit>(block, counts, length, to, limit);
  }
  return WalkWithin<kLongStretches, 64, kNearLimit>(block, counts, length, to, limit);
}

template <bool kNearLimit>
__attribute__((target("sse2"), always_inline)) inline Walked DecodeBlockUnits(const uint8_t* block, uint64_t counts,
                                                                              size_t length, uint8_t* to,
                                                                              const uint8_t* limit) {
  return HasLongStretch(counts) ? WalkFilling<true, kNearLimit>(block, counts, length, to, limit)
                                : WalkFilling<false, kNearLimit>(block, counts, length, to, limit);
}

// Whatever a block holds, it stores no further than this from where its output starts.
constexpr size_t kMostBlockStores = kMostStoresOf<kStoreReach>;

// The vector loops take a block of 64 bytes at a time, from the start of a unit.
// The count bytes of a block come from its mask; the bytes between one unit and
// the next count byte are literals. A count byte at offset 63 is left for the
// next block, which starts there; so a block needs 64 bytes, and its copies read
// up to 15 bytes further. Where a loop is in the read buffer and in the output:
struct Blocks {
  const uint8_t* next;   // the next block
  const uint8_t* data;   // the end of the buffer's data
  uint8_t* to;           // where the next block's output goes
  uint8_t* end;          // `stop` in the output
  const uint8_t* limit;  // `limit` in the output
};

inline Blocks StartBlocks(const BufferedReader* reader, uint8_t* out, uint32_t produced, uint32_t stop,
                          uint32_t limit) {
  return Blocks{reader->buffer + reader->next, reader->buffer + reader->end, out + produced, out + stop, out + limit};
}

inline bool HasBlock(const Blocks& blocks) {
  return blocks.to < blocks.end && static_cast<size_t>(blocks.data - blocks.next) >= kBlockSize;
}

inline uint32_t FinishBlocks(const Blocks& blocks, BufferedReader* reader, const uint8_t* out) {
  reader->next = static_cast<uint32_t>(blocks.next - reader->buffer);
  return static_cast<uint32_t>(blocks.to - out);
}

// The count bytes of the block, bit 63 included, and the length of the block.
__attribute__((target("sse2"))) inline uint64_t CountBytesAt(const uint8_t* block, size_t* length) {
  uint64_t counts = CountBytesOfBlock(BytesOfBlock<Match::kMarked>(block));
  *length = kBlockSize - static_cast<size_t>(counts >> (kBlockSize - 1));
  return counts;
}

// Blocks whose every count byte is 0xC1 (in a noisy picture, each pixel of 0xC0
// and above) are the count bytes taken out: 8 bytes at a time, a byte shuffle
// keeps those that are not count bytes, chosen by a table from the mask of the
// 8. Bit 7 of an entry's index byte makes pshufb give 0 there. Such a block
// stores at most 64 bytes.
struct Compactions {
  uint8_t keep[256][8];  // the kept offsets of the 8 bytes, lowest first
  uint8_t kept[256];     // how many there are
};

constexpr Compactions MakeCompactions() {
  Compactions c{};
  for (uint32_t removed = 0; removed < 256; ++removed) {
    uint8_t kept = 0;
    for (uint8_t i = 0; i < 8; ++i) c.keep[removed][i] = 0x80;
    for (uint8_t i = 0; i < 8; ++i) {
      if (!(removed >> i & 1)) c.keep[removed][kept++] = i;
    }
    c.kept[removed] = kept;
  }
  return c;
}
constexpr Compactions kCompactions = MakeCompactions();

// The block's bytes less those marked in `removed`, from `to` on; returns where they end.
__attribute__((target("ssse3"))) inline uint8_t* CompactBlock(const uint8_t* block, uint64_t removed, uint8_t* to) {
#pragma GCC unroll 8
  for (uint32_t i = 0; i < kBlockSize; i += 8) {
    uint32_t group = static_cast<uint8_t>(removed >> i);
    __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + i));
    __m128i keep = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompactions.keep[group]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(bytes, keep));
    to += kCompactions.kept[group];
  }
  return to;
}

// One block, walked or with SSSE3 and later (kCompacts) compacted; a count byte
// at offset 63 is taken out with the others and left for the next block. Near
// the limit a compaction needs room for 64 bytes, and a walk that stops short of
// the limit ends the call; returns false then.
template <bool kCompacts, bool kNearLimit>
__attribute__((target("sse2"), always_inline)) inline bool DecodeBlock(Blocks* blocks) {
  size_t length;
  uint64_t counts = CountBytesAt(blocks->next, &length);
  if constexpr (kCompacts) {
    uint64_t singles = BytesOfBlock<Match::kEqual>(blocks->next, pcx::kCountFlag | 1);
    if ((counts & ~singles & ~kLastBit) == 0 &&
        (!kNearLimit || static_cast<size_t>(blocks->limit - blocks->to) >= kBlockSize)) {
      blocks->to = CompactBlock(blocks->next, counts, blocks->to);
      blocks->next += length;
      return true;
    }
  }
  Walked walked = DecodeBlockUnits<kNearLimit>(blocks->next, counts & ~kLastBit, length, blocks->to, blocks->limit);
  blocks->to = walked.to;
  blocks->next += walked.taken;
  return walked.taken == length;
}

// The one vector loop, built for each target by the functions below: the blocks
// that start far enough from the limit that nothing they hold could reach it,
// then those nearer to it, each bounded by the limit.
template <bool kCompacts>
__attribute__((target("sse2"), always_inline)) inline uint32_t DecodeBlocksWith(BufferedReader* reader, uint8_t* out,
                                                                                uint32_t produced, uint32_t stop,
                                                                                uint32_t limit) {
  Blocks blocks = StartBlocks(reader, out, produced, stop, limit);
  uint8_t* const stopAt = blocks.end;
  blocks.end = limit - stop >= kMostBlockStores ? stopAt
               : limit > kMostBlockStores       ? out + (limit - kMostBlockStores)
                                                : out;
  while (HasBlock(blocks)) DecodeBlock<kCompacts, false>(&blocks);
  blocks.end = stopAt;
  while (HasBlock(blocks) && DecodeBlock<kCompacts, true>(&blocks)) {
  }
  return FinishBlocks(blocks, reader, out);
}

__attribute__((target("sse2"))) uint32_t DecodeBlocksSse2(BufferedReader* reader, uint8_t* out, uint32_t produced,
                                                          uint32_t stop, uint32_t limit) {
  return DecodeBlocksWith<false>(reader, out, produced, stop, limit);
}

__attribute__((target("ssse3"))) uint32_t DecodeBlocksSsse3(BufferedReader* reader, uint8_t* out, uint32_t produced,
                                                            uint32_t stop, uint32_t limit) {
  return DecodeBlocksWith<true>(reader, out, produced, stop, limit);
}

__attribute__((target("avx2,bmi"))) uint32_t DecodeBlocksAvx2(BufferedReader* reader, uint8_t* out, uint32_t produced,
                                                              uint32_t stop, uint32_t limit) {
  return DecodeBlocksWith<true>(reader, out, produced, stop, limit);
}

#endif

}  // namespace

uint32_t DecodeBufferedUnits(CpuFeatures cpu, BufferedReader* reader, uint8_t* out, uint32_t produced, uint32_t stop,
                             uint32_t limit) {
#if PCX_VECTOR_LOOP
  if (cpu.avx2) return DecodeBlocksAvx2(reader, out, produced, stop, limit);
  if (cpu.ssse3) return DecodeBlocksSsse3(reader, out, produced, stop, limit);
  if (cpu.sse2) return DecodeBlocksSse2(reader, out, produced, stop, limit);
#else
  (void)cpu;
#endif
  return DecodeWindows(reader, out, produced, stop, limit);
}
