#include "run/outcome.h"

#include <stdint.h>
#include <stdio.h>

namespace {

#if defined(_WIN32)
// A Windows name may hold a surrogate that pairs with nothing, carried in UTF-8 as
// the three bytes of its value (files/wide_text.h); JSON writes it as \uXXXX.
constexpr bool kLoneSurrogates = true;
#else
constexpr bool kLoneSurrogates = false;
#endif

// The code point of the UTF-8 sequence at text[at], and its length; length 0
// where the bytes there begin no well-formed sequence (overlong forms, surrogates
// natively, values past U+10FFFF and cut sequences included).
struct Sequence {
  size_t length;
  uint32_t point;
};

Sequence SequenceAt(const std::string& text, size_t at) {
  const Sequence none{0, 0};
  unsigned lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {1, lead};
  size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
  if (length == 0 || at + length > text.size()) return none;
  // The second byte's range is what rules out the overlong forms, surrogates and
  // values past U+10FFFF; the later ones are any continuation byte.
  unsigned low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  unsigned high = lead == 0xED && !kLoneSurrogates ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  uint32_t point = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    unsigned next = static_cast<unsigned char>(text[at + i]);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return none;
    point = point << 6 | (next & 0x3F);
  }
  return {length, point};
}

std::string Escaped(uint32_t unit) {
  char text[8];
  snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(unit));
  return text;
}

// `text` as a JSON string: quotes, backslashes and control characters escaped,
// other UTF-8 as it is, and each byte that is no part of UTF-8 as the lone
// surrogate U+DC00 + the byte (U+DC80 to U+DCFF), so that the line stays valid
// JSON and the name's bytes can be had back from it.
std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (size_t at = 0; at < text.size();) {
    Sequence sequence = SequenceAt(text, at);
    uint32_t point = sequence.point;
    if (sequence.length == 0) {
      json += Escaped(0xDC00 + static_cast<unsigned char>(text[at]));
      ++at;
      continue;
    }
    if (point == '"' || point == '\\') {
      json += '\\';
      json += static_cast<char>(point);
    } else if (point == '\n') {
      json += "\\n";
    } else if (point == '\r') {
      json += "\\r";
    } else if (point == '\t') {
      json += "\\t";
    } else if (point < 0x20 || (point >= 0xD800 && point <= 0xDFFF)) {
      json += Escaped(point);
    } else {
      json.append(text, at, sequence.length);
    }
    at += sequence.length;
  }
  return json + "\"";
}

std::string Seconds(double seconds) {
  char text[32];
  snprintf(text, sizeof text, "%.6f", seconds);
  return text;
}

}  // namespace

int ExitStatusOf(const Summary& summary) {
  return summary.interrupted ? kExitInterrupted : summary.failed ? kExitFileFailed : kExitDone;
}

std::string SummaryText(const Summary& summary, double seconds) {
  char text[200];
  if (summary.interrupted) {
    snprintf(text, sizeof text,
             "interrupted after %.2f s: %zu converted, %zu failed, %zu up to date, %zu skipped, %zu not done", seconds,
             summary.converted, summary.failed, summary.upToDate, summary.skipped, summary.notDone);
  } else {
    snprintf(text, sizeof text, "%zu converted, %zu failed, %zu up to date, %zu skipped in %.2f s", summary.converted,
             summary.failed, summary.upToDate, summary.skipped, seconds);
  }
  return text;
}

const char* OutcomeWord(Outcome outcome) {
  switch (outcome) {
    case Outcome::Converted:
      return "converted";
    case Outcome::UpToDate:
      return "up-to-date";
    case Outcome::Skipped:
      return "skipped";
    case Outcome::Failed:
      return "failed";
    case Outcome::NotDone:
      break;
  }
  return "not-done";
}

std::string JsonLine(const Path& input, const Path& output, const JobResult& result, double seconds) {
  std::string name = PathText(input);
  std::string reason = result.outcome == Outcome::Converted ? result.note : result.failure.text;
  // The messages for the terminal name the input first; the line has it already.
  if (reason.compare(0, name.size() + 2, name + ": ") == 0) reason.erase(0, name.size() + 2);
  return "{\"input\":" + JsonString(name) + ",\"output\":" + (output.empty() ? "null" : JsonString(PathText(output))) +
         ",\"outcome\":\"" + OutcomeWord(result.outcome) + "\",\"reason\":" + JsonString(reason) +
         ",\"seconds\":" + Seconds(seconds) + "}";
}

std::string JsonSummary(const Summary& summary, double seconds) {
  const std::pair<Outcome, size_t> counts[] = {{Outcome::Converted, summary.converted},
                                               {Outcome::UpToDate, summary.upToDate},
                                               {Outcome::Skipped, summary.skipped},
                                               {Outcome::Failed, summary.failed},
                                               {Outcome::NotDone, summary.notDone}};
  std::string json = "{\"summary\":{";
  for (const auto& [outcome, count] : counts) {
    json += std::string(outcome == Outcome::Converted ? "" : ",") + "\"" + OutcomeWord(outcome) +
            "\":" + std::to_string(count);
  }
  return json + "},\"interrupted\":" + (summary.interrupted ? "true" : "false") + ",\"seconds\":" + Seconds(seconds) +
         "}";
}
