#pragma once
// Who uses a drive's found items and analyser besides its analysis: a find walking the tree, a
// read of an item, a job that keeps items. A new analysis clears the tree and replaces the
// analyser only while none of them is in: it asks each to stop (cooperatively: the user's own
// stop function, such as a find's stop flag) and waits until all have left.
//
// Threads: any thread enters and leaves; one thread at a time resets (the drive's analysis
// worker, or the window clearing results it no longer shows). A stop function is called on the
// resetting thread under the users' lock: it may only signal (set a flag), never wait or enter.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>

namespace vm {

class CDriveUsers {
    struct Entry {
        std::function<void()> Stop;
    };

public:
    // One user's stay: it leaves when this is destroyed (or Leave is called). An empty one means
    // the user was not let in: a reset is under way and what it would use is about to go.
    class Use {
    public:
        Use() = default;
        Use(Use&& other) noexcept;
        Use& operator=(Use&& other) noexcept;
        ~Use() { Leave(); }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        explicit operator bool() const { return Owner != nullptr; }
        void Leave();

    private:
        friend class CDriveUsers;
        Use(CDriveUsers* owner, std::list<Entry>::iterator entry) : Owner(owner), Where(entry) {}
        CDriveUsers* Owner = nullptr;
        std::list<Entry>::iterator Where;
    };

    CDriveUsers() = default;
    CDriveUsers(const CDriveUsers&) = delete;
    CDriveUsers& operator=(const CDriveUsers&) = delete;

    // Lets a user in; `stop` (optional) asks it to finish soon. Refused only while the reset
    // itself runs: a user that comes while a reset waits is let in and asked to stop too.
    Use Enter(std::function<void()> stop = {});

    // Asks every user to stop and waits until none is in and `othersDone` (optional: users
    // counted elsewhere) answers true, then runs `reset` with new users held off. Gives up, with
    // nothing reset, when `keepWaiting` answers false. True when `reset` ran.
    bool Reset(const std::function<bool()>& keepWaiting, const std::function<bool()>& othersDone,
               const std::function<void()>& reset);
    // Runs `reset` at once when no user is in and `othersDone` answers true; false otherwise.
    bool TryReset(const std::function<bool()>& othersDone, const std::function<void()>& reset);

    std::size_t Count() const;

private:
    void Leave(std::list<Entry>::iterator entry);
    void StopAll();
    bool RunReset(std::unique_lock<std::mutex>& lock, const std::function<void()>& reset);

    mutable std::mutex M;
    std::condition_variable Left;
    std::list<Entry> Users;
    bool Resetting = false;
};

}  // namespace vm
