#include "row_encoder.h"

#include <string.h>
#include <tmmintrin.h>

#include "byte_window.h"
#include "pcx_layout.h"

// A scan line is coded as greedy runs: from each position, the equal bytes that
// follow, at most 63, make one unit. That is the same sequence of units as
// counting byte by byte and cutting each run at its 63rd byte.

namespace {

// Stores one unit at `out` and returns its size: the count byte and then the value,
// or for a single-byte unit the value in the count byte's place.
inline uint32_t StoreUnit(uint8_t* out, uint8_t value, uint32_t count) {
  const uint32_t size = 1 + ((count > 1) | pcx::IsCountByte(value));
  out[0] = static_cast<uint8_t>(pcx::kCountFlag | count);
  out[size - 1] = value;
  return size;
}

// The plain loop looks at eight pixels of the line at a time. Its units go straight
// into the writer's buffer while the buffer has more room than a step fills: then
// no step can make it full, so no write happens within a step. Near a full buffer
// and at the end of the line, units go through WriteUnit. Either way the writes and
// the bytes are those of writing the units byte by byte.

// The most one step of the plain loop puts into the buffer: eight two-byte units,
// for eight lone pixels or for a run of up to eight units of 63.
constexpr uint32_t kWindowStepBytes = 2 * kWindowSize;
constexpr uint32_t kLongestWindowRun = kWindowSize * pcx::kLongestRun;

// The length of the run at `pixels`: the bytes equal to the first, at most `limit`
// (1 or more).
inline __attribute__((always_inline)) uint32_t WindowRunLength(const uint8_t* pixels, uint32_t limit) {
  const uint64_t same = kEveryByte * pixels[0];
  uint32_t length = 1;
  for (; length + kWindowSize <= limit; length += kWindowSize) {
    uint64_t differences = LoadWindow(pixels + length) ^ same;
    if (differences != 0) return length + FirstNonzeroByte(differences);
  }
  if (limit < kWindowSize) {
    while (length < limit && pixels[length] == pixels[0]) ++length;
    return length;
  }
  // The last window ends at the limit and may look again at pixels known equal.
  uint64_t differences = LoadWindow(pixels + limit - kWindowSize) ^ same;
  return differences != 0 ? limit - kWindowSize + FirstNonzeroByte(differences) : limit;
}

// Codes the line from *next on straight into the writer's buffer while the buffer
// has room for a step and the line has a window and one pixel more left. Advances
// *next and returns the bytes stored.
uint32_t EncodeWindowsIntoBuffer(const uint8_t** next, const uint8_t* end, BufferedWriter* file) {
  uint8_t* buffer = file->buffer;
  const uint32_t capacity = file->capacity;
  const uint32_t start = file->used;
  uint32_t used = start;
  const uint8_t* p = *next;
  while (static_cast<uint32_t>(end - p) > kWindowSize && capacity - used > kWindowStepBytes) {
    // Byte k is 0 where pixel k equals the one after it.
    uint64_t changes = LoadWindow(p) ^ LoadWindow(p + 1);
    if (!HasZeroByte(changes)) {
      // Eight pixels, each unlike the next: eight one-pixel units.
      uint8_t* out = buffer + used;
      for (uint32_t k = 0; k < kWindowSize; ++k) out += StoreUnit(out, p[k], 1);
      used = static_cast<uint32_t>(out - buffer);
      p += kWindowSize;
      continue;
    }
    // The run ends at the first change; with none in the window it goes on past
    // it, and is coded as units of 63 and one for the rest.
    uint32_t count;
    if (changes != 0) {
      count = FirstNonzeroByte(changes) + 1;
    } else {
      const uint32_t left = static_cast<uint32_t>(end - p);
      count = WindowRunLength(p, left < kLongestWindowRun ? left : kLongestWindowRun);
      for (; count > pcx::kLongestRun; count -= pcx::kLongestRun, p += pcx::kLongestRun) {
        used += StoreUnit(buffer + used, *p, pcx::kLongestRun);
      }
    }
    used += StoreUnit(buffer + used, *p, count);
    p += count;
  }
  file->used = used;
  *next = p;
  return used - start;
}

uint32_t EncodeRowPlain(const uint8_t* p, const uint8_t* end, BufferedWriter* file) {
  uint32_t total = 0;
  while (p < end) {
    // A writer that refused a write refuses every unit after it: WriteUnit tells.
    if (!file->refused) total += EncodeWindowsIntoBuffer(&p, end, file);
    if (p == end) break;
    const uint32_t left = static_cast<uint32_t>(end - p);
    const uint8_t count = static_cast<uint8_t>(WindowRunLength(p, left < pcx::kLongestRun ? left : pcx::kLongestRun));
    int32_t written = WriteUnit(*p, count, file);
    if (written == 0) return 0;
    total += static_cast<uint32_t>(written);
    p += count;
  }
  return total;
}

// The vector loop codes a line in steps, each of which codes every unit that
// starts in its first 16 pixels. Mostly the runs of those units end within the 16
// pixels after them; the step then codes its 16 pixels, and the next one goes on
// from there, inside the last unit. Else the last unit ends within the 16 pixels
// after those, and the step ends with it; or pixels 15 to 47 are one run, and the
// step codes it too, as up to 16 units of 63. A step reads 48 pixels. Where a
// step ends is known early in the usual case, so that steps overlap.
constexpr uint32_t kBlock = 16;
constexpr uint32_t kStepPixels = 3 * kBlock;
// The most one step stores: 16 two-byte units, or up to 15 before a long run (30
// bytes) and the run's 16 units of 63 (32 bytes) and one for the rest.
constexpr uint32_t kStepBytes = 4 * kBlock;

// For each mask of 8 bits: the offsets of its set bits in order and how many there
// are, and for 8 lone pixels whose set bits mark the values needing a count byte,
// where each byte of their units comes from (8 for that count byte).
struct ShuffleTables {
  uint8_t kept[256][8];
  uint8_t keptCount[256];
  uint8_t escaped[256][16];
};

constexpr ShuffleTables MakeShuffleTables() {
  ShuffleTables tables{};
  for (uint32_t mask = 0; mask < 256; ++mask) {
    uint8_t kept = 0, escaped = 0;
    for (uint8_t bit = 0; bit < 8; ++bit) {
      if ((mask >> bit) & 1) {
        tables.kept[mask][kept++] = bit;
        tables.escaped[mask][escaped++] = 8;
      }
      tables.escaped[mask][escaped++] = bit;
    }
    tables.keptCount[mask] = kept;
  }
  return tables;
}

constexpr ShuffleTables kShuffles = MakeShuffleTables();

// The vector loop is built twice, from the same code: for SSSE3, and for AVX2
// with BMI1, where the same 16-byte instructions take three operands.
#define VECTOR_LOOP __attribute__((target("ssse3"), always_inline))

VECTOR_LOOP inline __m128i Load(const uint8_t* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

VECTOR_LOOP inline __m128i EveryLane(uint8_t value) { return _mm_set1_epi8(static_cast<char>(value)); }

VECTOR_LOOP inline uint32_t LaneMask(__m128i lanes) { return static_cast<uint32_t>(_mm_movemask_epi8(lanes)); }

// Stores the bytes of lanes 0 to 7 whose bits are set in `keep` (8 bits), in order,
// and returns how many. Writes 8 bytes at `out` whatever their number.
VECTOR_LOOP inline uint32_t StoreKept(__m128i bytes, uint32_t keep, uint8_t* out) {
  const __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kShuffles.kept[keep]));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, order));
  return kShuffles.keptCount[keep];
}

// Stores 8 lone pixels, lanes 0 to 7 of `pixels`, as units: a count byte from lane 8
// (0xC1 there) before each whose bit is set in `escaped`. Writes 16 bytes at `out`
// and returns how many belong to the units.
VECTOR_LOOP inline uint32_t StoreLonePixels(__m128i pixels, uint32_t escaped, uint8_t* out) {
  const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShuffles.escaped[escaped]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(pixels, order));
  return 8 + kShuffles.keptCount[escaped];
}

// Stores units: lane k of `count` and `pixels` hold the count byte and the value of
// a unit starting at pixel k, and `counted` and `starts` tell whether each goes
// out, if bits 2k and 2k + 1 of `slots` let them. Writes at most kStepBytes at
// `out` and returns the bytes stored.
VECTOR_LOOP inline uint32_t StoreUnits(__m128i count, __m128i pixels, __m128i counted, __m128i starts, uint32_t slots,
                                       uint8_t* out) {
  const __m128i first = _mm_unpacklo_epi8(count, pixels), second = _mm_unpackhi_epi8(count, pixels);
  const uint32_t keep =
      (LaneMask(_mm_unpacklo_epi8(counted, starts)) | LaneMask(_mm_unpackhi_epi8(counted, starts)) << 16) & slots;
  uint8_t* end = out;
  end += StoreKept(first, keep & 0xFF, end);
  end += StoreKept(_mm_srli_si128(first, 8), (keep >> 8) & 0xFF, end);
  end += StoreKept(second, (keep >> 16) & 0xFF, end);
  end += StoreKept(_mm_srli_si128(second, 8), keep >> 24, end);
  return static_cast<uint32_t>(end - out);
}

// The slots of the first `pixels` pixels of a window, for StoreUnits.
inline uint32_t SlotsOf(uint32_t pixels) { return static_cast<uint32_t>((uint64_t{1} << (2 * pixels)) - 1); }

// Lanes of the values that would be read as count bytes: a lone pixel of such a
// value needs a count byte before it.
VECTOR_LOOP inline __m128i CountLike(__m128i pixels) {
  return _mm_cmpeq_epi8(_mm_max_epu8(pixels, EveryLane(pcx::kCountFlag)), pixels);
}

// The most pixels of one run that a step codes: 16 units of 63.
constexpr uint32_t kLongestStepRun = kBlock * pcx::kLongestRun;

// The length of the run at `q` whose first `known` pixels (16 or more) are equal
// (`run` holds 16 of them), up to `limit` (`known` or more).
VECTOR_LOOP inline uint32_t RunLength(const uint8_t* q, __m128i run, uint32_t known, uint32_t limit) {
  uint32_t length = known;
  // 32 pixels at a time, and then 16.
  for (; length + 2 * kBlock < limit; length += 2 * kBlock) {
    const __m128i equal =
        _mm_and_si128(_mm_cmpeq_epi8(Load(q + length), run), _mm_cmpeq_epi8(Load(q + length + kBlock), run));
    if (LaneMask(equal) != 0xFFFF) break;
  }
  for (; length + kBlock < limit; length += kBlock) {
    const uint32_t differences = ~LaneMask(_mm_cmpeq_epi8(Load(q + length), run)) & 0xFFFF;
    if (differences != 0) return length + static_cast<uint32_t>(__builtin_ctz(differences));
  }
  // The last window ends at the limit and may look again at pixels known equal.
  const uint32_t differences = ~LaneMask(_mm_cmpeq_epi8(Load(q + limit - kBlock), run)) & 0xFFFF;
  return differences != 0 ? limit - kBlock + static_cast<uint32_t>(__builtin_ctz(differences)) : limit;
}

// Stores the run at `q`, whose first `known` pixels are equal (`run` holds 16 of
// them), as units of 63 and one for the rest, up to kLongestStepRun pixels and at
// most the `left` pixels of the line (`known` or more). Writes at most 2 * kBlock
// + 2 bytes at `out`, returns the bytes stored and sets *coded to the pixels
// coded.
VECTOR_LOOP inline uint32_t StoreLongRun(const uint8_t* q, __m128i run, uint32_t known, size_t left, size_t* coded,
                                         uint8_t* out) {
  const uint32_t length =
      RunLength(q, run, known, left < kLongestStepRun ? static_cast<uint32_t>(left) : kLongestStepRun);
  // Eight units of 63 in each store, then the unit for the rest after the last one needed.
  const __m128i units = _mm_unpacklo_epi8(EveryLane(pcx::kCountFlag | pcx::kLongestRun), run);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), units);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kBlock), units);
  const uint32_t size = 2 * (length / pcx::kLongestRun);
  const uint32_t rest = length % pcx::kLongestRun;
  *coded = length;
  return rest == 0 ? size : size + StoreUnit(out + size, q[0], rest);
}

// Each start's count byte, 0xC0 | the length of its run, which ends before the
// first start after it. Lane k of `next` finds that start as its complement: the
// largest of ~(j + 1) over the pixels j >= k whose runs end at j, a maximum over
// suffixes of 1, 2, 4, 8 and 16 lanes (the shifts bring in zeros, which never
// win), or else the complement of `after`, the first start after the 16 pixels,
// which every start within them beats.
VECTOR_LOOP inline __m128i CountBytes(__m128i same, uint32_t after) {
  const __m128i lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m128i next = _mm_max_epu8(_mm_andnot_si128(same, _mm_sub_epi8(EveryLane(0xFE), lane)),
                              EveryLane(static_cast<uint8_t>(~after)));
  next = _mm_max_epu8(next, _mm_srli_si128(next, 1));
  next = _mm_max_epu8(next, _mm_srli_si128(next, 2));
  next = _mm_max_epu8(next, _mm_srli_si128(next, 4));
  next = _mm_max_epu8(next, _mm_srli_si128(next, 8));
  // 0xC0 | (next start - k) is 0xBF - k - ~(next start).
  return _mm_sub_epi8(_mm_sub_epi8(EveryLane(0xBF), lane), next);
}

// Bit k: a unit starts at pixel `from` + k of the 16 from `from` on.
VECTOR_LOOP inline uint32_t StartsFrom(const uint8_t* q, uint32_t from) {
  return ~LaneMask(_mm_cmpeq_epi8(Load(q + from - 1), Load(q + from))) & 0xFFFF;
}

// One step at `q`, where kStepPixels bytes can be read and the line has `left`
// pixels. Lane 15 of `*previous` is set when the pixel before q equals q[0] and
// its unit goes on; the step sets it for the pixel where it stops. Stores at most
// kStepBytes at `out`, returns their number and sets *coded to the pixels coded.
VECTOR_LOOP inline uint32_t CodeStep(const uint8_t* q, size_t left, __m128i* previous, size_t* coded, uint8_t* out) {
  const __m128i pixels = Load(q);
  // Lane k of `same`: pixel k equals the pixel after it; of `sameBefore`: the one
  // before it. A unit starts at every pixel whose run does not go on from before.
  const __m128i same = _mm_cmpeq_epi8(pixels, Load(q + 1));
  const __m128i sameBefore = _mm_or_si128(_mm_slli_si128(same, 1), _mm_srli_si128(*previous, 15));
  const uint32_t sameMask = LaneMask(same);
  // Pixels 0 to 16 equal: then no unit goes on from before, and the step's 48
  // pixels may be one run, the usual step of a flat picture.
  if (sameMask == 0xFFFF && (StartsFrom(q, kBlock) | StartsFrom(q, 2 * kBlock)) == 0) {
    *previous = _mm_setzero_si128();
    return StoreLongRun(q, pixels, kStepPixels, left, coded, out);
  }
  const uint32_t lanes = left < kBlock ? static_cast<uint32_t>(left) : kBlock;
  if (lanes == kBlock && LaneMask(_mm_or_si128(same, sameBefore)) == 0) {
    // Sixteen lone pixels, the usual step of a noisy picture: the values as they
    // are, with a count byte before those that need one.
    *previous = same;
    *coded = kBlock;
    const uint32_t escaped = LaneMask(CountLike(pixels));
    const __m128i countByte = EveryLane(pcx::kCountFlag | 1);
    const uint32_t size = StoreLonePixels(_mm_unpacklo_epi64(pixels, countByte), escaped & 0xFF, out);
    return size + StoreLonePixels(_mm_unpackhi_epi64(pixels, countByte), escaped >> 8, out + size);
  }
  const __m128i starts = _mm_andnot_si128(sameBefore, EveryLane(0xFF));
  // A start needs its count byte when its run is longer than one pixel, or when
  // its value would be read as a count byte.
  const __m128i counted = _mm_and_si128(starts, _mm_or_si128(same, CountLike(pixels)));
  const uint32_t startsNear = StartsFrom(q, kBlock);
  if (startsNear != 0) {
    // The usual step of other pictures: its units end within the next 16 pixels.
    *previous = same;
    *coded = lanes;
    const __m128i count = CountBytes(same, kBlock + static_cast<uint32_t>(__builtin_ctz(startsNear)));
    return StoreUnits(count, pixels, counted, starts, lanes == kBlock ? ~0u : SlotsOf(lanes), out);
  }
  // Pixels 15 to 31 are one run, from the last start of the 16 on. The next step
  // starts where this one's last unit ends.
  *previous = _mm_setzero_si128();
  const uint32_t runAt = 31 - static_cast<uint32_t>(__builtin_clz(LaneMask(starts)));
  const uint32_t startsFar = StartsFrom(q, 2 * kBlock);
  const uint32_t after = 2 * kBlock + static_cast<uint32_t>(__builtin_ctz(startsFar | 1u << kBlock));
  const __m128i count = CountBytes(same, after);
  if (startsFar != 0) {
    // The run ends within pixels 32 to 47: the units, with that run the last.
    *coded = after;
    return StoreUnits(count, pixels, counted, starts, ~0u, out);
  }
  // Pixels 15 to 47 are one run: the units before it, and then the run.
  const uint32_t size = StoreUnits(count, pixels, counted, starts, SlotsOf(runAt), out);
  const __m128i run = _mm_shuffle_epi8(pixels, EveryLane(static_cast<uint8_t>(runAt)));
  size_t runCoded;
  const uint32_t runSize = StoreLongRun(q + runAt, run, kStepPixels - runAt, left - runAt, &runCoded, out + size);
  *coded = runAt + runCoded;
  return size + runSize;
}

// Units go straight into the writer's buffer while it has more room than a step
// stores: then no step fills it, so no write happens within a step. Near a full
// buffer a step goes to a stage and from there byte by byte through WriteByte. The
// writes are therefore exactly those of writing the units byte by byte.
VECTOR_LOOP inline uint32_t EncodeRowVector(const uint8_t* p, const uint8_t* end, BufferedWriter* file) {
  uint8_t* const buffer = file->buffer;
  const uint32_t capacity = file->capacity;
  uint32_t used = file->used;
  uint32_t total = 0;
  uint8_t stage[kStepBytes];
  __m128i previous = _mm_setzero_si128();
  // The line's last pixels, copied once so that no load reaches past the line, and
  // after them pixels that each differ from the one before: the last run ends with
  // the line, and no run goes on past it.
  uint8_t tail[2 * kStepPixels];
  bool inTail = false;
  while (p < end) {
    const size_t left = static_cast<size_t>(end - p);
    if (left < kStepPixels && !inTail) {
      memcpy(tail, p, left);
      const uint8_t last = tail[left - 1];
      for (size_t k = 0; k < kStepPixels; ++k) tail[left + k] = last ^ static_cast<uint8_t>(~k & 1);
      p = tail;
      end = tail + left;
      inTail = true;
    }
    const bool direct = capacity - used > kStepBytes;
    uint8_t* out = direct ? buffer + used : stage;
    size_t coded;
    const uint32_t size = CodeStep(p, left, &previous, &coded, out);
    p += coded;
    total += size;
    if (direct) {
      used += size;
      continue;
    }
    file->used = used;
    for (uint32_t i = 0; i < size; ++i) {
      if (!WriteByte(file, stage[i])) return 0;
    }
    used = file->used;
  }
  file->used = used;
  return total;
}

__attribute__((target("ssse3"))) uint32_t EncodeRowSsse3(const uint8_t* p, const uint8_t* end, BufferedWriter* file) {
  return EncodeRowVector(p, end, file);
}

__attribute__((target("avx2,bmi"))) uint32_t EncodeRowAvx2(const uint8_t* p, const uint8_t* end, BufferedWriter* file) {
  return EncodeRowVector(p, end, file);
}

// The line size of the caches of every processor the vector loops run on.
constexpr uintptr_t kCacheLine = 64;

// Written as the instruction: GCC drops __builtin_prefetch where it is inlined into
// code for a processor without SSE (the 32-bit build's base processor), even from a
// function built for SSE.
void PrefetchLines(const uint8_t* from, const uint8_t* end) {
  for (uintptr_t line = reinterpret_cast<uintptr_t>(from) & ~(kCacheLine - 1); line < reinterpret_cast<uintptr_t>(end);
       line += kCacheLine) {
    __asm__ volatile("prefetcht0 (%0)" : : "r"(line));
  }
}

}  // namespace

UnitLoop ChooseUnitLoop(const CpuFeatures& features) {
  return features.avx2 ? UnitLoop::kVectorAvx2 : features.ssse3 ? UnitLoop::kVector : UnitLoop::kPlain;
}

void PrefetchBytes(const uint8_t* from, const uint8_t* end, UnitLoop loop) {
  if (loop != UnitLoop::kPlain) PrefetchLines(from, end);
}

int32_t WriteUnit(uint8_t value, uint8_t count, BufferedWriter* file) {
  if (count == 0) return 0;
  // A lone pixel below 0xC0 is its own unit; any other needs a count byte, since a
  // byte with both top bits set would be read as one.
  if (count == 1 && !pcx::IsCountByte(value)) return WriteByte(file, value) ? 1 : 0;
  if (!WriteByte(file, static_cast<uint8_t>(pcx::kCountFlag | count))) return 0;
  return WriteByte(file, value) ? 2 : 0;
}

int32_t EncodeRow(const uint8_t* row, int32_t length, UnitLoop loop, BufferedWriter* file) {
  // A writer that refused a write refuses every unit after it.
  if (length < 1 || file->refused) return 0;
  const uint8_t* end = row + length;
  // At most 2 x (2^31 - 1) bytes, so never 0 for a line that was written.
  uint32_t total = loop == UnitLoop::kVectorAvx2 ? EncodeRowAvx2(row, end, file)
                   : loop == UnitLoop::kVector   ? EncodeRowSsse3(row, end, file)
                                                 : EncodeRowPlain(row, end, file);
  return static_cast<int32_t>(total);
}
