/*
 * Runs one worker that fills a cache of 4 KiB pages and serves one range read at a time from an
 * IHexSource, while the owner thread only takes what is already cached. Everything shared sits in
 * Shared, held by both the reader and the worker's closure so that it outlives the reader. Its
 * mutex M guards the cache, the queue of wanted pages, the pending range and the flags. Peek and
 * ReadRange add work and notify Wake. Run picks the range before queued pages and reads without
 * the lock; once the destructor has set Stopped, nothing more is delivered.
 */
#include "ui/HexPageReader.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace vm::ui {
namespace {

struct Page {
    std::vector<std::uint8_t> Bytes;
    std::vector<HexByteState> States;  // Ready or Unreadable, one per byte of Bytes
    // Clock value of the last Store or Peek that touched the page; the page with the smallest is
    // evicted first.
    std::uint64_t LastUse = 0;
};

// Reads one page. Where the source delivers short before the page's end, the rest is read
// again block by block so that one bad sector spoils only its own bytes.
Page ReadPageOrThrow(const IHexSource& source, std::uint64_t page) {
    Page p;
    // Example: page 2 of a 10000-byte source starts at 8192 and is 1808 bytes long; a page at or
    // past the end has length 0.
    const std::uint64_t offset = page * CHexPageReader::kPageBytes;
    const std::uint64_t size = source.Size();
    const std::size_t length = offset < size ? std::size_t(std::min<std::uint64_t>(CHexPageReader::kPageBytes, size - offset)) : 0;
    p.Bytes.assign(length, 0);
    p.States.assign(length, HexByteState::Unreadable);
    // Bytes up to where the first read stopped are Ready; the rest stays Unreadable unless the
    // loop below reads it.
    const std::size_t got = std::min(source.Read(offset, p.Bytes.data(), length), length);
    std::fill_n(p.States.begin(), got, HexByteState::Ready);
    // Restarts at the start of the block holding the first unread byte: got 1000 gives blocks 512,
    // 1024 and 1536 up to the page's length. When the first read delivered everything, the loop
    // does not run.
    for (std::size_t block = got - got % CHexPageReader::kBlockBytes; got < length && block < length;
         block += CHexPageReader::kBlockBytes) {
        const std::size_t want = std::min(CHexPageReader::kBlockBytes, length - block);
        const std::size_t n = std::min(source.Read(offset + block, p.Bytes.data() + block, want), want);
        std::fill_n(p.States.begin() + std::ptrdiff_t(block), n, HexByteState::Ready);
        // The unread tail of each block is zeroed so nothing from the failed read remains; those
        // bytes stay Unreadable.
        std::fill(p.Bytes.begin() + std::ptrdiff_t(block + n), p.Bytes.begin() + std::ptrdiff_t(block + want), 0);
    }
    return p;
}

// The same; a page that cannot even be set up (no memory) is all unreadable, so that the
// worker goes on with the next one.
Page ReadPage(const IHexSource& source, std::uint64_t page) {
    try {
        return ReadPageOrThrow(source, page);
    } catch (...) {
        const std::uint64_t offset = page * CHexPageReader::kPageBytes, size = source.Size();
        Page p;
        // Sized like a real page at that offset, so the view marks each byte unreadable instead of
        // showing it as loading forever.
        if (offset < size) p.States.assign(std::size_t(std::min<std::uint64_t>(CHexPageReader::kPageBytes, size - offset)),
                                           HexByteState::Unreadable);
        p.Bytes.assign(p.States.size(), 0);
        return p;
    }
}

}  // namespace

struct CHexPageReader::Shared {
    struct Range {
        std::uint64_t Offset, Length;
        RangeDone Done;
    };
    // Set in the constructor before the worker starts and never changed, so reads of it take no
    // lock.
    std::shared_ptr<IHexSource> Source;
    // Called with M held, as is a range's Done, so neither may call back into the reader: M is not
    // recursive.
    std::function<void()> Arrived;
    std::mutex M;
    std::condition_variable Wake;
    std::map<std::uint64_t, Page> Pages;
    std::deque<std::uint64_t> Wanted;  // page numbers, the most recently asked first
    std::optional<Range> Job;
    std::uint64_t Clock = 0;
    // Busy means the worker is reading without M held; Stopped means the reader is gone and the
    // worker must end.
    bool Busy = false, Stopped = false;

    void Run();
    void Store(std::uint64_t page, Page p);
    std::pair<std::vector<std::uint8_t>, bool> ReadSpan(std::uint64_t offset, std::uint64_t length);
};

void CHexPageReader::Shared::Run() {
    std::unique_lock<std::mutex> lock(M);
    for (;;) {
        Wake.wait(lock, [this] { return Stopped || Job || !Wanted.empty(); });
        if (Stopped) return;
        Busy = true;
        // A pending range goes before queued pages.
        if (Job) {
            Range job = std::move(*Job);
            Job.reset();
            // The read runs unlocked, so Peek, Pending and ReadRange do not wait for a slow drive.
            lock.unlock();
            std::pair<std::vector<std::uint8_t>, bool> read;
            try {
                read = ReadSpan(job.Offset, job.Length);
            } catch (...) {
                read = {{}, false};  // no memory for the range: said as a range not read
            }
            auto& [bytes, complete] = read;
            lock.lock();
            Busy = false;
            // The reader was destroyed during the read: the bytes are dropped and Done, with
            // whatever it captured, is never called.
            if (Stopped) return;
            job.Done(std::move(bytes), complete);
            continue;
        }
        const std::uint64_t page = Wanted.front();
        Wanted.pop_front();
        // A page asked for twice may already be cached; nothing is read for it.
        if (Pages.count(page)) {
            Busy = false;
            continue;
        }
        lock.unlock();
        Page p = ReadPage(*Source, page);
        lock.lock();
        Busy = false;
        if (Stopped) return;
        Store(page, std::move(p));
        // Arrived may be empty; the destructor also sets it to null.
        if (Arrived) Arrived();
    }
}

void CHexPageReader::Shared::Store(std::uint64_t page, Page p) {
    // LastUse gets the newest Clock value, so the page just stored is never the one evicted.
    p.LastUse = ++Clock;
    Pages[page] = std::move(p);
    // At most kCachedPages pages stay cached; the oldest is found by a scan of at most 65 entries.
    if (Pages.size() <= kCachedPages) return;
    auto oldest = std::min_element(Pages.begin(), Pages.end(),
                                   [](const auto& a, const auto& b) { return a.second.LastUse < b.second.LastUse; });
    Pages.erase(oldest);
}

std::pair<std::vector<std::uint8_t>, bool> CHexPageReader::Shared::ReadSpan(std::uint64_t offset, std::uint64_t length) {
    constexpr std::size_t kChunk = 65536;
    std::vector<std::uint8_t> bytes;
    const std::uint64_t size = Source->Size();
    // A start at or past the end gives no bytes, and counts as complete only for an empty range.
    if (offset >= size) return {bytes, length == 0};
    length = std::min(length, size - offset);
    bytes.resize(std::size_t(length));
    std::uint64_t done = 0;
    // Reads 64 KiB at a time and checks Stopped between chunks, so a long copy ends soon after the
    // reader is destroyed; 200000 bytes take three full chunks and one of 3392.
    while (done < length) {
        {
            std::lock_guard<std::mutex> g(M);
            if (Stopped) break;
        }
        const std::size_t want = std::size_t(std::min<std::uint64_t>(kChunk, length - done));
        const std::size_t got = std::min(Source->Read(offset + done, bytes.data() + done, want), want);
        done += got;
        // A short read ends the range there; the bytes are trimmed to what arrived and the result
        // is incomplete.
        if (got < want) break;
    }
    bytes.resize(std::size_t(done));
    return {std::move(bytes), done == length};
}

CHexPageReader::CHexPageReader(std::shared_ptr<IHexSource> source, std::function<void()> arrived)
    : State(std::make_shared<Shared>()) {
    State->Source = std::move(source);
    State->Arrived = std::move(arrived);
    // The closure holds its own shared_ptr, so Shared lives on while the worker finishes a read
    // after the reader is gone.
    Worker.Start([state = State] { state->Run(); });
}

CHexPageReader::~CHexPageReader() {
    {
        std::lock_guard<std::mutex> g(State->M);
        State->Stopped = true;
        State->Arrived = nullptr;
        // All of this is done under M, so a worker ending a read sees Stopped before it delivers
        // anything. A range not yet started is dropped together with its callback.
        State->Job.reset();
    }
    State->Wake.notify_all();
    // CWorkerThread joins a worker that has ended and lets one still inside a read go on alone.
    Worker.WaitFor(std::chrono::milliseconds(0));
}

void CHexPageReader::Peek(std::uint64_t offset, std::vector<std::uint8_t>& out, std::vector<HexByteState>& states) {
    // Bytes that no cached page covers stay Loading, and their slots in out are left as the caller
    // passed them.
    states.assign(out.size(), HexByteState::Loading);
    bool queued = false;
    {
        std::lock_guard<std::mutex> g(State->M);
        for (std::size_t i = 0; i < out.size();) {
            // Example: offset 4090 with 16 bytes takes 6 bytes from page 0 at 4090, then 10 from
            // page 1 at 0.
            const std::uint64_t at = offset + i, page = at / kPageBytes;
            const std::size_t inPage = std::size_t(at % kPageBytes);
            const std::size_t n = std::min(out.size() - i, kPageBytes - inPage);
            auto it = State->Pages.find(page);
            if (it == State->Pages.end()) {
                auto& wanted = State->Wanted;
                // A page asked for again moves to the front instead of being queued twice. Past
                // kCachedPages the oldest request is dropped; it is asked for again if still
                // shown.
                wanted.erase(std::remove(wanted.begin(), wanted.end(), page), wanted.end());
                wanted.push_front(page);
                if (wanted.size() > kCachedPages) wanted.pop_back();
                queued = true;
            } else {
                Page& p = it->second;
                p.LastUse = ++State->Clock;
                for (std::size_t k = 0; k < n; ++k) {
                    const std::size_t j = inPage + k;
                    if (j >= p.Bytes.size()) break;
                    out[i + k] = p.Bytes[j];
                    states[i + k] = p.States[j];
                }
            }
            i += n;
        }
    }
    // The worker is woken outside the lock, and only when something was queued.
    if (queued) State->Wake.notify_all();
}

bool CHexPageReader::Pending() const {
    std::lock_guard<std::mutex> g(State->M);
    // Busy covers a page already taken from Wanted but not yet stored.
    return State->Busy || State->Job || !State->Wanted.empty();
}

void CHexPageReader::ReadRange(std::uint64_t offset, std::uint64_t length, RangeDone done) {
    {
        std::lock_guard<std::mutex> g(State->M);
        // A range the worker has already taken goes on, and its Done still runs; only one not
        // started is replaced.
        State->Job = Shared::Range{offset, length, std::move(done)};
    }
    State->Wake.notify_all();
}

}  // namespace vm::ui
