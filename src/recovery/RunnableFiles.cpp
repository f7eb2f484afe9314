#include "recovery/RunnableFiles.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace vm {
namespace {

// Extensions of programs, installers, scripts and launchers, lower case.
constexpr std::array<std::string_view, 37> kRunnable = {
    "exe", "com", "bat", "cmd", "scr", "pif", "msi", "msp", "cpl", "vbs",  "vbe",     "js",   "jse",
    "wsf", "wsh", "hta", "ps1", "psm1", "reg", "lnk", "jar", "sh",  "bash", "zsh",     "ksh",  "csh",
    "py",  "pyw", "pl",  "rb",  "php",  "desktop", "appimage", "run", "kdelnk", "command", "elf",
};

// Leading bytes of files that run: ELF and PE programs, scripts with an interpreter line,
// launchers.
bool LooksRunnable(const unsigned char* head, std::size_t n) {
    auto starts = [&](const char* magic) {
        const std::size_t len = std::strlen(magic);
        return n >= len && std::memcmp(head, magic, len) == 0;
    };
    if (starts("\x7f" "ELF") || starts("MZ") || starts("#!")) return true;
    // A launcher may begin with blank lines or comments before its group header.
    std::size_t i = 0;
    while (i < n) {
        while (i < n && std::isspace(head[i])) ++i;
        if (i < n && head[i] == '#') {
            while (i < n && head[i] != '\n') ++i;
            continue;
        }
        break;
    }
    constexpr std::string_view group = "[Desktop Entry]";
    return n - i >= group.size() && std::memcmp(head + i, group.data(), group.size()) == 0;
}

}  // namespace

bool HasRunnableExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size()) return false;
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return std::find(kRunnable.begin(), kRunnable.end(), ext) != kRunnable.end();
}

bool IsRunnableFile(const std::string& path) {
    if (HasRunnableExtension(path.substr(path.rfind('/') + 1))) return true;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return true;  // what cannot be looked at is not handed on either
    unsigned char head[512];
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    return n > 0 && LooksRunnable(head, std::size_t(n));
}

}  // namespace vm
