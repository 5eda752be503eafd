/*
 * Passes the line with its line feed to write_fd, ignoring failure.
 */
#include "platform/posix/error_line.h"

#include "platform/posix/write_fd.h"

namespace tkz {

void write_error_line(const std::string& line) { (void)write_fd(2, line + "\n"); }

}  // namespace tkz
