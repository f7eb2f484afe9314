/*
 * Puts together the process log: every line is time-stamped, tagged by level, appended to an
 * optional size-limited file, stored in CLogLines, echoed and announced to the log view. One mutex
 * guards all state. Write builds and stores each line under that mutex, but it copies the echo
 * callback and the post flag first and calls them only after the lock is released, so those calls
 * run without holding the log's mutex. SaveAndShow dumps every stored line to a temporary file and
 * passes its path to the opener.
 */
#include "app/Log.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/Notify.h"
#include "platform/FileTime.h"
#include "platform/TempFolder.h"

namespace vm {
namespace {

CLog g_defaultLog;
// Atomic so that Log() can be read from any thread while start-up swaps the instance in.
std::atomic<CLog*> g_log{&g_defaultLog};

const char* LevelWord(int level) {
    switch (level) {
        case LOG_DEBUG: return "DBG: ";
        case LOG_ERROR: return "ERR: ";
        case LOG_CRITICAL: return "CRITICALERR: ";
        default: return "";
    }
}

// Loops over partial writes and retries when interrupted. It returns false on an error or a
// zero-byte write, so callers count only data that was fully written.
bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

CLog& Log() { return *g_log.load(std::memory_order_acquire); }
// A null pointer falls back to the built-in default log instead of leaving Log() dangling.
void SetGlobalLog(CLog* log) { g_log.store(log ? log : &g_defaultLog, std::memory_order_release); }

CLog::~CLog() {
    if (hFile >= 0) ::close(hFile);
}

std::string CLog::TimeStamp() {
    auto now = std::chrono::system_clock::now();
    // Records the FILETIME of this line for LastTime; it changes only while time stamps are on.
    LastStamp = UnixToFileTime(std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count());
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    char date[100], time[100];
    // A format that does not fit leaves an empty part instead of undefined buffer contents.
    if (std::strftime(date, sizeof date, "%x", &local) == 0) date[0] = 0;
    if (std::strftime(time, sizeof time, "%X", &local) == 0) time[0] = 0;
    return std::string(date) + " " + time;
}

void CLog::Write(const std::string& text, int level) {
    try {
        std::function<void(const std::string&)> echo;
        std::string echoed;
        std::size_t number = 0;
        bool post = false;
        {
            std::lock_guard<std::mutex> g(Lock);
            std::string line;
            if (TimeStamps) {
                line = TimeStamp();
                line += " - ";
            }
            line += LevelWord(level);
            line += text;
            if (WriteToFile) AppendToFile(line);
            post = ViewAttached;
            echo = Echo;
            if (echo) echoed = line;
            // The new line's number is the count before it is added, so the posted number matches
            // CLog::Line(number).
            number = Stored.Count();
            Stored.Add(std::move(line));
        }
        // Echo and post run after the lock is released.
        if (echo) echo(echoed);
        if (post) Notifier().Post(msg::LogLine, std::uintptr_t(number), 0);
    } catch (...) {
        // Logging never fails its caller.
    }
}

// If the open fails, file output is switched off, so later lines skip the file rather than
// retrying on every write.
bool CLog::OpenFile() {
    int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_APPEND | (Overwrite ? O_TRUNC : 0);
    hFile = ::open(FileName.c_str(), flags, 0644);
    if (hFile < 0) {
        WriteToFile = false;
        return false;
    }
    struct stat st {};
    // The running byte count starts from the file's existing size so that appending respects the
    // limit.
    FileBytes = ::fstat(hFile, &st) == 0 ? std::uint64_t(st.st_size) : 0;
    // After a roll-over the renamed file is gone, so reopening must append, not truncate again.
    Overwrite = false;  // a reopened file (after a size roll-over) is appended to
    return true;
}

void CLog::AppendToFile(const std::string& line) {
    // hFile is -1 after a failed roll-over; the reopen here is then skipped because WriteToFile
    // was cleared.
    if (hFile < 0 && !OpenFile()) return;
    std::string data = line + "\r\n";
    // The FileBytes>0 test lets a single line larger than the limit go into an empty file instead
    // of rolling over on every write. With maxSizeKB 1 (1024 bytes), 1000 bytes written and a
    // 30-character line (32 with CRLF), 1032>1024 and the file rolls over.
    if (MaxFileBytes && FileBytes + data.size() > MaxFileBytes && FileBytes > 0) {
        ::close(hFile);
        hFile = -1;
        // rename replaces an earlier FILE.old, so only one old generation is kept.
        std::string old = FileName + ".old";
        ::rename(FileName.c_str(), old.c_str());
        if (!OpenFile()) return;
    }
    // FileBytes grows only after a full write, so a failed write is not counted.
    if (WriteAll(hFile, data)) FileBytes += data.size();
}

// Closes any open file before applying the new settings; an empty name turns file output off.
void CLog::SetFileOutput(bool enabled, const std::string& fileName, bool overwrite, std::uint32_t maxSizeKB) {
    std::lock_guard<std::mutex> g(Lock);
    if (hFile >= 0) ::close(hFile);
    hFile = -1;
    FileName = fileName;
    Overwrite = overwrite;
    MaxFileBytes = std::uint64_t(maxSizeKB) * 1024;
    WriteToFile = enabled && !fileName.empty();
    if (WriteToFile) OpenFile();
}

bool CLog::WritesToFile() const {
    std::lock_guard<std::mutex> g(Lock);
    return WriteToFile;
}

std::string CLog::FilePath() const {
    std::lock_guard<std::mutex> g(Lock);
    return WriteToFile ? FileName : std::string();
}

// Reports failure through Error, which goes through Write and takes the lock, so this call comes
// before the lock is taken here.
int CLog::SaveAndShow() {
    std::string path;
    int fd = CreateTempFile("Recovery log file.txt", &path);
    if (fd < 0) {
        Error(BuiltinString(186));
        return 0;
    }
    std::function<void(const std::string&)> opener;
    {
        std::lock_guard<std::mutex> g(Lock);
        std::string data;
        bool written = true;
        Stored.ForEach([&](const std::string& line) {
            data += line;
            data += "\r\n";
            // Flushes about every megabyte so that a long log is never held whole in one string;
            // returning false stops ForEach after a failed write.
            if (data.size() >= (1 << 20)) {
                written = WriteAll(fd, data);
                data.clear();
            }
            return written;
        });
        if (written) WriteAll(fd, data);
        SavedPath = path;
        opener = Opener;
    }
    ::close(fd);
    // The opener is called after the lock is released and the file is closed, so the viewer sees
    // the full contents.
    if (opener) opener(path);
    return 1;
}

std::string CLog::SavedLogPath() const {
    std::lock_guard<std::mutex> g(Lock);
    return SavedPath;
}

// Send blocks until the window has handled the text.
int CLog::ShowStatus(int id) {
    Notifier().Send(msg::StatusText, std::uintptr_t(id), 0);
    return 1;
}

void CLog::SetTimeStamps(bool on) {
    std::lock_guard<std::mutex> g(Lock);
    TimeStamps = on;
}

void CLog::AttachLogView(bool attached) {
    std::lock_guard<std::mutex> g(Lock);
    ViewAttached = attached;
}

void CLog::SetEcho(std::function<void(const std::string&)> echo) {
    std::lock_guard<std::mutex> g(Lock);
    Echo = std::move(echo);
}

void CLog::SetOpener(std::function<void(const std::string&)> opener) {
    std::lock_guard<std::mutex> g(Lock);
    Opener = std::move(opener);
}

std::size_t CLog::LineCount() const {
    std::lock_guard<std::mutex> g(Lock);
    return Stored.Count();
}

std::string CLog::Line(std::size_t index) const {
    std::lock_guard<std::mutex> g(Lock);
    return Stored.At(index);
}

std::vector<std::string> CLog::Lines() const {
    std::lock_guard<std::mutex> g(Lock);
    std::vector<std::string> lines;
    Stored.ForEach([&](const std::string& line) {
        lines.push_back(line);
        return true;
    });
    return lines;
}

// Stops scanning at the first match; lines that were moved out of memory are read back from their
// file.
bool CLog::Contains(std::string_view needle) const {
    std::lock_guard<std::mutex> g(Lock);
    bool found = false;
    Stored.ForEach([&](const std::string& line) {
        found = line.find(needle) != std::string::npos;
        return !found;
    });
    return found;
}

std::uint64_t CLog::LastTime() const {
    std::lock_guard<std::mutex> g(Lock);
    return LastStamp;
}

}  // namespace vm
