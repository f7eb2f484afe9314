#pragma once
// The ".trashinfo" files of the desktop's Trash (freedesktop.org Trash): where each trashed
// item came from and when it was deleted. Their text is hostile input: anyone who can write a
// Trash folder (any user of a shared USB stick) can write one, and the path it names is where a
// restore would write. Plain functions, any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vm {

// A trash info file larger than this is no trash info (a real one holds one path and a date).
constexpr std::size_t kMaxTrashInfoBytes = 64 * 1024;

struct TrashInfo {
    std::string Path;          // unescaped, as written: absolute, or relative to the Trash's top folder
    std::string DeletionDate;  // "YYYY-MM-DDThh:mm:ss" in local time; may be missing or wrong
};

// Reads the "[Trash Info]" group. False, with the reason in *why, for a text without that
// group, without a Path, with a NUL, or with a "%" that is not followed by two hexadecimal digits.
bool ParseTrashInfo(std::string_view text, TrashInfo& out, std::string* why = nullptr);

// "%20" and the like decoded; false for a bad escape or a NUL, escaped or not.
bool UnescapeTrashPath(std::string_view escaped, std::string& out);

// The absolute, normalised path that an item goes back to. `topDir` is the top folder of the
// mount that holds the Trash, or empty for the home Trash. Refused (empty, reason in *why): a
// ".." component, a relative path in the home Trash, a path of a mount's Trash that leaves its
// top folder, a path without a name, one longer than a path may be.
std::string RestorePathOf(const std::string& path, const std::string& topDir, std::string* why = nullptr);

// A path chosen by the user to restore or copy to: absolute, no "..", with a name; normalised.
// Empty when it is none of these.
std::string NormalTargetPath(const std::string& path);

// The deletion date as FILETIME (read as local time); 0 for anything that is no such date.
std::uint64_t DeletionFileTime(const std::string& date);

}  // namespace vm
