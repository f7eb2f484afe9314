/*
 * Turns the text of a trash info file, and the paths named in it or by the user, into checked
 * values. ParseTrashInfo walks the text line by line and decodes the first Path of the [Trash
 * Info] group with UnescapeTrashPath. RestorePathOf and NormalTargetPath split a path with
 * SplitPath, refuse any "..", and rebuild it with JoinPath, so "//a/./b/" comes back as "/a/b".
 * DeletionFileTime reads the date on its own, and nothing is shared between calls.
 */
#include "recovery/TrashInfo.h"

#include <cctype>
#include <climits>
#include <ctime>
#include <vector>

#include "platform/FileTime.h"

namespace vm {
namespace {

// Compared with a whole trimmed line, so "[Trash Info]  " counts but "[ Trash Info ]" opens
// another group.
constexpr std::string_view kGroup = "[Trash Info]";

// A trailing "\r" is removed too, so files with CRLF line ends read the same as those with LF.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// -1 marks a character that is no hexadecimal digit; the caller then refuses the escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The components of a path, without empty and "." ones; false when one is "..".
bool SplitPath(const std::string& path, std::vector<std::string>& parts) {
    // Appends to `parts` without clearing it: RestorePathOf seeds it with the top folder's
    // components to resolve a relative path. The loop runs once more at the end of the text, which
    // yields an empty part that is dropped, so "/a/b/" gives a and b.
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        const std::string part = path.substr(at, slash - at);
        if (part == "..") return false;
        if (!part.empty() && part != ".") parts.push_back(part);
        at = slash + 1;
    }
    return true;
}

// No components give "/".
std::string JoinPath(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

// Returns an empty string so that a caller can refuse and return in one statement.
std::string Refuse(std::string* why, const char* reason) {
    if (why) *why = reason;
    return {};
}

}  // namespace

// Example: "a%20b" gives "a b"; "a%2" and "%zz" return false. A NUL, written "%00" or raw, returns
// false because it would cut the path short as a C string.
bool UnescapeTrashPath(std::string_view escaped, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        char c = escaped[i];
        if (c == '%') {
            // Both digits must lie inside the text: for "%4" at the end, i + 2 reaches the size.
            if (i + 2 >= escaped.size()) return false;
            const int high = HexValue(escaped[i + 1]), low = HexValue(escaped[i + 2]);
            if (high < 0 || low < 0) return false;
            c = char(high * 16 + low);
            i += 2;
        }
        if (c == '\0') return false;
        out += c;
    }
    return true;
}

bool ParseTrashInfo(std::string_view text, TrashInfo& out, std::string* why) {
    auto fail = [why](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    // Both checks run before any line is read, so an oversized text or one holding a NUL is
    // refused as a whole.
    if (text.size() > kMaxTrashInfoBytes) return fail("it is too large to be a trash info file");
    if (text.find('\0') != std::string_view::npos) return fail("it holds a NUL byte");
    bool inGroup = false, sawGroup = false, sawPath = false, sawDate = false;
    out = TrashInfo{};
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = TrimBlanks(text.substr(0, end));
        // A last line without "\n" is taken whole, and the loop ends once nothing is left.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other group header ends the Trash Info group. Its keys are then passed over
            // until the Trash Info header appears again.
            inGroup = line == kGroup;
            sawGroup = sawGroup || inGroup;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!inGroup || eq == std::string_view::npos) continue;
        const std::string_view key = TrimBlanks(line.substr(0, eq)), value = TrimBlanks(line.substr(eq + 1));
        // Only the first Path and the first DeletionDate count; repeats later in the group are
        // ignored.
        if (key == "Path" && !sawPath) {
            if (!UnescapeTrashPath(value, out.Path)) return fail("its Path is badly escaped");
            sawPath = true;
        } else if (key == "DeletionDate" && !sawDate) {
            out.DeletionDate = std::string(value);
            sawDate = true;
        }
    }
    if (!sawGroup) return fail("it has no [Trash Info] group");
    // A Path that unescapes to nothing, as "Path=" does, counts as no Path.
    if (!sawPath || out.Path.empty()) return fail("it names no Path");
    return true;
}

// Example: Path "docs/a.txt" in the Trash of top folder "/media/usb" becomes
// "/media/usb/docs/a.txt". "/media/usbx/a" is refused as leaving the top folder, and "/media/usb"
// itself is refused as naming no item below it.
std::string RestorePathOf(const std::string& path, const std::string& topDir, std::string* why) {
    if (path.empty()) return Refuse(why, "the path is empty");
    if (path.front() != '/' && topDir.empty()) return Refuse(why, "a relative path in the home Trash");
    std::vector<std::string> top, parts;
    if (!topDir.empty() && (topDir.front() != '/' || !SplitPath(topDir, top))) return Refuse(why, "the Trash's top folder is no folder");
    // A relative path starts from the top folder's components, so it passes the prefix check below
    // by construction.
    if (path.front() != '/') parts = top;
    if (!SplitPath(path, parts)) return Refuse(why, "the path climbs with \"..\"");
    if (parts.size() <= top.size()) return Refuse(why, "the path names no item below its top folder");
    for (std::size_t i = 0; i < top.size(); ++i)
        if (parts[i] != top[i]) return Refuse(why, "the path leaves the top folder of its Trash");
    std::string full = JoinPath(parts);
    // PATH_MAX counts the terminating NUL, so a path of exactly that length is already too long.
    if (full.size() >= PATH_MAX) return Refuse(why, "the path is too long");
    return full;
}

std::string NormalTargetPath(const std::string& path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return {};
    std::vector<std::string> parts;
    // "/" alone and "/./" leave no components, and they are refused as naming nothing.
    if (!SplitPath(path, parts) || parts.empty()) return {};
    std::string full = JoinPath(parts);
    return full.size() < PATH_MAX ? full : std::string();
}

// The text must be exactly 19 characters, start with a digit, and be consumed by strptime to its
// end. Years before 1970 give 0.
std::uint64_t DeletionFileTime(const std::string& date) {
    std::tm tm{};
    const char* end = date.size() == 19 && std::isdigit(static_cast<unsigned char>(date[0]))
                          ? ::strptime(date.c_str(), "%Y-%m-%dT%H:%M:%S", &tm)
                          : nullptr;
    if (!end || *end || tm.tm_year < 70) return 0;
    // -1 lets mktime decide whether summer time applied at that moment, since the info gives local
    // time without an offset.
    tm.tm_isdst = -1;
    const int day = tm.tm_mday, month = tm.tm_mon;
    const std::time_t t = std::mktime(&tm);
    // mktime rolls an impossible day into the next month instead of failing, so the day and month
    // are compared with what was parsed.
    if (t == std::time_t(-1) || tm.tm_mday != day || tm.tm_mon != month) return 0;  // 31 February: no such date
    // Seconds are scaled by 10^9 for UnixToFileTime.
    return UnixToFileTime(std::int64_t(t) * 1000000000LL);
}

}  // namespace vm
