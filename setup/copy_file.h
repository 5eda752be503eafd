// Copying one file into place with its modification time and permission
// bits.
#pragma once

#include <cstdint>
#include <string>

#include "setup/setup_run.h"

namespace tkz {

inline constexpr std::size_t kCopyBufferSize = 0xFF00;

// Copies `source_name` from the current directory to `target_path` (a DOS
// or a host path).  0 when the copy is complete: every byte written and on
// the disk, only then may the source be deleted.  Otherwise the system's
// error number of the failure, never 0.  A target that exists is
// overwritten only when the user agrees with Y, and never when it is the
// source itself.
uint16_t copy_file(SetupRun& run, const std::string& source_name, const std::string& target_path);

}  // namespace tkz
