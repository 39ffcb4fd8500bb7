#include "pictures/png_writer.h"

#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace {

constexpr uint32_t kLargestPngSide = 0x7FFFFFFF;  // PNG's limit on width and height
constexpr uint32_t kPaletteBytes = 3 * 256;
constexpr uint8_t kBitDepth = 8;
constexpr uint8_t kColourTypePalette = 3;
// Palette rows compress best unfiltered: their indices are no quantities whose
// differences would be small. On the bench pictures sub, up, average, Paeth and
// a choice per row by the least sum of differences make a photo 8 to 74 % larger;
// only large areas of one colour shrink, and those files are small anyway.
constexpr uint8_t kFilterNone = 0;

// zlib's level 6 and its largest window; the header 78 9C says so (deflate with a
// 32 KiB window, the default level, the header's check bits). The largest hash
// table (memory level 9, 384 KiB a thread in all) makes files 0.1 to 0.3 % smaller
// than the default 8 at the same speed.
constexpr int kLevel = 6;
constexpr int kWindowBits = 15;
constexpr int kMemoryLevel = 9;
constexpr size_t kWindowBytes = size_t{1} << kWindowBits;
constexpr uint8_t kZlibHeader[] = {0x78, 0x9C};
constexpr size_t kAdlerBytes = 4;
// What deflateBound() leaves out: a sync flush's empty stored block, after up to 7
// bits of the block before it.
constexpr size_t kSyncFlushBytes = 6;

void Append32(uint32_t value, std::vector<uint8_t>* out) {
  const uint8_t bytes[] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
  out->insert(out->end(), bytes, bytes + 4);
}

void AppendChunk(const char* type, const uint8_t* data, size_t size, uint32_t crc, std::vector<uint8_t>* out) {
  Append32(static_cast<uint32_t>(size), out);
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data, data + size);
  Append32(crc, out);
}

uint32_t ChunkCrc(const char* type, const uint8_t* data, size_t size) {
  uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(type), 4);
  // crc32() of no buffer is the initial value, not crc: IEND has no data.
  if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
  return static_cast<uint32_t>(crc);
}

// The filtered rows, the bytes that the zlib stream holds: row after row, each a
// filter byte and then the row's indices.
struct FilteredRows {
  const uint8_t* top;
  ptrdiff_t stride;
  uint32_t width;
  uint64_t size;  // height * (width + 1)
};

// Writes bytes [begin, end) of the filtered rows to out.
void CopyFilteredRows(const FilteredRows& rows, uint64_t begin, uint64_t end, uint8_t* out) {
  const uint64_t rowBytes = uint64_t{rows.width} + 1;
  // Invariant: the bytes before `begin` are written, and out points past them.
  while (begin < end) {
    const uint64_t row = begin / rowBytes, column = begin % rowBytes;
    if (column == 0) {
      *out++ = kFilterNone;
      ++begin;
      continue;
    }
    const size_t count = static_cast<size_t>(std::min(rowBytes - column, end - begin));
    memcpy(out, rows.top + static_cast<ptrdiff_t>(row) * rows.stride + static_cast<ptrdiff_t>(column - 1), count);
    out += count;
    begin += count;
  }
}

// One piece of the zlib stream, as the data of its IDAT chunk.
struct Piece {
  std::vector<uint8_t> data;  // the first piece starts with the zlib header
  uint32_t adler = 0;         // of the piece's filtered rows
  uint32_t crc = 0;           // of the chunk's type and data
  uint32_t rowsBytes = 0;     // how many bytes of the filtered rows it holds
};

struct DeflateEnd {
  void operator()(z_stream* stream) const {
    deflateEnd(stream);
    delete stream;
  }
};
using Deflater = std::unique_ptr<z_stream, DeflateEnd>;

// A raw deflate stream (no zlib header or trailer: the pieces share one).
Deflater NewDeflater() {
  std::unique_ptr<z_stream> stream(new z_stream());
  // Its other failures are arguments that these constants rule out.
  if (deflateInit2(stream.get(), kLevel, Z_DEFLATED, -kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::bad_alloc();
  return Deflater(stream.release());
}

// What a thread keeps from piece to piece: its deflate stream, and scratch memory
// for a piece's rows and its output at their largest, so that each piece touches
// fresh memory only for its own compressed bytes.
struct Worker {
  Deflater deflater = NewDeflater();
  std::vector<uint8_t> input;
  std::vector<uint8_t> output;
};

// Compresses piece `index` of the rows into *piece.
void CompressPiece(const FilteredRows& rows, size_t index, Worker* worker, Piece* piece) {
  const uint64_t begin = index * kPngPieceBytes, end = std::min(begin + kPngPieceBytes, rows.size);
  const size_t primer = static_cast<size_t>(std::min<uint64_t>(begin, kWindowBytes));
  const uInt size = static_cast<uInt>(end - begin);
  const bool last = end == rows.size;
  std::vector<uint8_t>& input = worker->input;
  input.resize(primer + size);
  CopyFilteredRows(rows, begin - primer, end, input.data());

  z_stream* deflater = worker->deflater.get();
  deflateReset(deflater);
  if (primer > 0) deflateSetDictionary(deflater, input.data(), static_cast<uInt>(primer));
  piece->rowsBytes = size;
  piece->adler = static_cast<uint32_t>(adler32(adler32(0, nullptr, 0), &input[primer], size));

  std::vector<uint8_t>& output = worker->output;
  size_t written = 0;
  if (index == 0) {
    output.assign(kZlibHeader, kZlibHeader + sizeof kZlibHeader);
    written = sizeof kZlibHeader;
  }
  // Room for the piece at its worst, the flush and the trailer.
  output.resize(
      std::max<size_t>(output.size(), written + deflateBound(deflater, size) + kSyncFlushBytes + kAdlerBytes));
  deflater->next_in = &input[primer];
  deflater->avail_in = size;
  // A sync flush ends the piece on a byte boundary with the stream still open for
  // the next piece; the last one finishes it.
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  // Invariant: output holds `written` bytes of the piece; deflate is called again
  // while it filled all the room it was given.
  do {
    if (written == output.size()) output.resize(2 * written);
    deflater->next_out = &output[written];
    deflater->avail_out = static_cast<uInt>(output.size() - written);
    deflate(deflater, flush);
    written = output.size() - deflater->avail_out;
  } while (deflater->avail_out == 0);
  piece->data.reserve(written + (last ? kAdlerBytes : 0));
  piece->data.assign(output.begin(), output.begin() + static_cast<ptrdiff_t>(written));
  piece->crc = ChunkCrc("IDAT", piece->data.data(), piece->data.size());
}

// The pieces of one picture, and the threads that take them in turn.
struct Compression {
  FilteredRows rows;
  std::vector<Piece> pieces;
  std::atomic<size_t> next{0};
  std::mutex failureLock;
  std::exception_ptr failure;  // the first, which stops the others
};

// Takes pieces until none is left. A failure (only std::bad_alloc) is kept for the
// caller's thread and makes the others stop after their piece.
void CompressPieces(Compression* job) {
  try {
    Worker worker;
    for (size_t index; (index = job->next++) < job->pieces.size();)
      CompressPiece(job->rows, index, &worker, &job->pieces[index]);
  } catch (...) {
    std::lock_guard<std::mutex> hold(job->failureLock);
    if (!job->failure) job->failure = std::current_exception();
    job->next = job->pieces.size();
  }
}

}  // namespace

bool WritePalettePng(const uint8_t* top, ptrdiff_t stride, uint32_t width, uint32_t height, const uint8_t* palette,
                     unsigned threads, std::vector<uint8_t>* file, std::string* error) {
  if (width == 0 || height == 0 || width > kLargestPngSide || height > kLargestPngSide) {
    *error = "a PNG cannot hold a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
    return false;
  }
  Compression job;
  job.rows = FilteredRows{top, stride, width, uint64_t{height} * (uint64_t{width} + 1)};
  job.pieces.resize(static_cast<size_t>(PngPieceCount(width, height)));

  // The calling thread is one of the threads, and there are no more than pieces.
  const size_t helperCount = std::min<size_t>(std::max(threads, 1u), job.pieces.size()) - 1;
  std::vector<std::thread> helpers;
  helpers.reserve(helperCount);
  for (size_t i = 0; i < helperCount; ++i) {
    try {
      helpers.emplace_back(CompressPieces, &job);
    } catch (...) {
      break;  // a thread that cannot be started leaves its pieces to the others
    }
  }
  CompressPieces(&job);
  for (std::thread& helper : helpers) helper.join();
  if (job.failure) std::rethrow_exception(job.failure);

  // The stream's Adler-32, which ends the last piece.
  uLong adler = job.pieces[0].adler;
  for (size_t i = 1; i < job.pieces.size(); ++i)
    adler = adler32_combine(adler, job.pieces[i].adler, static_cast<z_off_t>(job.pieces[i].rowsBytes));
  Piece& last = job.pieces.back();
  Append32(static_cast<uint32_t>(adler), &last.data);
  last.crc = static_cast<uint32_t>(crc32(last.crc, &last.data[last.data.size() - kAdlerBytes], kAdlerBytes));

  std::vector<uint8_t> header;
  Append32(width, &header);
  Append32(height, &header);
  header.insert(header.end(), {kBitDepth, kColourTypePalette, 0, 0, 0});  // compression, filter method, interlace

  size_t fileSize = kPngSignatureBytes + 3 * kPngChunkFrameBytes + header.size() + kPaletteBytes;
  for (const Piece& piece : job.pieces) fileSize += kPngChunkFrameBytes + piece.data.size();
  file->clear();
  file->reserve(fileSize);
  file->insert(file->end(), kPngSignature, kPngSignature + kPngSignatureBytes);
  AppendChunk("IHDR", header.data(), header.size(), ChunkCrc("IHDR", header.data(), header.size()), file);
  AppendChunk("PLTE", palette, kPaletteBytes, ChunkCrc("PLTE", palette, kPaletteBytes), file);
  for (const Piece& piece : job.pieces) AppendChunk("IDAT", piece.data.data(), piece.data.size(), piece.crc, file);
  AppendChunk("IEND", nullptr, 0, ChunkCrc("IEND", nullptr, 0), file);
  return true;
}
