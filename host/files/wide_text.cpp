/*
 * Both directions make a single pass, taking one code point at a time from one or two 16-bit
 * units, or from one to four bytes, and appending it in the other form. Neither reports failure:
 * an unpaired surrogate is coded like other values below 0x10000, and a byte that starts no valid
 * sequence is replaced.
 */
#include "files/wide_text.h"

#include <stdint.h>

namespace {

bool IsLeadSurrogate(uint32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsTrailSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

constexpr uint32_t kReplacement = 0xFFFD;

}  // namespace

std::string Utf8FromWide(const std::wstring& wide) {
  std::string text;
  text.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    uint32_t c = static_cast<uint16_t>(wide[i]);
    if (IsLeadSurrogate(c) && i + 1 < wide.size() && IsTrailSurrogate(static_cast<uint16_t>(wide[i + 1]))) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The ++i consumes the trail unit, which
      // would otherwise be coded again by itself.
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint16_t>(wide[++i]) - 0xDC00);
    }
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      text += static_cast<char>(0xC0 | c >> 6);
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // An unpaired surrogate ends up here too: D800 becomes ED A0 80.
      text += static_cast<char>(0xE0 | c >> 12);
      text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | c >> 18);
      text += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

std::wstring WideFromUtf8(const std::string& text) {
  // The smallest value that each length of sequence may code: a longer form of a
  // smaller value is no UTF-8.
  static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  std::wstring wide;
  wide.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    uint8_t lead = static_cast<uint8_t>(text[i]);
    // Length 0 marks a byte that cannot lead: a continuation byte, or 0xF8 and above.
    size_t length = lead < 0x80 ? 1 : lead < 0xC0 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 0;
    uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
    size_t taken = 1;
    while (length > 1 && taken < length && i + taken < text.size() &&
           (static_cast<uint8_t>(text[i + taken]) & 0xC0) == 0x80) {
      c = c << 6 | (static_cast<uint8_t>(text[i + taken++]) & 0x3F);
    }
    // Only one byte is skipped, so that decoding resumes at the very next one: C0 80 codes 0,
    // below the 0x80 that two bytes need, and gives two replacements. Surrogate values pass, as
    // Utf8FromWide writes them.
    if (length == 0 || taken < length || c < kSmallest[length] || c > 0x10FFFF) {
      wide += static_cast<wchar_t>(kReplacement);
      i += 1;
      continue;
    }
    i += length;
    if (c < 0x10000) {
      wide += static_cast<wchar_t>(c);
    } else {
      wide += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      wide += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return wide;
}
