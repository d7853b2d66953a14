// The operating system's reason for a failure, as our messages print it.
#pragma once

#include <string>
#include <system_error>

namespace imgfill {

// The system's message for the error number `code`, with its first letter in
// lower case like the rest of our messages ("no such file or directory",
// "permission denied"). Every reason from the operating system goes through
// here, so they all read alike. Thread-safe, unlike strerror.
std::string systemErrorText(int code);

// The same for an error the standard library reports (std::filesystem).
std::string systemErrorText(const std::error_code& code);

}  // namespace imgfill
