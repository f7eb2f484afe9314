#pragma once
// Which recovered files "Try To Open..." must not hand to the desktop: programs, scripts and
// desktop launchers, whose associated handler would run them rather than show them. Known by
// the name's extension or by the first bytes of the file. No threads of its own; any thread.
#include <string>

namespace vm {

// True for a file that opening could run: by its extension (.exe, .sh, .desktop, .jar, ...)
// or by its content (an ELF or PE program, a "#!" script, a "[Desktop Entry]" launcher).
bool IsRunnableFile(const std::string& path);
// The name alone: its extension names a program, a script or a launcher.
bool HasRunnableExtension(const std::string& name);

}  // namespace vm
