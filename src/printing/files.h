#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace vesko {

// The user's own folder for temporary documents under `temp_dir`: created
// 0700, and used only when it is a real directory owned by this user with no
// access for anyone else. When the usual name is taken by someone else, a
// fresh folder of a random name is made instead.
Result<std::filesystem::path> private_print_dir(const std::filesystem::path& temp_dir);

// What went wrong with a file, in the till's language (an errno value).
std::string file_error_text(int error);

// Writes `data` as the new file `path` (which must not exist yet) with mode
// `mode`. The bytes go to a hidden file in the same folder first, which takes
// the name only when whole; a failed write leaves no file behind. Never
// follows a symbolic link. The error is `file_error_text`.
Result<void> write_new_file(const std::filesystem::path& path, std::string_view data, unsigned mode = 0600);

// A piece of a file name: "/", "\", ":" and control characters become "_".
std::string sanitize_file_part(std::string_view text);

// A plain file name for the Downloads folder: as above, and no leading dot, so
// never "." or ".."; an empty name becomes "dokumentum.pdf".
std::string sanitize_download_name(std::string_view name);

// The XDG download directory: XDG_DOWNLOAD_DIR of user-dirs.dirs (under
// $XDG_CONFIG_HOME, else ~/.config), else $HOME/Downloads, else ./Downloads.
std::filesystem::path resolve_downloads_dir();

// Writes `bytes` as `name` in `dir` without replacing anything there: when the
// name is taken, "name (2).ext", "name (3).ext" and so on. Written whole under
// a hidden name first, like `write_new_file`. Gives the path.
Result<std::filesystem::path> write_unique_file(const std::filesystem::path& dir, const std::string& name,
                                                std::string_view bytes);

// "file://" and the path, percent-encoded where a URL needs it.
std::string file_url(const std::filesystem::path& path);

// The bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A path as text, with bytes that are not UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

}  // namespace vesko
