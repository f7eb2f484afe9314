/*
 * Checks the analysis driver of CLocalComputer. A fake analyser is registered for FS_FAT16_SMALL;
 * it files a scripted number of folders and files, then returns, waits for a stop, sleeps through
 * a stop or throws. The fixture and the analyser maker share one map of Scripts keyed by volume
 * pointer, so a script set through ScriptOf before a start is the one the worker follows. Each
 * test replaces the sector search as it needs. It starts full or single-phase runs and checks the
 * log order through LogMark, the codes recorded by Sink(), the progress block, the drive state and
 * the analysis queue. Later tests cover workers that outlive a stop, superseded runs,
 * ProgressBlock::Percent, a window that is slow to answer, and a real FAT12 image.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <stdexcept>

#include "filesystem/AnalyserFactory.h"
#include "volume/AnalysisSettings.h"
#include "volume/DriveTestSupport.h"
#include "volume/LocalComputer.h"
#include "volume/SectorSearch.h"

using namespace vm;
using namespace vmtest;
using namespace std::chrono_literals;

namespace {

// What the fake analyser of one drive does.
struct Script {
    // What Analyse does after filing its items: Quick returns at once, UntilStopped polls
    // Progress().Running until a stop clears it, IgnoresStop sleeps for Hold whatever happens, and
    // Throws raises std::runtime_error.
    enum Mode { Quick, UntilStopped, IgnoresStop, Throws } Run = Quick;
    // The first Folders indices become folders and the rest files; with the defaults, ids 100 and
    // 101 are folders and 102 to 104 are files.
    int Folders = 2, Files = 3;
    std::chrono::milliseconds Hold{0};
    // Atomic because the worker sets it while the test thread polls it; tests wait on it to know
    // the worker is inside Analyse.
    std::atomic<bool> Started{false};
};

// Files the script's folders and files as the FAT analyser would, then behaves as told.
class CFakeAnalyser : public CFileSystem {
public:
    // The script is shared, so the fixture's map and this analyser see the same Run, Hold and
    // Started.
    CFakeAnalyser(CVolume* volume, std::shared_ptr<Script> script) : CFileSystem(volume), S(std::move(script)) {}
    int Analyse() override {
        S->Started = true;
        for (int i = 0; i < S->Folders + S->Files; ++i) {
            const bool folder = i < S->Folders;
            // One index runs across folders and files, so the defaults give dir0, dir1, file2.txt,
            // file3.txt and file4.txt; this is why the full run looks for "Found file: file2.txt".
            std::string name = folder ? "dir" + std::to_string(i) : "file" + std::to_string(i) + ".txt";
            FoundItem item;
            item.Flags = std::uint16_t(FI_NAMED | (folder ? FI_FOLDER : 0));
            item.Id = std::uint32_t(100 + i);
            item.ParentId = 0;
            item.Name = name.c_str();
            pVolume->AddFileSystemItem(item);
        }
        // Keeps the worker inside the file-system phase, so a stop is sure to arrive during it.
        if (S->Run == Script::UntilStopped)
            while (pVolume->Progress().Running) std::this_thread::sleep_for(2ms);
        if (S->Run == Script::IgnoresStop) std::this_thread::sleep_for(S->Hold);
        // The throw comes only after the items are filed, so failure cases still have a filled
        // tree when the error is reported.
        if (S->Run == Script::Throws) throw std::runtime_error("damaged");
        return 0;
    }

private:
    std::shared_ptr<Script> S;
};

// A find of the sector search; without an offset, at a position of its own.
std::unique_ptr<FoundItem> Find(std::int16_t type, std::uint16_t flags = 0, const char* name = "lost.doc",
                                std::uint64_t offset = 0) {
    // Atomic because sector searches call Find on worker threads. It starts at 1 << 20 and is
    // advanced before use, so the first automatic offset is 1052672 and each later one is 4096
    // higher; all of them stay above the small explicit offsets the tests give.
    static std::atomic<std::uint64_t> next{1 << 20};
    auto item = std::make_unique<FoundItem>();
    item->FileType = type;
    // A zero offset means "pick one", so an explicit offset of 0 cannot be asked for.
    item->DataOffset = offset ? offset : (next += 4096);
    item->Flags = flags;
    item->Name = name;
    return item;
}

// The driver's own notifications, without the found tree's.
std::vector<std::uint32_t> Codes(const std::vector<CRecordingSink::Entry>& entries) {
    // Leaving out FoundTreeChanged keeps the expected code sequences independent of how often the
    // tree reports changes.
    std::vector<std::uint32_t> codes;
    for (const auto& e : entries)
        if (e.code != msg::FoundTreeChanged) codes.push_back(e.code);
    return codes;
}

// Counts what the shared recording sink holds for one code since the last Clear; Ended and the
// WaitUntil predicates poll it.
int Posted(std::uint32_t code) { return int(Sink().EntriesWithCode(code).size()); }

// Collects the found volumes that the drive list would add.
struct FoundVolumes {
    explicit FoundVolumes(CLocalComputer& c) {
        // The handler captures this, so the FoundVolumes object must outlive every call the drive
        // list makes to it during the test's runs.
        c.FoundVolumeHandler = [this](CVolume& on, const FoundItem& request) {
            Drives.push_back(&on);
            Requests.push_back(request);
        };
    }
    std::vector<CVolume*> Drives;
    std::vector<FoundItem> Requests;
};

}  // namespace

class Driver : public ::testing::Test {
protected:
    void SetUp() override {
        Sink().Clear();
        // These free setters change shared settings that earlier tests may have left changed; a
        // stop, for instance, clears the sector-scan setting. Each test therefore starts from the
        // same values.
        SetSectorScanAfterFs(false);
        SetLogFoundFiles(false);
        SetAnalysisQueue(true);
        // The map pointer is captured by value, so the maker keeps the map alive. Like ScriptOf,
        // it creates a default Script the first time it sees a volume, so either side may create
        // it first.
        PreviousMaker = SetAnalyserMaker(FS_FAT16_SMALL, [scripts = Scripts](CVolume* v) {
            auto& s = (*scripts)[v];
            if (!s) s = std::make_shared<Script>();
            return std::make_unique<CFakeAnalyser>(v, s);
        });
        // Saves the search in place for TearDown and installs an empty one; tests that need finds
        // install their own.
        PreviousSearch = SetSectorSearch({});
    }
    void TearDown() override {
        // Restores the maker and search saved in SetUp, so later suites see what was there before
        // this fixture.
        SetAnalyserMaker(FS_FAT16_SMALL, PreviousMaker);
        SetSectorSearch(PreviousSearch);
    }

    // A drive image whose boot sector says FAT16, or one without a file system.
    std::shared_ptr<CVolume> Image(const std::string& name, bool fat16 = true) {
        // 128 sectors of 512 bytes. With fat16 false the image stays all zeros, which the
        // no-file-system test relies on.
        std::vector<std::uint8_t> bytes(128 * 512, 0);
        if (fat16) {
            bytes[11] = 0x00, bytes[12] = 0x02, bytes[13] = 1, bytes[19] = 128;
            std::memcpy(&bytes[54], "FAT16   ", 8);
            bytes[510] = 0x55, bytes[511] = 0xAA;
        }
        WriteFile(Dir.File(name), bytes);
        auto v = Computer.AddImage(Dir.File(name));
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // that return void.
        EXPECT_TRUE(v);
        return v;
    }
    // Run and Hold are plain fields read by the worker, so tests set them before the drive is
    // started.
    Script& ScriptOf(const std::shared_ptr<CVolume>& v) {
        auto& s = (*Scripts)[v.get()];
        if (!s) s = std::make_shared<Script>();
        return *s;
    }
    bool Ended(int count = 1) {
        // The count is cumulative since SetUp cleared the sink, so a second run in the same test
        // waits with Ended(2).
        return WaitUntil([&] { return Posted(msg::AnalysisEnded) >= count; });
    }

    TempDir Dir;
    // Held by shared_ptr so the maker lambda installed in SetUp can share it. It is keyed by the
    // raw CVolume pointer that the maker receives.
    std::shared_ptr<std::map<CVolume*, std::shared_ptr<Script>>> Scripts =
        std::make_shared<std::map<CVolume*, std::shared_ptr<Script>>>();
    // Declared after Dir and Scripts, so it is destroyed before them; its destructor's stop of any
    // run happens while the images and scripts still exist.
    CLocalComputer Computer;
    AnalyserMaker PreviousMaker;
    SectorSearchRun PreviousSearch;
};

TEST_F(Driver, FullRunFilesItemsLogsAndEnds) {
    auto a = Image("a.dsk");
    SetLogFoundFiles(true);
    LogMark mark;
    ASSERT_TRUE(Computer.StartAnalysis(a.get()));
    ASSERT_TRUE(Ended());
    // Also waits up to 1000 ms for the worker thread, not only for the posted end, before the tree
    // and the analyser are read.
    a->hAnalyseThread.WaitFor(1000ms);

    const std::vector<std::string> order = {"Initializing drive a.dsk", "Beginning file system analysis.",
                                            "Found file: file2.txt", "Analysis duration: 0 minute(s), 0 second(s).",
                                            "Analysis completed. Found 2 folder(s) and 3 file(s)."};
    // Each expected line must appear after the one before it, which checks the order of the log
    // and not only its content.
    int last = -1;
    for (const auto& line : order) {
        int at = mark.Find(line);
        EXPECT_GT(at, last) << line;
        last = at;
    }
    // Only the three files are logged as found, not the two folders.
    EXPECT_EQ(mark.Count("Found file: "), 3);
    EXPECT_EQ(Codes(Sink().Entries()),
              (std::vector<std::uint32_t>{msg::StatusText, msg::FileSystemPhaseEnded, msg::AnalysisEnded}));
    EXPECT_EQ(Sink().Entries()[0].wParam, 57211u);
    EXPECT_EQ(Sink().Entries().back().wParam, DriveIdParam(a->RootItem.SignedId()));
    EXPECT_EQ(Sink().Entries().back().lParam, AR_DONE);
    // After a normal end the driver has cleared the run's Running flag and put the drive back to
    // ready.
    EXPECT_EQ(Computer.Progress().Running, 0);
    EXPECT_EQ(a->State, VS_READY);
    EXPECT_TRUE(Computer.AnalysisQueue().empty());
    // Drive root, the analyser's root folder and five items.
    EXPECT_EQ(a->FoundTree.Count(), 7u);
    EXPECT_EQ(a->FoundTree.RootId, 0);
    EXPECT_EQ(a->pFileSystem->RootFolder.ParentId, a->RootItem.Id);
    EXPECT_EQ(a->FoundTree.FindById(0), &a->pFileSystem->RootFolder);
}

TEST_F(Driver, NoFileSystemGoesOnToSectorPhaseAndRoutesFinds) {
    auto a = Image("blank.dsk", false);
    FoundVolumes found(Computer);
    // Runs on the worker during the sector phase.
    SetSectorSearch([](CVolume& v) {
        // A file of the file system at 12288: a find there only marks it.
        FoundItem known;
        known.DataOffset = 12288;
        known.Name = "known.xls";
        known.Id = 77;
        // The offset index is switched on before the known file is added, so a find at the same
        // offset can be matched to it.
        v.FoundTree.EnableOffsetIndex(true);
        v.FoundTree.AddFound(known, false);
        v.AddSectorItem(Find(40, 0, "lost.doc", 4096));
        v.AddSectorItem(Find(40, FI_FOLDER, "folder", 8192));
        v.AddSectorItem(Find(41, 0, "matched.xls", 12288));
        v.AddSectorItem(Find(7));   // an NTFS boot sector: a found volume, never a file
        v.AddSectorItem(Find(10));  // no catalogue type: ignored
        v.AddSectorItem(nullptr);
    });
    SetSectorScanAfterFs(true);
    SetLogFoundFiles(true);
    LogMark mark;
    ASSERT_TRUE(Computer.StartAnalysis(a.get()));
    ASSERT_TRUE(Ended());

    EXPECT_LT(mark.Find("No file system detected! File system analysis skipped."),
              mark.Find("Starting drive sector analysis, searching for lost files."));
    // The file-system phase files nothing. The sector phase counts lost.doc as a file and "folder"
    // as a folder; matched.xls only marks known.xls, type 7 goes to the found-volume handler, and
    // type 10 and the null item are dropped.
    EXPECT_LT(mark.Find("Analysis completed. Found 0 folder(s) and 0 file(s)."),
              mark.Find("Analysis completed. Found 1 folder(s) and 1 file(s)."));
    EXPECT_EQ(mark.Count("Found file: "), 2);  // the signature match is logged, not counted
    // Only the type-7 find reaches FoundVolumeHandler, with the drive's root item as its parent.
    ASSERT_EQ(found.Requests.size(), 1u);
    EXPECT_EQ(found.Drives[0], a.get());
    EXPECT_EQ(found.Requests[0].ParentId, a->RootItem.Id);
    EXPECT_TRUE(a->FoundTree.FindAtOffset(12288)->Is(FI_SIGNATURE_MATCH));
    auto entries = Sink().Entries();
    // With tree notifications removed, index 2 is the second StatusText, the one that opens the
    // sector phase.
    std::erase_if(entries, [](const auto& e) { return e.code == msg::FoundTreeChanged; });
    EXPECT_EQ(Codes(Sink().Entries()),
              (std::vector<std::uint32_t>{msg::StatusText, msg::FileSystemPhaseEnded, msg::StatusText,
                                          msg::SectorPhaseEnded, msg::AnalysisEnded}));
    EXPECT_EQ(entries[2].wParam, 57311u);
}

TEST_F(Driver, StopDuringFileSystemPhaseSkipsSectorPhase) {
    auto a = Image("a.dsk");
    ScriptOf(a).Run = Script::UntilStopped;
    std::atomic<int> searches{0};
    SetSectorSearch([&](CVolume&) { ++searches; });
    SetSectorScanAfterFs(true);
    LogMark mark;
    ASSERT_TRUE(Computer.StartAnalysis(a.get()));
    // Waits until the worker is inside Analyse, so the stop lands in the file-system phase.
    ASSERT_TRUE(WaitUntil([&] { return ScriptOf(a).Started.load(); }));
    EXPECT_EQ(a->State, VS_ANALYSING);
    Computer.StopCommand();

    ASSERT_TRUE(Ended());
    EXPECT_EQ(searches, 0);
    // The stop also clears the sector-scan setting, which is why the sector search never runs.
    EXPECT_FALSE(SectorScanAfterFsSetting());
    EXPECT_EQ(mark.Count("Operation aborted. Incomplete drive analysis!"), 1);
    EXPECT_EQ(mark.Count("Analysis of a.dsk completed"), 0);  // it stopped in time
    auto status = Sink().EntriesWithCode(msg::StatusText);
    // The status text must have been delivered through Send, not Post.
    EXPECT_TRUE(std::any_of(status.begin(), status.end(), [](auto& e) { return e.wParam == 57112 && e.sent; }));
    EXPECT_EQ(Computer.Progress().Running, 0);
}

TEST_F(Driver, QueuedDriveIsStartedAfterTheStoppedRun) {
    auto a = Image("a.dsk");
    auto b = Image("b.dsk");
    ScriptOf(a).Run = Script::UntilStopped;
    ASSERT_TRUE(Computer.StartAnalysis(a.get()));
    ASSERT_TRUE(WaitUntil([&] { return a->State == VS_ANALYSING; }));
    // While a runs, starting b only queues it and returns false.
    EXPECT_FALSE(Computer.StartAnalysis(b.get()));
    // Starting the running drive again returns false and adds no second queue entry.
    EXPECT_FALSE(Computer.StartAnalysis(a.get()));  // already running: nothing changes
    EXPECT_EQ(Computer.AnalysisQueue(), (std::vector<CVolume*>{a.get(), b.get()}));
    EXPECT_FALSE(ScriptOf(b).Started);

    // Stopping a drops it from the front of the queue but does not start b; starting b is left to
    // the caller.
    Computer.StopAnalysis(a.get(), 0);
    EXPECT_EQ(Computer.AnalysisQueue(), (std::vector<CVolume*>{b.get()}));
    ASSERT_TRUE(Ended());
    // What the main window does on the end of a run.
    ASSERT_TRUE(AnalysisQueueSetting());
    EXPECT_TRUE(Computer.StartAnalysis(Computer.AnalysisQueue().front()));
    ASSERT_TRUE(Ended(2));
    EXPECT_TRUE(ScriptOf(b).Started);
    EXPECT_EQ(Sink().EntriesWithCode(msg::AnalysisEnded)[1].wParam, DriveIdParam(b->RootItem.SignedId()));
    // The first run ended as stopped, the second as done.
    EXPECT_EQ(Sink().EntriesWithCode(msg::AnalysisEnded)[0].lParam, AR_STOPPED);
    EXPECT_EQ(Sink().EntriesWithCode(msg::AnalysisEnded)[1].lParam, AR_DONE);
    EXPECT_TRUE(Computer.AnalysisQueue().empty());
}

TEST_F(Driver, WorkerThatIgnoresStopIsLeftWithoutHarmingTheNextRun) {
    auto a = Image("a.dsk");
    auto b = Image("b.dsk");
    ScriptOf(a).Run = Script::IgnoresStop;
    ScriptOf(a).Hold = 2500ms;  // past the stop's wait and the refused start's wait
    ScriptOf(b).Run = Script::UntilStopped;
    LogMark mark;
    ASSERT_TRUE(Computer.StartAnalysis(a.get()));
    ASSERT_TRUE(WaitUntil([&] { return ScriptOf(a).Started.load(); }));

    const auto start = std::chrono::steady_clock::now();
    Computer.StopAnalysis(a.get(), 0);
    // The stop blocks about a second waiting for a worker that ignores it, then gives up.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 950ms);
    EXPECT_EQ(mark.Count("Analysis of a.dsk completed"), 1);
    EXPECT_EQ(Computer.Progress().Running, 0);
    // The drive is still in use by the worker that was let go.
    EXPECT_TRUE(a->InUse());

    // The drive whose worker was let go is not analysed twice at once; another drive is.
    EXPECT_FALSE(Computer.StartAnalysis(a.get()));
    // Starting a again is refused while its previous worker still holds it, and the refusal is
    // logged once.
    EXPECT_EQ(mark.Count("previous analysis has not ended yet"), 1);
    ASSERT_TRUE(Computer.StartAnalysis(b.get()));
    // a's end is posted when its sleep is over, while b's run is active.
    ASSERT_TRUE(Ended());  // a's late end
    EXPECT_EQ(Sink().EntriesWithCode(msg::AnalysisEnded)[0].wParam, DriveIdParam(a->RootItem.SignedId()));
    // The late end leaves the new run's Running count alone.
    EXPECT_EQ(Computer.Progress().Running, 1);  // b's run goes on
    EXPECT_EQ(b->State, VS_ANALYSING);
    Computer.StopAnalysis(b.get(), 0);
    ASSERT_TRUE(Ended(2));
}

TEST(DriverLifetime, WorkerLetGoOutlivesTheDriveList) {
    Sink().Clear();
    TempDir dir;
    std::vector<std::uint8_t> bytes(64 * 512, 0);
    std::memcpy(&bytes[54], "FAT16   ", 8);
    WriteFile(dir.File("x.dsk"), bytes);
    auto script = std::make_shared<Script>();
    script->Run = Script::IgnoresStop;
    script->Hold = 1500ms;
    AnalyserMaker previous =
        SetAnalyserMaker(FS_FAT16_SMALL, [script](CVolume* v) { return std::make_unique<CFakeAnalyser>(v, script); });
    std::weak_ptr<CVolume> drive;
    std::weak_ptr<ProgressBlock> progress;
    {
        auto block = std::make_shared<ProgressBlock>();
        progress = block;
        // The progress block is passed in from outside, so the test can keep a weak_ptr to it
        // after the computer is gone.
        CLocalComputer c(block);
        auto x = c.AddImage(dir.File("x.dsk"));
        ASSERT_TRUE(c.StartAnalysis(x.get()));
        drive = x;
        ASSERT_TRUE(WaitUntil([&] { return script->Started.load(); }));
    }  // the destructor stops the run, gives up after 1000 ms and cuts the drives' link
    // At this point only the worker still holds the drive and the block, since x and c are gone.
    EXPECT_FALSE(drive.expired());
    EXPECT_FALSE(progress.expired());
    // Both expire once the 1500 ms hold is over and the worker returns.
    EXPECT_TRUE(WaitUntil([&] { return drive.expired(); }, 5000ms));
    EXPECT_TRUE(WaitUntil([&] { return progress.expired(); }, 5000ms));  // the worker lets go of both
    // Across the stop and the worker's late return, exactly one end is posted.
    EXPECT_EQ(Posted(msg::AnalysisEnded), 1);
    SetAnalyserMaker(FS_FAT16_SMALL, previous);
}

TEST_F(Driver, SinglePhaseRunEndsOnlyWhenItsStarterStopsIt) {
    struct Case {
        bool fileSystem;
        std::uint32_t phaseEnd;
    } cases[] = {{true, msg::FileSystemPhaseEnded}, {false, msg::SectorPhaseEnded}};
    auto a = Image("a.dsk");
    SetSectorSearch([](CVolume& v) { v.AddSectorItem(Find(40)); });
    for (const auto& k : cases) {
        Sink().Clear();
        // Set before each start; the next check shows the run's Total is taken from it (128).
        a->TotalClusters = 128;
        ASSERT_TRUE(k.fileSystem ? a->StartFileSystemAnalysis() : a->StartSectorAnalysis(false));
        EXPECT_EQ(Computer.Progress().Total, 128);
        EXPECT_EQ(Computer.AnalysingVolume.load(), a.get());
        // The phase reports its end, but the run stays active: Running is still 1, the state is
        // still analysing and no AnalysisEnded is posted until the starter stops it.
        ASSERT_TRUE(WaitUntil([&] { return Posted(k.phaseEnd) == 1; }));
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(Computer.Progress().Running, 1);
        EXPECT_EQ(a->State, VS_ANALYSING);
        EXPECT_EQ(Posted(msg::AnalysisEnded), 0);
        // Stops whichever drive the driver records as being analysed.
        Computer.StopAnalysis(Computer.AnalysingVolume, 0);
        EXPECT_EQ(Computer.Progress().Running, 0);
        EXPECT_EQ(a->State, VS_READY);
    }
    // Only the sector case adds a file, the single Find(40); the file-system case adds none to
    // SectorFiles.
    EXPECT_EQ(a->SectorFiles, 1);
}

TEST_F(Driver, SectorPhaseDoesNotUndoAStop) {
    auto a = Image("a.dsk");
    std::atomic<int> runningSeen{-1};
    SetSectorSearch([&](CVolume& v) { runningSeen = v.Progress().Running.load(); });
    // AnalyseSectors is called directly on the test thread with Running already 0. The search must
    // see 0, and the phase must not set it back.
    Computer.Progress().Running = 0;  // stopped just before the phase began
    a->AnalyseSectors();
    EXPECT_EQ(runningSeen, 0);
    EXPECT_EQ(Computer.Progress().Running, 0);
}

TEST_F(Driver, LostDrivesOnlyKeepsJustBootSectors) {
    auto a = Image("a.dsk");
    FoundVolumes found(Computer);
    SetSectorSearch([](CVolume& v) {
        v.AddSectorItem(Find(40));
        v.AddSectorItem(Find(11));
    });
    // With true, only the type-11 find becomes a found-volume request, and the type-40 file is not
    // counted.
    ASSERT_TRUE(a->StartSectorAnalysis(true));
    ASSERT_TRUE(WaitUntil([&] { return Posted(msg::SectorPhaseEnded) == 1; }));
    Computer.StopAnalysis(a.get(), 0);
    EXPECT_EQ(found.Requests.size(), 1u);
    EXPECT_EQ(a->SectorFiles, 0);
}

TEST_F(Driver, RunEndsWhenTheDriveCannotBeOpenedOrTheAnalyserFails) {
    enum Start { Full, FileSystemOnly, SectorsOnly };
    struct Case {
        Start start;
        bool unopenable;
        std::uint32_t end;
        const char* logged;
    } cases[] = {
        {Full, true, msg::AnalysisEnded, "Can't open volume"},
        {Full, false, msg::AnalysisEnded, "Analyse.FatalError"},
        {FileSystemOnly, true, msg::FileSystemPhaseEnded, "Can't open volume"},
        {FileSystemOnly, false, msg::FileSystemPhaseEnded, "AnalyseFileSystem.FatalError"},
        {SectorsOnly, true, msg::SectorPhaseEnded, "Can't open volume"},
    };
    // Each case uses a new image name, so no case reuses a drive that an earlier case left in some
    // state.
    int n = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(n);
        auto v = Image("v" + std::to_string(n++) + ".dsk");
        ScriptOf(v).Run = Script::Throws;
        // The opener reports EIO and returns no reader, so the drive cannot be opened and the
        // throwing analyser is never reached.
        if (k.unopenable) v->SetDeviceOpener([](const std::string&, int* e) -> std::shared_ptr<IDeviceReader> {
            *e = EIO;
            return nullptr;
        });
        Sink().Clear();
        LogMark mark;
        if (k.start == Full) {
            ASSERT_TRUE(Computer.StartAnalysis(v.get()));
        } else if (k.start == FileSystemOnly) {
            ASSERT_TRUE(v->StartFileSystemAnalysis());
        } else {
            ASSERT_TRUE(v->StartSectorAnalysis(false));
        }
        ASSERT_TRUE(WaitUntil([&] { return Posted(k.end) == 1; }));
        EXPECT_EQ(mark.Count(k.logged), 1);
        // The end's lParam separates a drive that cannot be opened from an analyser that failed.
        EXPECT_EQ(Sink().EntriesWithCode(k.end)[0].lParam, k.unopenable ? AR_OPEN_FAILED : AR_FAILED);
        // Full runs, and starts that cannot open the drive, end the run themselves. A single-phase
        // start whose analyser threw leaves the run active, which is why every case is stopped
        // below.
        if (k.start == Full || k.unopenable) {
            ASSERT_TRUE(WaitUntil([&] { return Computer.Progress().Running == 0; }));
            EXPECT_TRUE(WaitUntil([&] { return v->State == VS_READY; }));
        }
        Computer.StopAnalysis(v.get(), 0);
        EXPECT_TRUE(Computer.AnalysisQueue().empty());
    }
}

TEST_F(Driver, RescanKeepsTheDriveUnderAnalysis) {
    FakeMachine m;
    // fakea has one partition and fakeb has none, so the list holds three entries; the partition
    // sits at index 2.
    m.AddDisk("fakea", 64, {"fakea1"});
    m.AddDisk("fakeb", 64);
    Computer.Volumes.SetDiskLister(m.Lister());
    Computer.Volumes.SetDeviceOpener(m.Opener());
    Computer.Volumes.Enumerate(false);
    auto disk = Computer.Volumes.Snapshot()[0];
    auto oldPart = Computer.Volumes.Snapshot()[2];
    ASSERT_EQ(disk->DevicePath, "/dev/fakea");
    std::atomic<bool> searching{false};
    // The search blocks until the run is stopped, so the rescan below happens during the sector
    // phase.
    SetSectorSearch([&](CVolume& v) {
        searching = true;
        while (v.Progress().Running) std::this_thread::sleep_for(2ms);
    });
    SetSectorScanAfterFs(true);
    ASSERT_TRUE(Computer.StartAnalysis(disk.get()));
    ASSERT_TRUE(WaitUntil([&] { return searching.load(); }));

    // A rescan keeps the disk object under analysis but gives its partition a new object, and the
    // disk's Children list points to that new object.
    Computer.Volumes.Enumerate(false);
    auto items = Computer.Volumes.Snapshot();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], disk);  // the same drive, in its place
    EXPECT_NE(items[2], oldPart);
    EXPECT_EQ(items[2]->GetParent(), disk.get());
    EXPECT_EQ(disk->Children, (std::vector<CVolume*>{items[2].get()}));
    EXPECT_EQ(Computer.AnalysingVolume.load(), disk.get());
    Computer.StopAnalysis(disk.get(), 0);
    ASSERT_TRUE(Ended());
}

// A worker of a run that has ended (a stop let it go) may still be walking when the next run
// starts. Every analyser and the sector search test their own run: such a worker files nothing
// more and leaves the new run's progress alone, while the same work in the active run files.
TEST(SupersededRun, AnalysersAndTheSearchLeaveTheActiveRunAlone) {
    struct Case {
        const char* image;
        bool sectors;
    } cases[] = {{"fat16.img", false}, {"ntfs.img", false}, {"exfat.img", false}, {"office.img", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.image) + (c.sectors ? " sector search" : " file-system analysis"));
        // Each image is optional; a case whose image is absent is skipped on its own.
        if (!HaveFixture(c.image)) continue;
        auto block = std::make_shared<ProgressBlock>();
        CVolume v(VK_IMAGE);
        v.Context = std::make_shared<CDriveContext>(block);
        v.DevicePath = FixturePath(c.image);
        ASSERT_EQ(v.ParseBootSector(), 1);
        auto filed = [&v] { return v.FsFiles + v.FsFolders + v.SectorFiles + v.SectorFolders; };
        auto run = [&] { c.sectors ? v.AnalyseSectors() : v.AnalyseFileSystem(); };
        // The drive's RunId differs from the block's, which makes this worker's run one that is no
        // longer active.
        v.RunId = 1;  // the run this worker served
        block->RunId = 2;  // the run that is active now
        block->Running = 1;
        block->Total = 77;
        block->Current = 7;
        // The stale run must file nothing and must leave the active run's Total and Current alone.
        run();
        EXPECT_EQ(filed(), 0);
        EXPECT_EQ(block->Total.load(), 77);
        EXPECT_EQ(block->Current.load(), 7);
        // With matching ids, the same work does file items.
        v.RunId = 2;
        run();
        EXPECT_GT(filed(), 0);
    }
}

TEST(ProgressBlock, PercentOfAnyTotal) {
    struct Case {
        std::int64_t total, current;
        int percent;
    } cases[] = {
        {0, 5, 0}, {-3, 1, 0}, {50, 25, 50}, {7, 7, 100}, {1000, 999, 99},
        {1000, 2000, 100}, {1000, -1, 0}, {std::int64_t(1) << 62, std::int64_t(1) << 61, 50},
    };
    for (const auto& k : cases) {
        ProgressBlock p;
        p.Total = k.total;
        p.Current = k.current;
        EXPECT_EQ(p.Percent(), k.percent) << k.total << " " << k.current;
    }
}

namespace {

// A window that answers sent notifications only when it gets round to it.
class CSlowWindow final : public INotifySink {
public:
    // Posts are only recorded and never block.
    void Post(std::uint32_t code, std::uintptr_t, std::intptr_t) override {
        std::lock_guard<std::mutex> g(Lock);
        Posted.push_back(code);
    }
    // Blocks the sending thread until Pump, counting it while it waits. Pumped is never reset, so
    // after the first Pump every Send returns at once.
    std::intptr_t Send(std::uint32_t, std::uintptr_t, std::intptr_t) override {
        std::unique_lock<std::mutex> g(Lock);
        ++Waiting;
        Answer.wait(g, [&] { return Pumped; });
        --Waiting;
        return 0;
    }
    void Pump() {
        std::lock_guard<std::mutex> g(Lock);
        Pumped = true;
        Answer.notify_all();
    }
    int WaitingSends() {
        std::lock_guard<std::mutex> g(Lock);
        return Waiting;
    }
    bool HasPosted(std::uint32_t code) {
        std::lock_guard<std::mutex> g(Lock);
        return std::find(Posted.begin(), Posted.end(), code) != Posted.end();
    }

private:
    std::mutex Lock;
    std::condition_variable Answer;
    bool Pumped = false;
    int Waiting = 0;
    std::vector<std::uint32_t> Posted;
};

}  // namespace

TEST_F(Driver, StopWhileTheWorkerWaitsForTheWindowDoesNotDeadlock) {
    auto a = Image("a.dsk");
    CSlowWindow window;
    SetNotifier(&window);
    struct Restore {
        CSlowWindow& w;
        CVolume& v;
        // The destructor runs even when an ASSERT leaves the test early. It frees the blocked
        // worker, waits until the drive is no longer in use, then puts the recording sink back.
        // Being declared after window, it is destroyed before window.
        ~Restore() {
            w.Pump();
            WaitUntil([&] { return !v.InUse(); });
            SetNotifier(&Sink());
        }
    } restore{window, *a};
    ASSERT_TRUE(Computer.StartAnalysis(a.get()));
    // The worker is now blocked in Send of the status text.
    ASSERT_TRUE(WaitUntil([&] { return window.WaitingSends() == 1; }));  // the status text

    const auto start = std::chrono::steady_clock::now();
    Computer.StopAnalysis(a.get(), 0);  // on the window thread, which cannot answer meanwhile
    // The stop must return within 1500 ms even though the worker is blocked in Send.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    window.Pump();
    EXPECT_TRUE(WaitUntil([&] { return window.HasPosted(msg::AnalysisEnded); }));
    EXPECT_TRUE(WaitUntil([&] { return !a->InUse(); }));
    EXPECT_EQ(Computer.Progress().Running, 0);
}

TEST_F(Driver, FullRunOfARealFatImage) {
    // Skipped when the tools that build and fill the image are absent.
    if (RunCommand("command -v mkfs.fat mmd mcopy >/dev/null") != 0) GTEST_SKIP() << "dosfstools or mtools missing";
    const std::string image = Dir.File("real.dsk"), text = Dir.File("a.txt");
    WriteFile(text, std::vector<std::uint8_t>(3000, 'x'));
    // A 1440 KiB FAT12 image holding folder DOCS with A.TXT, plus B.TXT in the root; each file has
    // 3000 bytes. The expected count is 1 folder and 2 files.
    ASSERT_EQ(RunCommand("mkfs.fat -C -F 12 -n REAL " + image + " 1440 >/dev/null && mmd -i " + image +
                         " ::/DOCS && mcopy -i " + image + " " + text + " ::/DOCS/A.TXT && mcopy -i " + image +
                         " " + text + " ::/B.TXT"),
              0);
    auto v = Computer.AddImage(image);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->GetFileSystemName(), "FAT12");
    LogMark mark;
    ASSERT_TRUE(Computer.StartAnalysis(v.get()));
    ASSERT_TRUE(Ended());
    EXPECT_EQ(mark.Count("Analysis completed. Found 1 folder(s) and 2 file(s)."), 1);
    EXPECT_EQ(v->FsFiles, 2);
    // As with the fake analyser, the analyser's root folder takes id 0.
    EXPECT_EQ(v->FoundTree.RootId, 0);
}
