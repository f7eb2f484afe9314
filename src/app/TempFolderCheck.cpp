/*
 * Checks a folder before it is taken as the temporary folder, from the cheapest test to the most
 * expensive: empty text, length in UTF-16 units, existence, being a directory, and last a real
 * file creation. CheckTempFolder stops at the first fault it finds. TempFolderFaultText turns a
 * fault into a sentence for the user. CheckTempFolder never returns OnSourceDrive; that fault only
 * has text here. SameFolder compares two paths after canonicalising them.
 */
#include "app/TempFolderCheck.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/Format.h"

namespace vm {

// Counts UTF-8 lead bytes and skips continuation bytes (10xxxxxx). A lead byte of 0xF0 or above
// counts twice. For example, "é" (C3 A9) counts as 1, and a four-byte emoji (F0 9F 98 80) counts
// as 2.
std::size_t Utf16Length(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        n += c >= 0xF0 ? 2 : 1;            // four-byte characters take a surrogate pair
    }
    return n;
}

bool FolderTakesNewFile(const std::string& folder) {
    std::string name = (std::filesystem::path(folder) / ".vellumark-write-test-XXXXXX").string();
    // mkstemp overwrites the XXXXXX in place, so it needs the writable buffer of a non-const
    // string.
    const int fd = mkstemp(name.data());
    if (fd < 0) return false;
    close(fd);
    // The file is closed and then removed, so a successful check leaves nothing behind in the
    // folder.
    unlink(name.c_str());
    return true;
}

TempFolderFault CheckTempFolder(const std::string& folder, std::size_t maxChars) {
    if (folder.empty()) return TempFolderFault::Empty;
    if (Utf16Length(folder) > maxChars) return TempFolderFault::TooLong;
    std::error_code ec;
    const std::filesystem::path path(folder);
    // The error_code overloads report a failure as false instead of throwing. So a path that
    // cannot be examined is reported as Missing.
    if (!std::filesystem::exists(path, ec)) return TempFolderFault::Missing;
    if (!std::filesystem::is_directory(path, ec)) return TempFolderFault::NotFolder;
    return FolderTakesNewFile(folder) ? TempFolderFault::None : TempFolderFault::Unwritable;
}

std::string TempFolderFaultText(TempFolderFault fault, const std::string& folder) {
    switch (fault) {
        case TempFolderFault::None: return {};
        case TempFolderFault::Empty: return "Please choose a temporary folder.";
        case TempFolderFault::TooLong: return "The temporary folder's path is too long.";
        case TempFolderFault::Missing: return Format("The temporary folder '%s' does not exist.", folder);
        case TempFolderFault::NotFolder: return Format("'%s' is not a folder.", folder);
        case TempFolderFault::Unwritable: return Format("No file can be written in the temporary folder '%s'.", folder);
        case TempFolderFault::OnSourceDrive:
            return Format("The temporary folder '%s' lies on the drive being analysed. Files opened with \"Try to open\" "
                          "are written there, and nothing may be written to the drive files are recovered from: "
                          "please choose a folder on another drive.",
                          folder);
    }
    // Reached only for a value outside the listed enumerators; the result is an empty text, the
    // same as for None.
    return {};
}

bool SameFolder(const std::string& a, const std::string& b) {
    const auto canonical = [](const std::string& path) {
        std::error_code ec;
        std::string s = std::filesystem::weakly_canonical(std::filesystem::path(path), ec).string();
        // If canonicalisation fails, only lexical normalisation is applied, so links and ".." are
        // not resolved against the disk.
        if (ec) s = std::filesystem::path(path).lexically_normal().string();
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return s;
    };
    // An empty path matches only another empty path and is never canonicalised.
    if (a.empty() || b.empty()) return a == b;
    return canonical(a) == canonical(b);
}

}  // namespace vm
