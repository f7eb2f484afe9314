/*
 * Stores log lines so that only the newest stay in memory. When Add pushes the count past Keep,
 * MoveOldest writes the oldest Batch lines back to back into an unnamed private file and records
 * each line's byte boundaries in Starts. Lines numbered below First are read back from the file by
 * offset, either one at a time (At) or in chunks of about a megabyte (ForEach). After a single
 * file failure, lines stop moving and memory grows instead.
 */
#include "app/LogLines.h"

#include <cerrno>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include "platform/TempFolder.h"

namespace vm {
namespace {

// pwrite at an explicit offset, which retries on EINTR and on partial writes and stops on an error
// or zero-byte write.
bool WriteAllAt(int fd, const std::string& data, std::uint64_t at) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, off_t(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

// An unnamed file in the private temporary folder: nothing is left behind, whatever ends the
// program, and no other user can reach it.
int OpenUnnamedFile() {
    const std::string folder = TempFolder();
    if (folder.empty()) return -1;
    // O_TMPFILE makes a file with no directory entry, which disappears when its descriptor closes.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // A file system without unnamed files: a named one, removed at once.
    std::string path;
    fd = CreateTempFile("log-lines-" + std::to_string(::getpid()), &path);
    // Unlinking right away keeps the open descriptor usable while no name is left behind.
    if (fd >= 0) ::unlink(path.c_str());
    return fd;
}

}  // namespace

CLogLines::CLogLines(std::size_t keep, std::size_t batch) : Keep(keep), Batch(batch ? batch : 1) {
    // Batch is at least 1 and at most Keep, so a move never takes more lines than are held; keep 0
    // with batch 5 gives Batch 1.
    if (Batch > Keep) Batch = Keep ? Keep : 1;
}

CLogLines::~CLogLines() {
    if (Fd >= 0) ::close(Fd);
}

void CLogLines::Add(std::string line) {
    Recent.push_back(std::move(line));
    // While FileFailed is set, no move is tried, so each Add only grows Recent.
    if (Recent.size() > Keep && !FileFailed) MoveOldest();
}

void CLogLines::MoveOldest() {
    if (Fd < 0 && (Fd = OpenUnnamedFile()) < 0) {
        FileFailed = true;
        return;
    }
    // Starts[k] is where line k begins and Starts[k+1] where it ends. For the lines "ab" and
    // "cde", Starts is {0,2,5}, and Starts.size() is always First+1 once anything has moved.
    if (Starts.empty()) Starts.push_back(0);
    std::string data;
    std::vector<std::uint64_t> starts;
    // Lines are stored with no separator, so their boundaries are known only from Starts.
    std::uint64_t end = Starts.back();
    for (std::size_t i = 0; i < Batch && i < Recent.size(); ++i) {
        data += Recent[i];
        end += Recent[i].size();
        starts.push_back(end);
    }
    // On a failed write nothing is changed: Starts, Recent and First stay as they were and the
    // lines remain in memory.
    if (!WriteAllAt(Fd, data, Starts.back())) {
        FileFailed = true;
        return;
    }
    Starts.insert(Starts.end(), starts.begin(), starts.end());
    Recent.erase(Recent.begin(), Recent.begin() + std::ptrdiff_t(starts.size()));
    First += starts.size();
}

std::string CLogLines::ReadRange(std::uint64_t from, std::uint64_t to) const {
    std::string bytes(std::size_t(to - from), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(Fd, bytes.data() + done, bytes.size() - done, off_t(from + done));
        if (n < 0 && errno == EINTR) continue;
        // A read that fails or ends early returns empty text rather than partial bytes.
        if (n <= 0) return {};
        done += std::size_t(n);
    }
    return bytes;
}

std::string CLogLines::At(std::size_t index) const {
    if (index >= Count()) return {};
    // Line index reads the bytes between Starts[index] and Starts[index+1]; newer lines are
    // indexed from First into Recent.
    return index < First ? ReadRange(Starts[index], Starts[index + 1]) : Recent[index - First];
}

void CLogLines::ForEach(const std::function<bool(const std::string&)>& each) const {
    // The moved lines are read back about a megabyte at a time.
    constexpr std::uint64_t kChunk = 1 << 20;
    for (std::size_t i = 0; i < First;) {
        std::size_t end = i + 1;
        while (end < First && Starts[end + 1] - Starts[i] <= kChunk) ++end;
        const std::string chunk = ReadRange(Starts[i], Starts[end]);
        for (const std::uint64_t base = Starts[i]; i < end; ++i) {
            // If the chunk could not be read, each of its lines is passed as empty text so that
            // the numbering stays aligned.
            const std::string line = chunk.empty() ? std::string()
                                                   : chunk.substr(std::size_t(Starts[i] - base),
                                                                  std::size_t(Starts[i + 1] - Starts[i]));
            if (!each(line)) return;
        }
    }
    for (const auto& line : Recent)
        if (!each(line)) return;
}

}  // namespace vm
