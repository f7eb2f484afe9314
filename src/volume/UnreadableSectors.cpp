#include "volume/UnreadableSectors.h"

#include <algorithm>
#include <iterator>

namespace vm {

// Cuts [first, end) out of the runs; the caller holds the lock.
void CUnreadableSectors::Remove(std::uint64_t first, std::uint64_t end) {
    auto it = Runs.upper_bound(first);
    if (it != Runs.begin()) --it;
    while (it != Runs.end() && it->first < end) {
        const std::uint64_t runFirst = it->first, runEnd = it->second;
        if (runEnd <= first) {
            ++it;
            continue;
        }
        it = Runs.erase(it);
        Total -= runEnd - runFirst;
        if (runFirst < first) {
            Runs.emplace(runFirst, first);
            Total += first - runFirst;
        }
        if (runEnd > end) {
            Runs.emplace(end, runEnd);
            Total += runEnd - end;
        }
    }
}

void CUnreadableSectors::MarkUnread(std::uint64_t first, std::uint64_t count) {
    if (count == 0) return;
    std::uint64_t end = first + std::min(count, ~std::uint64_t(0) - first);
    std::lock_guard<std::mutex> g(Lock);
    // Joins the runs it overlaps or touches into one.
    auto it = Runs.upper_bound(first);
    if (it != Runs.begin() && std::prev(it)->second >= first) --it;
    while (it != Runs.end() && it->first <= end) {
        first = std::min(first, it->first);
        end = std::max(end, it->second);
        Total -= it->second - it->first;
        it = Runs.erase(it);
    }
    Runs.emplace(first, end);
    Total += end - first;
}

void CUnreadableSectors::MarkRead(std::uint64_t first, std::uint64_t count) {
    if (count == 0 || Total.load() == 0) return;
    std::lock_guard<std::mutex> g(Lock);
    Remove(first, first + std::min(count, ~std::uint64_t(0) - first));
}

void CUnreadableSectors::Clear() {
    std::lock_guard<std::mutex> g(Lock);
    Runs.clear();
    Total = 0;
}

}  // namespace vm
