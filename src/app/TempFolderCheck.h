#pragma once
// Checks a folder chosen as the temporary folder before the settings take it: files opened with
// "Try to open" are written there, so it has to exist, take a new file and fit its field.
// No threads of its own; any thread may call it.
#include <cstddef>
#include <string>

namespace vm {

enum class TempFolderFault { None, Empty, TooLong, Missing, NotFolder, Unwritable, OnSourceDrive };

// `maxChars` is what the settings field holds without its terminator.
TempFolderFault CheckTempFolder(const std::string& folder, std::size_t maxChars);
// A sentence for the user about the fault, naming the folder.
std::string TempFolderFaultText(TempFolderFault fault, const std::string& folder);

// Whether two paths name the same folder: compared as canonical paths (links, "." and ".."
// resolved as far as the path exists, no trailing "/"), case included, as Linux names are.
bool SameFolder(const std::string& a, const std::string& b);
// The length of a UTF-8 text in UTF-16 units: what a settings field of characters holds.
std::size_t Utf16Length(const std::string& text);
// Creates and removes a file in the folder: permission bits alone miss read-only mounts.
bool FolderTakesNewFile(const std::string& folder);

}  // namespace vm
