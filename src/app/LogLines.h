#pragma once
// The lines of the log since the program started, oldest first. The newest lines are kept in
// memory; older ones move in batches to an unnamed file in the program's private temporary folder,
// so that a run that logs a line for each of a hundred thousand recovered files does not hold
// them all in memory, while every line stays available to the log box and to "save the log".
// Not thread-safe: the log serialises its callers.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace vm {

class CLogLines {
public:
    // `keep`: lines held in memory before the oldest `batch` of them move to the file.
    explicit CLogLines(std::size_t keep = 20000, std::size_t batch = 10000);
    ~CLogLines();
    CLogLines(const CLogLines&) = delete;
    CLogLines& operator=(const CLogLines&) = delete;

    void Add(std::string line);
    // Every line ever added (the number of the next one).
    std::size_t Count() const { return First + Recent.size(); }
    // The line with that number; empty past the end or when its file could not be read.
    std::string At(std::size_t index) const;
    // How many of them are held in memory.
    std::size_t InMemory() const { return Recent.size(); }
    // Calls `each` with every line, oldest first; stops when it returns false.
    void ForEach(const std::function<bool(const std::string&)>& each) const;

private:
    // Moves the oldest `batch` lines into the file; they stay in memory when it cannot be written.
    void MoveOldest();
    // Bytes of the file from `from` to `to`; empty when they cannot be read.
    std::string ReadRange(std::uint64_t from, std::uint64_t to) const;

    std::size_t Keep, Batch;
    std::deque<std::string> Recent;  // the lines from number `First` on
    std::size_t First = 0;
    int Fd = -1;                       // the unnamed file, -1 until lines move there
    bool FileFailed = false;           // once it failed, every line stays in memory
    std::vector<std::uint64_t> Starts;  // where each moved line starts in the file, and its end
};

}  // namespace vm
