#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace quillmere {

// `$XDG_CONFIG_HOME`, or `~/.config` when that is unset or relative; empty when neither gives an
// absolute directory.
std::filesystem::path xdgConfigHome();

// Replaces `file` with `bytes` so that a crash leaves either the old or the new content, never a
// mix: a temporary file beside it, fsync, rename, then fsync of the directory. The parent
// directory is created when missing. False when any step fails; the old file is then untouched
// and no temporary file is left behind.
bool writeFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode);

} // namespace quillmere
