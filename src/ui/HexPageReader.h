#pragma once
// Reads a slow hex source (a file or a found item on a drive that may hang or fail) on a worker
// of its own, into a small cache of pages, so that the window never waits for a drive. The view
// asks for bytes and gets at once what the cache holds: the bytes, "not read yet" (the page is
// queued, the most recently asked first) or "unreadable" (the source failed there; no zeros
// stand in for bytes that could not be read). Whenever a page or a range arrives the reader calls
// the owner's callback on the worker; the callback must only post to the window thread.
//
// Threading: the public functions are for one owner thread. Destroying the reader stops the
// callbacks at once and never waits for a read under way: the worker shares the source and
// finishes that read on its own before it ends.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ui/HexSource.h"
#include "volume/WorkerThread.h"

namespace vm::ui {

enum class HexByteState : std::uint8_t { Loading, Ready, Unreadable };

class CHexPageReader {
public:
    static constexpr std::size_t kPageBytes = 4096;
    static constexpr std::size_t kBlockBytes = 512;  // the unit a failed page is read again in
    static constexpr std::size_t kCachedPages = 64;

    // `arrived` is called on the worker after each page or range it has read.
    CHexPageReader(std::shared_ptr<IHexSource> source, std::function<void()> arrived);
    ~CHexPageReader();
    CHexPageReader(const CHexPageReader&) = delete;
    CHexPageReader& operator=(const CHexPageReader&) = delete;

    // Fills `out` with the bytes [offset, offset + out.size()) as far as the cache has them and
    // `states` with each byte's state (states.size() == out.size()); pages not cached are queued.
    void Peek(std::uint64_t offset, std::vector<std::uint8_t>& out, std::vector<HexByteState>& states);
    // True while pages asked for have not arrived.
    bool Pending() const;

    // Reads [offset, offset + length) on the worker and hands the bytes to `done` there, with
    // `complete` false when a part could not be read (the bytes then end before it). A newer
    // range replaces one not started yet.
    using RangeDone = std::function<void(std::vector<std::uint8_t> bytes, bool complete)>;
    void ReadRange(std::uint64_t offset, std::uint64_t length, RangeDone done);

private:
    struct Shared;
    std::shared_ptr<Shared> State;
    CWorkerThread Worker;
};

}  // namespace vm::ui
