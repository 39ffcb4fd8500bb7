// png_writer_bench: the PNG writer against one-threaded deflate, on the four bench
// pictures of 4096 x 4096.
//   png_writer_bench [--repeats N]
// Writes each picture as a PNG file in memory N times (default 5) with libspng
// (zlib level 6 on one thread, as pcxconv writes PNG files today), with libdeflate
// at levels 6 and 7 on one thread (its zlib stream only: the rest of the file is
// 837 bytes; level 7 is its lowest that keeps zlib's ratio on every picture), and
// with the writer on 1, 2, 4, 8 and 15 threads; prints the median time and the
// size of each, and whether the writer wrote the same bytes on every count.
//   png_writer_bench convert IN.pcx OUT.png THREADS
// A whole conversion, to time as a process: IN through picload, which it loads
// from its own folder, and the writer on THREADS threads to OUT, straight from the
// bitmap that picload hands over.
#include <libdeflate.h>
#include <spng.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "pictures.h"
#include "pictures/png_writer.h"

namespace {

constexpr int kDefaultRepeats = 5;
constexpr unsigned kThreadCounts[] = {1, 2, 4, 8, 15};
constexpr int kDeflateLevels[] = {6, 7};
constexpr size_t kBitmapHeaderBytes = 40;
constexpr size_t kHostPaletteBytes = size_t{4} * 256;

// The rows as the zlib stream of a PNG file holds them: a filter byte (none),
// then the row.
Bytes FilteredRows(const Picture& picture) {
  Bytes rows;
  rows.reserve(size_t{picture.height} * (picture.width + 1));
  for (uint32_t y = 0; y < picture.height; ++y) {
    rows.push_back(0);
    const uint8_t* row = picture.pixels.data() + size_t{y} * picture.width;
    rows.insert(rows.end(), row, row + picture.width);
  }
  return rows;
}

// As pcxconv's EncodePng does it.
size_t SpngWrite(const Picture& picture) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_ihdr ihdr = {picture.width, picture.height, 8, SPNG_COLOR_TYPE_INDEXED, 0, 0, SPNG_INTERLACE_NONE};
  spng_plte plte = {};
  plte.n_entries = 256;
  for (uint32_t i = 0; i < 256; ++i) {
    plte.entries[i] = {picture.palette[size_t{3} * i], picture.palette[3 * i + 1], picture.palette[3 * i + 2], 0};
  }
  int code = spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  if (!code) code = spng_set_ihdr(ctx, &ihdr);
  if (!code) code = spng_set_plte(ctx, &plte);
  if (!code)
    code = spng_encode_image(ctx, picture.pixels.data(), picture.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  size_t size = 0;
  void* buffer = code ? nullptr : spng_get_png_buffer(ctx, &size, &code);
  free(buffer);
  spng_ctx_free(ctx);
  return buffer ? size : 0;
}

size_t DeflateWrite(const Bytes& rows, libdeflate_compressor* compressor, Bytes* stream) {
  return libdeflate_zlib_compress(compressor, rows.data(), rows.size(), stream->data(), stream->size());
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The median milliseconds of `repeats` calls of `write`, which returns the size
// written (0 for a failure); *size is that of the last call.
template <typename Write>
double Time(int repeats, Write write, size_t* size) {
  std::vector<double> times;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    *size = write();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return Median(times);
}

void PrintRow(const char* picture, const std::string& writer, double milliseconds, size_t size) {
  printf("| %s | %s | %.1f | %zu |\n", picture, writer.c_str(), milliseconds, size);
}

int TimeWriters(int repeats) {
  libdeflate_compressor* compressors[] = {libdeflate_alloc_compressor(kDeflateLevels[0]),
                                          libdeflate_alloc_compressor(kDeflateLevels[1])};
  bool failed = !compressors[0] || !compressors[1];
  printf("| picture | writer | ms (median of %d) | bytes |\n|---|---|---:|---:|\n", repeats);
  for (const PictureKindName& kind : kPictureKinds) {
    if (failed) break;
    const Picture picture = MakePicture(kind.kind, kBenchWidth, kBenchHeight);
    size_t size = 0;
    double ms = Time(
        repeats, [&] { return SpngWrite(picture); }, &size);
    PrintRow(kind.name, "libspng, zlib 6, 1 thread", ms, size);
    failed = size == 0;

    const Bytes rows = FilteredRows(picture);
    for (int i = 0; i < 2; ++i) {
      Bytes stream(libdeflate_zlib_compress_bound(compressors[i], rows.size()));
      ms = Time(
          repeats, [&] { return DeflateWrite(rows, compressors[i], &stream); }, &size);
      PrintRow(kind.name, "libdeflate " + std::to_string(kDeflateLevels[i]) + ", 1 thread, zlib stream", ms, size);
      failed = failed || size == 0;
    }

    Bytes first, file;
    bool same = true;
    for (unsigned threads : kThreadCounts) {
      std::string error;
      auto write = [&] {
        const bool written = WritePalettePng(picture.pixels.data(), picture.width, picture.width, picture.height,
                                             picture.palette.data(), threads, &file, &error);
        return written ? file.size() : 0;
      };
      ms = Time(repeats, write, &size);
      PrintRow(kind.name, "writer, " + std::to_string(threads) + " threads", ms, size);
      if (first.empty()) first = file;
      same = same && file == first;
      failed = failed || size == 0;
    }
    printf("| %s | the writer's bytes the same on every count: %s | | |\n", kind.name, same ? "yes" : "NO");
  }
  for (libdeflate_compressor* compressor : compressors) libdeflate_free_compressor(compressor);
  if (failed) fprintf(stderr, "png_writer_bench: a writer failed\n");
  return failed ? 1 : 0;
}

uint32_t Read32Le(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// Writes the host's bitmap that a decode handed over (header, RGBQUAD palette,
// bottom-up rows of a stride of a multiple of 4) straight from its block.
bool WriteBitmap(const uint8_t* bitmap, unsigned threads, Bytes* file, std::string* error) {
  const uint32_t width = Read32Le(bitmap + 4), height = Read32Le(bitmap + 8);
  const uint8_t* quads = bitmap + kBitmapHeaderBytes;
  uint8_t palette[3 * 256];
  for (uint32_t i = 0; i < 256; ++i) {
    palette[size_t{3} * i] = quads[size_t{4} * i + 2];
    palette[3 * i + 1] = quads[4 * i + 1];
    palette[size_t{3} * i + 2] = quads[size_t{4} * i];
  }
  const ptrdiff_t stride = (ptrdiff_t{width} + 3) / 4 * 4;
  const uint8_t* lastRow = quads + kHostPaletteBytes + (ptrdiff_t{height} - 1) * stride;
  return WritePalettePng(lastRow, -stride, width, height, palette, threads, file, error);
}

int Convert(const char* in, const char* out, unsigned threads) {
  LoadedPlugin decoder;
  if (!LoadBesideProgram("png_writer_bench", "picload", &decoder)) return 1;
  PluginImage image = {};
  Bytes file;
  std::string error = "picload refuses the file";
  bool encoded = false;
  if (decoder.decode(in, &image) == kDPSuccess) {
    const PluginWord block = reinterpret_cast<const PluginWord*>(image.headerTable)[0];
    encoded = WriteBitmap(reinterpret_cast<const uint8_t*>(block), threads, &file, &error);
    ReleaseDecoded(image);
  }
  UnloadPlugin(&decoder);
  if (encoded) {
    FILE* output = fopen(out, "wb");
    bool written = output && fwrite(file.data(), 1, file.size(), output) == file.size();
    if (output && fclose(output) != 0) written = false;
    if (written) return 0;
    error = "cannot write the file";
  }
  fprintf(stderr, "png_writer_bench: %s: %s\n", in, error.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && strcmp(argv[1], "convert") == 0)
    return Convert(argv[2], argv[3], static_cast<unsigned>(strtoul(argv[4], nullptr, 10)));
  if (argc == 1) return TimeWriters(kDefaultRepeats);
  if (argc == 3 && strcmp(argv[1], "--repeats") == 0 && atoi(argv[2]) > 0) return TimeWriters(atoi(argv[2]));
  fprintf(stderr,
          "usage: png_writer_bench [--repeats N]\n"
          "       png_writer_bench convert IN.pcx OUT.png THREADS\n");
  return 2;
}
