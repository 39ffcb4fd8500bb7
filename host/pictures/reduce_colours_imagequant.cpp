// QuantizeColours through libimagequant.
#include <libimagequant.h>

#include <new>

#include "pictures/reduce_colours.h"

// Turns an RGBA picture into 256 palette entries and one index per pixel, in a chain of
// libimagequant calls that each run only while `code` is still LIQ_OK. The first error therefore
// skips the rest and lands in the message and the clean-up. `indices` must already hold width x
// height bytes, because its size is passed as the room for the remapped picture.
bool QuantizeColours(Picture* picture, bool dither, std::vector<uint8_t>* palette, std::vector<uint8_t>* indices,
                     Failure* failure) {
  liq_attr* attr = liq_attr_create();
  liq_image* image = attr ? liq_image_create_rgba(attr, picture->pixels.data(), static_cast<int>(picture->width),
                                                  static_cast<int>(picture->height), 0)
                          : nullptr;
  liq_result* result = nullptr;
  liq_error code = image ? liq_set_max_colors(attr, kPaletteColours) : LIQ_OUT_OF_MEMORY;
  if (code == LIQ_OK) code = liq_image_quantize(image, attr, &result);
  if (code == LIQ_OK) code = liq_set_dithering_level(result, dither ? 1.0f : 0.0f);
  if (code == LIQ_OK) code = liq_write_remapped_image(result, image, indices->data(), indices->size());
  if (code == LIQ_OK) {
    const liq_palette* colours = liq_get_palette(result);
    palette->assign(3 * kPaletteColours, 0);
    for (uint32_t i = 0; i < colours->count; ++i) {
      (*palette)[3 * i] = colours->entries[i].r;
      (*palette)[3 * i + 1] = colours->entries[i].g;
      (*palette)[3 * i + 2] = colours->entries[i].b;
    }
  } else {
    *failure = {FailureKind::NotRead, "cannot reduce the colours (libimagequant error " + std::to_string(code) + ")"};
  }
  // Freed ahead of the throw below, which would otherwise leak all three.
  if (result) liq_result_destroy(result);
  if (image) liq_image_destroy(image);
  if (attr) liq_attr_destroy(attr);
  if (code == LIQ_OUT_OF_MEMORY) throw std::bad_alloc();
  return code == LIQ_OK;
}
