#include "volume/DriveUsers.h"

namespace vm {
namespace {
// How often a waiting reset looks again at users counted elsewhere and at its own run.
constexpr std::chrono::milliseconds kRecheck{50};
}  // namespace

CDriveUsers::Use::Use(Use&& other) noexcept : Owner(other.Owner), Where(other.Where) { other.Owner = nullptr; }

CDriveUsers::Use& CDriveUsers::Use::operator=(Use&& other) noexcept {
    if (this != &other) {
        Leave();
        Owner = other.Owner;
        Where = other.Where;
        other.Owner = nullptr;
    }
    return *this;
}

void CDriveUsers::Use::Leave() {
    if (!Owner) return;
    Owner->Leave(Where);
    Owner = nullptr;
}

CDriveUsers::Use CDriveUsers::Enter(std::function<void()> stop) {
    std::lock_guard<std::mutex> g(M);
    if (Resetting) return {};
    Users.push_back({std::move(stop)});
    return Use(this, std::prev(Users.end()));
}

void CDriveUsers::Leave(std::list<Entry>::iterator entry) {
    {
        std::lock_guard<std::mutex> g(M);
        Users.erase(entry);
    }
    Left.notify_all();
}

std::size_t CDriveUsers::Count() const {
    std::lock_guard<std::mutex> g(M);
    return Users.size();
}

void CDriveUsers::StopAll() {
    // Under the lock: a user cannot leave (and be destroyed) while it is asked to stop.
    for (const Entry& e : Users)
        if (e.Stop) e.Stop();
}

bool CDriveUsers::RunReset(std::unique_lock<std::mutex>& lock, const std::function<void()>& reset) {
    Resetting = true;
    lock.unlock();
    try {
        reset();
    } catch (...) {
    }
    lock.lock();
    Resetting = false;
    return true;
}

bool CDriveUsers::Reset(const std::function<bool()>& keepWaiting, const std::function<bool()>& othersDone,
                        const std::function<void()>& reset) {
    std::unique_lock<std::mutex> lock(M);
    for (;;) {
        // Users that came since the last look are asked too; a stop function is idempotent.
        StopAll();
        if (!Resetting && Users.empty() && (!othersDone || othersDone())) return RunReset(lock, reset);
        if (keepWaiting && !keepWaiting()) return false;
        Left.wait_for(lock, kRecheck);
    }
}

bool CDriveUsers::TryReset(const std::function<bool()>& othersDone, const std::function<void()>& reset) {
    std::unique_lock<std::mutex> lock(M);
    if (Resetting || !Users.empty() || (othersDone && !othersDone())) return false;
    return RunReset(lock, reset);
}

}  // namespace vm
