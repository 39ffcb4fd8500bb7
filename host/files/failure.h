// How every failure of pcxconv travels, from the file calls, the readers and
// writers and the plug-in calls up to a run's summary and exit status: one record,
// its kind and its words.
#pragma once

#include <string>
#include <system_error>

enum class FailureKind {
  Refused,      // pcxconv will not do it: an output it must not replace, a form that could mean two things
  Damaged,      // the file's bytes are not what its kind allows
  CutShort,     // the file ends before its picture does, or holds less data than its header claims
  NotRead,      // a kind, or a variant of one, that pcxconv does not read
  TooLarge,     // beyond the sizes a PCX file holds or pcxconv converts
  OutOfMemory,  // worth another try with fewer conversions beside it
  InputOutput,  // a file or folder could not be opened, read, written or put in place
  Interrupted,  // ended early on Ctrl-C, before anything was written
};

struct Failure {
  FailureKind kind = FailureKind::InputOutput;
  std::string text{};  // what failed and why, in the tool's own words; a library's code in brackets
};

// Why a C library call failed with `errorNumber`, and why a std::filesystem call
// failed, in the tool's own words, the same on every system; a code it has no
// words for follows in brackets.
std::string ErrorNumberText(int errorNumber);
std::string ErrorCodeText(const std::error_code& code);
