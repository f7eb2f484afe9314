#pragma once
// The sectors of a drive that could not be read: every failed read marks its sectors, every read
// that delivers a sector clears it again, so a block read that failed for one bad sector and was
// then read sector by sector counts that one sector only. Kept as sorted runs, so a failing disk
// with long bad stretches costs one entry per stretch.
//
// Threads: the drive's readers mark, the window reads the count; a mutex guards the runs.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

namespace vm {

class CUnreadableSectors {
public:
    // Sectors [first, first + count) could not be read.
    void MarkUnread(std::uint64_t first, std::uint64_t count);
    // Sectors [first, first + count) were read.
    void MarkRead(std::uint64_t first, std::uint64_t count);
    // How many sectors are unreadable now.
    std::uint64_t Count() const { return Total.load(); }
    void Clear();

private:
    void Remove(std::uint64_t first, std::uint64_t end);

    mutable std::mutex Lock;
    std::map<std::uint64_t, std::uint64_t> Runs;  // first sector → end (exclusive); disjoint, not touching
    std::atomic<std::uint64_t> Total{0};
};

}  // namespace vm
