#include "decoder_unit_streams.h"

#include "pcx_layout.h"

void AppendUnit(UnitStream* stream, uint8_t count, uint8_t value) {
  if (count != 1 || pcx::IsCountByte(value)) stream->units.push_back(static_cast<uint8_t>(pcx::kCountFlag | count));
  stream->units.push_back(value);
  stream->decoded.insert(stream->decoded.end(), count, value);
}

void AppendMixedUnits(UnitStream* stream, size_t size, std::mt19937* random) {
  const size_t end = stream->decoded.size() + size;
  auto below = [random](uint32_t limit) { return static_cast<uint8_t>((*random)() % limit); };
  while (stream->decoded.size() < end) {
    switch ((*random)() % 6) {
      case 0:  // single-byte units
        for (uint32_t n = below(71); n > 0 && stream->decoded.size() < end; --n)
          AppendUnit(stream, 1, below(pcx::kCountFlag));
        break;
      case 1:  // a short run, or none at all
        AppendUnit(stream, below(17), below(256));
        break;
      case 2:  // a long run
        AppendUnit(stream, static_cast<uint8_t>(17 + below(pcx::kLongestRun - 16)), below(256));
        break;
      case 3:  // a lone pixel of 0xC0 or above
        AppendUnit(stream, 1, static_cast<uint8_t>(pcx::kCountFlag | below(64)));
        break;
      case 4:  // count bytes and values that all have both top bits set
        for (uint32_t n = 1 + below(20); n > 0 && stream->decoded.size() < end; --n) {
          AppendUnit(stream, below(4), static_cast<uint8_t>(pcx::kCountFlag | below(64)));
        }
        break;
      default:  // one pixel, of any value
        AppendUnit(stream, 1, below(256));
        break;
    }
  }
}
