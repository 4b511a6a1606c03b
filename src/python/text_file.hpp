// Whole-file text reading and crash-safe whole-file replacement. Failures carry the errno value.
#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace vornel::py {

std::expected<std::string, int> read_whole_file(const std::string& path);

// Leaves `path` holding exactly `text`. A regular file is replaced atomically: the text goes to
// a temporary file in the same directory, is flushed to disk and then renamed over the target,
// so an interrupted save never leaves a truncated file behind. Errors match those of a plain
// truncating write (e.g. EACCES for a read-only target, EISDIR for a directory, ENOENT for a
// missing directory).
std::expected<void, int> replace_file_contents(const std::string& path, std::string_view text);

}  // namespace vornel::py
