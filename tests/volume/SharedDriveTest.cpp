// One drive used by several threads at once, as a window uses it: its name and fields read while
// workers write them, its reads failing while it is closed, and its found items and analyser in
// use (reads, finds, a recovery) when a new analysis of it starts. Races here show under
// ThreadSanitizer (the "threads" suites), freed memory under AddressSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "filesystem/FindInFound.h"
#include "filesystem/Filter.h"
#include "platform/FaultyReader.h"
#include "recovery/Recovery.h"
#include "volume/DriveTestSupport.h"
#include "volume/Volume.h"

using namespace vm;
using namespace vmtest;

namespace {

constexpr const char* kImage = "fat16.img";

// A drive of the fixture image with a progress record of its own and an active run, as the
// analysis driver sets it up; reads of `bad` bytes fail.
struct SharedDrive {
    explicit SharedDrive(std::uint64_t badFrom = 0, std::uint64_t badBytes = 0) {
        Volume->Context = std::make_shared<CDriveContext>(Block);
        Volume->DevicePath = FixturePath(kImage);
        Volume->SetDeviceOpener([badFrom, badBytes](const std::string& path, int* error) -> std::shared_ptr<IDeviceReader> {
            auto file = CDeviceFile::Open(path, error);
            if (!file) return nullptr;
            auto faults = std::make_shared<CFaultyReader>(file);
            if (badBytes) faults->AddBadRange(badFrom, badBytes);
            return faults;
        });
        Volume->RunId = 1;
        Block->RunId = 1;
        Block->Running = 1;
    }
    // The files of the tree as handles (their items stay filed until the next analysis).
    std::vector<ItemHandle> Files() const {
        std::lock_guard g(Volume->FoundTree.Mutex());
        std::vector<FoundItem*> all;
        Volume->FoundTree.Snapshot(all);
        std::vector<ItemHandle> out;
        for (const FoundItem* item : all)
            if (!item->Is(FI_FOLDER) && !item->Is(FI_DRIVE) && item->SizeKnown()) out.push_back(Volume->FoundTree.HandleOf(item));
        return out;
    }
    std::shared_ptr<ProgressBlock> Block = std::make_shared<ProgressBlock>();
    std::shared_ptr<CVolume> Volume = std::make_shared<CVolume>(VK_IMAGE);
};

}  // namespace

// The name is computed under the drive's lock on every call (it was a member rewritten by every
// caller); the record of failed reads is flushed under its own lock (Close flushed it unlocked);
// the fields a parse of the boot sector writes are stored under the drive's lock.
TEST(SharedDrive, NameFieldsAndFailedReadsAreSafeOnEveryThread) {
    if (!HaveFixture(kImage)) GTEST_SKIP() << "no " << kImage;
    SharedDrive d(64 * 512, 64 * 512);
    ASSERT_EQ(d.Volume->ParseBootSector(), 1);
    CVolume& v = *d.Volume;
    std::vector<std::thread> work;
    for (int r = 0; r < 2; ++r)
        work.emplace_back([&v, r] {
            std::uint8_t sector[512];
            for (int i = 0; i < 100; ++i) {
                v.ReadSectors(sector, 64 + (i + r) % 64, 1);  // fails: a run of failures
                v.ReadSectors(sector, 200 + i, 1);           // reads: the run is reported
            }
        });
    work.emplace_back([&v] {
        for (int i = 0; i < 20; ++i) v.ParseBootSector();
    });
    std::atomic<bool> done{false};
    std::thread closer([&] {
        while (!done) v.Close();
    });
    std::thread window([&] {
        while (!done) {
            EXPECT_EQ(v.GetDisplayName(), kImage);
            EXPECT_EQ(v.GetFileSystemName(), "FAT16");
            EXPECT_EQ(v.Snapshot().FileSystemName, "FAT16");
        }
    });
    for (auto& t : work) t.join();
    done = true;
    closer.join();
    window.join();
    const VolumeSnapshot s = v.Snapshot();
    EXPECT_EQ(s.DisplayName, kImage);
    EXPECT_EQ(s.TotalBytes, std::filesystem::file_size(FixturePath(kImage)));
}

// A new analysis asks every user of the drive's tree and analyser to stop, waits until all have
// left (and until jobs that keep items, such as a recovery, have ended), and only then clears the
// tree. A stop of its own run while it waits gives the analysis up and leaves the tree alone.
TEST(SharedDrive, NewAnalysisStopsAndWaitsForTheUsersOfTheTree) {
    if (!HaveFixture(kImage)) GTEST_SKIP() << "no " << kImage;
    enum class User { Find, Job, StoppedRun };
    for (User kind : {User::Find, User::Job, User::StoppedRun}) {
        SCOPED_TRACE(int(kind));
        SharedDrive d;
        CVolume& v = *d.Volume;
        ASSERT_EQ(v.ParseBootSector(), 1);
        v.AnalyseFileSystem();
        const std::vector<ItemHandle> files = d.Files();
        ASSERT_FALSE(files.empty());
        const std::uint64_t before = v.FoundTree.Generation();

        std::atomic<bool> stopAsked{false};
        CDriveUsers::Use use;
        if (kind == User::Job) ++v.Users;
        else use = v.FoundUsers.Enter([&] { stopAsked = true; });
        LogMark mark;
        std::thread again([&] { v.AnalyseFileSystem(); });
        if (kind != User::Job) {
            EXPECT_TRUE(WaitUntil([&] { return stopAsked.load(); }));
        }
        EXPECT_TRUE(WaitUntil([&] { return mark.Count("waits for the work that reads its found items") == 1; }));
        // Still the tree the user reads: its items are filed, and read through the same analyser.
        EXPECT_EQ(v.FoundTree.Generation(), before);
        ItemSnapshot item;
        EXPECT_TRUE(v.FoundTree.Read(files[0], item));
        if (kind == User::StoppedRun) {
            d.Block->Running = 0;
            again.join();  // given up while the user is still in
        }
        if (kind == User::Job) --v.Users;
        else use.Leave();
        if (again.joinable()) again.join();
        EXPECT_EQ(v.FoundTree.Generation(), kind == User::StoppedRun ? before : before + 1);
        EXPECT_EQ(v.FoundTree.IsCurrent(files[0]), kind == User::StoppedRun);
    }
}

// Reads of items, finds and a recovery go on while the drive is analysed again and again: none
// of them reads a freed item or a replaced analyser (as they did), and every read of an item
// whose handle is still current gives the item's bytes. The window that started the recovery
// reads the recovery settings meanwhile: the worker writes them no more (it appended the
// folder's separator to the shared string).
TEST(SharedDrive, ReadsFindsAndARecoveryDuringNewAnalyses) {
    if (!HaveFixture(kImage)) GTEST_SKIP() << "no " << kImage;
    SharedDrive d;
    CVolume& v = *d.Volume;
    ASSERT_EQ(v.ParseBootSector(), 1);
    v.AnalyseFileSystem();
    std::vector<FoundItem*> all;
    v.FoundTree.Snapshot(all);
    std::vector<FoundItem*> selection;
    for (FoundItem* item : all)
        if (!item->Is(FI_FOLDER) && !item->Is(FI_DRIVE) && !item->Is(FI_DELETED)) selection.push_back(item);

    TempDir out;
    RecoverySettings settings;
    settings.RecoveryFolder = out.File("recovered");
    CRecovery job;
    job.SetSettings(&settings);
    ASSERT_GT(job.BuildRecoveryList(v.FoundTree, selection, SelectionSource::List), 0u);
    ASSERT_TRUE(job.StartRecovery(&v));

    std::atomic<bool> done{false};
    std::thread reader([&] {
        std::vector<std::uint8_t> buffer;
        while (!done) {
            for (const ItemHandle& h : d.Files()) {
                ItemSnapshot item;
                if (!v.FoundTree.Read(h, item)) continue;
                buffer.resize(std::size_t(std::min<std::uint64_t>(item.Fields.Size, 1 << 16)));
                const std::uint32_t got = v.ReadItem(item.Named(), buffer.data(), 0, std::uint32_t(buffer.size()));
                // Nothing is read only while a new analysis clears the tree the handle came from.
                if (!item.Is(FI_DELETED) && got != buffer.size()) {
                    EXPECT_TRUE(WaitUntil([&] { return !v.FoundTree.IsCurrent(h); })) << item.Name;
                }
            }
        }
    });
    std::thread finder([&] {
        CFilter filter;
        CFindInFound find;
        find.Criteria.DeletedOnly = 0;
        while (!done) {
            find.Start(v, filter);
            find.Wait();
            for (const FindResult& r : find.Results()) EXPECT_FALSE(r.Item.Name.empty());
        }
    });
    std::thread analyst([&] {
        for (int i = 0; i < 4; ++i) v.AnalyseFileSystem();
    });
    while (job.IsRunning()) EXPECT_EQ(settings.RecoveryFolder, out.File("recovered") + "/");
    job.Wait();
    analyst.join();
    done = true;
    reader.join();
    finder.join();
    EXPECT_EQ(job.Count(RR_DONE), selection.size());
    EXPECT_EQ(job.Count(RR_FAILED), 0u);
    EXPECT_GT(v.FsFiles.load(), 0);
}
