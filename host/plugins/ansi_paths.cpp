/*
 * Candidates are checked with symlink_status, so a dangling link counts as taken too; nothing is
 * created, so the name found is not reserved.
 */
#include "plugins/ansi_paths.h"

#include "files/file_io.h"
#include "files/system.h"
#include "temporary_name.h"

bool NameStandIn(const Path& folder, Path* standIn) {
  for (uint32_t attempt = temporary::kAttempts; attempt-- > 0;) {
    char name[temporary::kNameLength + 1];
    temporary::WriteName(ThreadNumber(), attempt, name);
    std::error_code failed;
    *standIn = folder / name;
    if (!std::filesystem::exists(std::filesystem::symlink_status(*standIn, failed))) return true;
  }
  return false;
}
