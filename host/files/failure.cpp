/*
 * Puts error codes into the tool's own words. ErrorCodeText sends system codes to SystemErrorText
 * and takes others through their errno equivalent to ErrorNumberText, which searches the table.
 */
#include "files/failure.h"

#include <errno.h>

#include "files/system.h"

namespace {

struct ErrorWords {
  int errorNumber;
  const char* text;
};
constexpr ErrorWords kErrorWords[] = {
    {ENOENT, "no such file or folder"},
    {ENOTDIR, "a part of the path is not a folder"},
    {EACCES, "no permission"},
    {EPERM, "no permission"},
    {ENOSPC, "the disk is full"},
#ifdef EDQUOT
    {EDQUOT, "the disk is full"},
#endif
    {EROFS, "the disk is read-only"},
    {EISDIR, "it is a folder"},
    {ENAMETOOLONG, "the name is too long"},
    {EBUSY, "another program has it open"},
    {EIO, "the disk could not read or write it"},
    {EEXIST, "a file of that name exists"},
};

}  // namespace

std::string ErrorNumberText(int errorNumber) {
  for (const ErrorWords& words : kErrorWords) {
    if (words.errorNumber == errorNumber) return words.text;
  }
  // Numbers absent from the table still show, as "error 5" would for 5.
  return "error " + std::to_string(errorNumber);
}

std::string ErrorCodeText(const std::error_code& code) {
  // System codes go on unmapped, since on Windows they are not errno numbers.
  if (code.category() == std::system_category()) return SystemErrorText(code.value());
  return ErrorNumberText(code.default_error_condition().value());
}
