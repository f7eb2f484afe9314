// Feeds arbitrary bytes to the Trash's info-file reader and the path checks: whatever path is
// accepted is absolute, climbs nowhere and stays below the top folder of its Trash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "recovery/TrashInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vm::TrashInfo info;
    if (!vm::ParseTrashInfo(std::string_view(reinterpret_cast<const char*>(data), size), info)) return 0;
    (void)vm::DeletionFileTime(info.DeletionDate);
    for (const char* top : {"", "/", "/media/stick"}) {
        const std::string path = vm::RestorePathOf(info.Path, top);
        if (path.empty()) continue;
        const std::string prefix = std::string(top) == "/" ? std::string() : std::string(top);
        if (path.front() != '/' || path.find("/../") != std::string::npos || path.find('\0') != std::string::npos ||
            path.compare(0, prefix.size(), prefix) != 0 || path.size() <= prefix.size() + 1)
            __builtin_trap();
        if (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0) __builtin_trap();
    }
    return 0;
}
