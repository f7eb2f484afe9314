// The desktop's Trash, always in a temporary folder (never this machine's own): listing, restore,
// a clash that never overwrites, hostile info files and Trash folders, the Trash folders of
// mounts, copies, and restores done for a user by a root process with that user's rights.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileTime.h"
#include "recovery/Trash.h"
#include "recovery/TrashInfo.h"
#include "support/TestSupport.h"
#include "volume/LocalComputer.h"

using namespace vm;
namespace fs = std::filesystem;

namespace {

void Write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Info(const std::string& path, const std::string& date = "2024-03-05T14:15:16") {
    return "[Trash Info]\nPath=" + path + "\nDeletionDate=" + date + "\n";
}

// A Trash folder with files/ and info/, and items put into it as the desktop does.
struct FakeTrash {
    std::string Root;
    explicit FakeTrash(std::string root) : Root(std::move(root)) {
        fs::create_directories(Root + "/files");
        fs::create_directories(Root + "/info");
    }
    void Put(const std::string& stored, const std::string& info, const std::string& content = "data") const {
        Write(Root + "/files/" + stored, content);
        Write(Root + "/info/" + stored + ".trashinfo", info);
    }
    void PutFolder(const std::string& stored, const std::string& info) const {
        Write(Root + "/files/" + stored + "/a.txt", "12345");
        Write(Root + "/files/" + stored + "/sub/b.txt", "1234567890");
        Write(Root + "/info/" + stored + ".trashinfo", info);
    }
};

struct TrashSetup {
    vmtest::TempDir Dir;
    FakeTrash Home{Dir.File("data/Trash")};
    TrashPlaces Places() const {
        TrashPlaces places;
        places.HomeTrash = Home.Root;
        places.MountInfo.clear();
        places.Owner = InvokingUserOf([](const char*) -> const char* { return nullptr; });
        return places;
    }
    CTrash Trash() const { return CTrash(Places()); }
};

const TrashEntry* Named(const std::vector<TrashEntry>& entries, const std::string& name) {
    for (const TrashEntry& e : entries)
        if (e.Name == name) return &e;
    return nullptr;
}

}  // namespace

TEST(Trash, ListsAndRestoresToTheOriginalPlace) {
    TrashSetup s;
    const std::string original = s.Dir.File("docs/report one.txt");
    s.Home.Put("report one.txt", Info(s.Dir.File("docs/report%20one.txt")), "the report");
    s.Home.PutFolder("photos", Info(s.Dir.File("photos")));
    const CTrash trash = s.Trash();
    const auto entries = trash.List();
    ASSERT_EQ(entries.size(), 2u);
    const TrashEntry* report = Named(entries, "report one.txt");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->Location, s.Dir.File("docs"));
    EXPECT_EQ(report->Size, 10u);
    EXPECT_FALSE(report->IsFolder);
    EXPECT_NE(report->DeletedAt, 0u);
    const TrashEntry* photos = Named(entries, "photos");
    ASSERT_TRUE(photos);
    EXPECT_TRUE(photos->IsFolder);
    EXPECT_TRUE(photos->SizeKnown);
    EXPECT_EQ(photos->Size, 15u);

    // The missing folder "docs" is made; the item and its info leave the Trash.
    const TrashOutcome done = trash.Restore(*report);
    ASSERT_EQ(done.Result, TrashResult::Done) << done.Message;
    EXPECT_EQ(Read(original), "the report");
    EXPECT_FALSE(fs::exists(s.Home.Root + "/files/report one.txt"));
    EXPECT_FALSE(fs::exists(s.Home.Root + "/info/report one.txt.trashinfo"));
    ASSERT_EQ(trash.Restore(*photos).Result, TrashResult::Done);
    EXPECT_EQ(Read(s.Dir.File("photos/sub/b.txt")), "1234567890");
    EXPECT_TRUE(trash.List().empty());
    // Restoring what was already restored: gone, nothing touched.
    EXPECT_EQ(trash.Restore(*report).Result, TrashResult::Gone);
    EXPECT_EQ(Read(original), "the report");
}

// An existing file is never replaced: the clash offers a free name, which then restores.
TEST(Trash, ClashNeverOverwrites) {
    TrashSetup s;
    const std::string original = s.Dir.File("notes.txt");
    Write(original, "kept");
    Write(s.Dir.File("notes (2).txt"), "also kept");
    s.Home.Put("notes.txt", Info(original), "from the trash");
    const CTrash trash = s.Trash();
    const auto entries = trash.List();
    ASSERT_EQ(entries.size(), 1u);
    const TrashOutcome clash = trash.Restore(entries[0]);
    EXPECT_EQ(clash.Result, TrashResult::Clash);
    EXPECT_EQ(clash.Suggestion, s.Dir.File("notes (3).txt"));
    EXPECT_EQ(Read(original), "kept");
    EXPECT_TRUE(fs::exists(s.Home.Root + "/files/notes.txt"));
    // A chosen name that exists is a clash as well.
    EXPECT_EQ(trash.Restore(entries[0], s.Dir.File("notes (2).txt")).Result, TrashResult::Clash);
    EXPECT_EQ(Read(s.Dir.File("notes (2).txt")), "also kept");
    ASSERT_EQ(trash.Restore(entries[0], clash.Suggestion).Result, TrashResult::Done);
    EXPECT_EQ(Read(clash.Suggestion), "from the trash");
    EXPECT_EQ(Read(original), "kept");
}

// Info files anyone could have written: each is skipped, the good item beside them is listed.
TEST(Trash, HostileInfoFilesAreSkipped) {
    TrashSetup s;
    const std::string dir = s.Dir.Path();
    s.Home.Put("good", Info(dir + "/good"));
    const std::pair<const char*, std::string> hostile[] = {
        {"relative", Info("../../etc/passwd")},
        {"relative-home", Info("Documents/x")},
        {"climbs", Info(dir + "/a/../../etc/passwd")},
        {"escaped-climb", Info(dir + "/%2E%2E/%2e%2E/etc/passwd")},
        {"nul", Info(dir + "/a%00b")},
        {"raw-nul", std::string("[Trash Info]\nPath=") + dir + "/a" + std::string(1, '\0') + "b\n"},
        {"bad-escape", Info(dir + "/bad%zz")},
        {"cut-escape", Info(dir + "/cut%4")},
        {"no-group", "Path=" + dir + "/x\n"},
        {"other-group", "[Desktop Entry]\nPath=" + dir + "/x\n"},
        {"no-path", "[Trash Info]\nDeletionDate=2024-01-01T00:00:00\n"},
        {"empty-path", Info("")},
        {"root", Info("/")},
        {"huge", Info(dir + "/huge") + "#" + std::string(1 << 20, 'x') + "\n"},
        {"garbage", std::string("\x89PNG\r\n\x1a\n\xff\xfe", 10)},
    };
    for (const auto& [name, info] : hostile) s.Home.Put(name, info);
    // An info file that is a link, and an info file whose item is missing.
    Write(s.Dir.File("elsewhere.trashinfo"), Info(dir + "/linked"));
    Write(s.Home.Root + "/files/linked", "x");
    fs::create_symlink(s.Dir.File("elsewhere.trashinfo"), s.Home.Root + "/info/linked.trashinfo");
    Write(s.Home.Root + "/info/orphan.trashinfo", Info(dir + "/orphan"));
    Write(s.Home.Root + "/info/..trashinfo", Info(dir + "/dots"));

    const auto entries = s.Trash().List();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].OriginalPath, dir + "/good");
}

TEST(Trash, TrashInfoParsing) {
    TrashInfo info;
    EXPECT_TRUE(ParseTrashInfo("# made by hand\r\n\r\n[Trash Info]\r\nPath = /a%20b/c%C3%A9\r\nPath=/second\r\nDeletionDate=bad\r\n", info));
    EXPECT_EQ(info.Path, "/a b/c\xC3\xA9");  // the first Path counts; blanks around "=" do not
    EXPECT_EQ(info.DeletionDate, "bad");
    std::string why;
    EXPECT_FALSE(ParseTrashInfo("[Trash Info]\nPath=/x%2", info, &why));
    EXPECT_EQ(why, "its Path is badly escaped");

    const std::pair<const char*, std::uint64_t> dates[] = {
        {"2024-03-05T14:15:16", 1}, {"2024-02-31T00:00:00", 0}, {"2024-03-05 14:15:16", 0}, {"2024-13-05T14:15:16", 0},
        {"2024-03-05T14:15:16Z", 0}, {"", 0}, {"1969-12-31T23:59:59", 0}, {"+024-03-05T14:15:16", 0}};
    for (const auto& [date, valid] : dates) EXPECT_EQ(DeletionFileTime(date) != 0, valid != 0) << date;

    const std::pair<std::pair<const char*, const char*>, const char*> paths[] = {
        {{"/home/u/a.txt", ""}, "/home/u/a.txt"},
        {{"//home/./u//a.txt", ""}, "/home/u/a.txt"},
        {{"a.txt", ""}, ""},
        {{"sub/a.txt", "/media/stick"}, "/media/stick/sub/a.txt"},
        {{"/media/stick/a.txt", "/media/stick"}, "/media/stick/a.txt"},
        {{"/media/stickier/a.txt", "/media/stick"}, ""},
        {{"/etc/passwd", "/media/stick"}, ""},
        {{"sub/../../x", "/media/stick"}, ""},
        {{".", "/media/stick"}, ""},
        {{"a.txt", "/"}, "/a.txt"},
    };
    for (const auto& [in, out] : paths) EXPECT_EQ(RestorePathOf(in.first, in.second), out) << in.first << " in " << in.second;
}

// A Trash folder, or its files/ or info/, that is a symbolic link is not read.
TEST(Trash, TrashFoldersThatAreLinksAreNotRead) {
    TrashSetup s;
    FakeTrash real(s.Dir.File("real"));
    real.Put("x", Info(s.Dir.File("x")));
    fs::remove_all(s.Home.Root);
    fs::create_directory_symlink(real.Root, s.Home.Root);
    EXPECT_TRUE(s.Trash().Folders().empty());
    EXPECT_TRUE(s.Trash().List().empty());
    fs::remove(s.Home.Root);
    fs::create_directories(s.Home.Root + "/files");
    fs::create_directory_symlink(real.Root + "/info", s.Home.Root + "/info");
    EXPECT_TRUE(s.Trash().List().empty());
}

// Mounts: $topdir/.Trash-$uid, and $topdir/.Trash/$uid only in a sticky shared .Trash; their
// items may name paths relative to the top folder and never one outside it.
TEST(Trash, MountTrashFolders) {
    TrashSetup s;
    const std::string top = s.Dir.File("my stick"), other = s.Dir.File("card");
    const std::string uid = std::to_string(::getuid());
    FakeTrash own(top + "/.Trash-" + uid);
    own.Put("rel", Info("photos/rel.jpg"));
    own.Put("abs", Info(top + "/abs.jpg"));
    own.Put("outside", Info(s.Dir.File("outside.jpg")));
    FakeTrash shared(other + "/.Trash/" + uid);
    shared.Put("shared", Info("shared.txt"));
    Write(s.Dir.File("mountinfo"), "36 35 98:0 / " + s.Dir.File("my\\040stick") + " rw - ext4 /dev/sdz1 rw\n" +
                                       "37 35 98:1 / " + other + " rw - vfat /dev/sdz2 rw\n" +
                                       "38 35 0:5 / " + s.Dir.File("proc") + " rw - proc proc rw\n");
    TrashPlaces places = s.Places();
    places.MountInfo = s.Dir.File("mountinfo");

    auto names = [&] {
        std::set<std::string> out;
        for (const TrashEntry& e : CTrash(places).List()) out.insert(e.OriginalPath);
        return out;
    };
    // The shared .Trash lacks the sticky bit: not used.
    ::chmod((other + "/.Trash").c_str(), 0777);
    EXPECT_EQ(names(), (std::set<std::string>{top + "/photos/rel.jpg", top + "/abs.jpg"}));
    ::chmod((other + "/.Trash").c_str(), 01777);
    EXPECT_EQ(names(), (std::set<std::string>{top + "/photos/rel.jpg", top + "/abs.jpg", other + "/shared.txt"}));

    // A .Trash-$uid that is a link to a Trash elsewhere is not followed.
    fs::rename(top + "/.Trash-" + uid, top + "/moved");
    fs::create_directory_symlink(top + "/moved", top + "/.Trash-" + uid);
    EXPECT_EQ(names(), (std::set<std::string>{other + "/shared.txt"}));
}

TEST(Trash, CopyToLeavesTheItemInTheTrash) {
    TrashSetup s;
    s.Home.PutFolder("album", Info(s.Dir.File("album")));
    const CTrash trash = s.Trash();
    const auto entries = trash.List();
    ASSERT_EQ(entries.size(), 1u);
    fs::create_directories(s.Dir.File("out"));
    ASSERT_EQ(trash.CopyTo(entries[0], s.Dir.File("out/album")).Result, TrashResult::Done);
    EXPECT_EQ(Read(s.Dir.File("out/album/sub/b.txt")), "1234567890");
    EXPECT_EQ(trash.List().size(), 1u);
    const TrashOutcome again = trash.CopyTo(entries[0], s.Dir.File("out/album"));
    EXPECT_EQ(again.Result, TrashResult::Clash);
    EXPECT_EQ(again.Suggestion, s.Dir.File("out/album (2)"));
    // Into itself, or to a path that is none.
    EXPECT_EQ(trash.CopyTo(entries[0], s.Home.Root + "/files/album/sub/x").Result, TrashResult::Failed);
    EXPECT_EQ(trash.CopyTo(entries[0], "relative/x").Result, TrashResult::Failed);
    EXPECT_EQ(trash.CopyTo(entries[0], s.Dir.File("out/../x")).Result, TrashResult::Failed);
}

// The home Trash on one file system, the original place on another: the item is copied back
// whole and only then leaves the Trash.
TEST(Trash, RestoreAcrossFileSystems) {
    TrashSetup s;
    struct stat tmp {}, shm {};
    if (::stat(s.Dir.Path().c_str(), &tmp) != 0 || ::stat("/dev/shm", &shm) != 0 || tmp.st_dev == shm.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system";
    char pattern[] = "/dev/shm/vmtrash-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    const std::string there = pattern;
    s.Home.PutFolder("album", Info(there + "/album"));
    const CTrash trash = s.Trash();
    const auto entries = trash.List();
    ASSERT_EQ(entries.size(), 1u);
    const TrashOutcome done = trash.Restore(entries[0]);
    EXPECT_EQ(done.Result, TrashResult::Done) << done.Message;
    EXPECT_EQ(Read(there + "/album/sub/b.txt"), "1234567890");
    EXPECT_FALSE(fs::exists(s.Home.Root + "/files/album"));
    EXPECT_TRUE(trash.List().empty());
    fs::remove_all(there);
}

// Under sudo a restore is the user's: onto a folder the user may not write it fails (though root
// could), and what it restores stays theirs.
TEST(Trash, RootRestoresWithTheUsersRights) {
    if (::geteuid() != 0 || !::getpwuid(65534)) GTEST_SKIP() << "needs root and the user nobody";
    TrashSetup s;
    ::chmod(s.Dir.Path().c_str(), 0755);
    const std::string theirs = s.Dir.File("theirs"), roots = s.Dir.File("roots");
    fs::create_directories(theirs);
    fs::create_directories(roots);
    s.Home.Put("mine.txt", Info(theirs + "/mine.txt"));
    s.Home.Put("cron", Info(roots + "/cron"));
    ASSERT_EQ(vmtest::RunCommand("chown -R 65534:65534 '" + s.Dir.File("data") + "' '" + theirs + "'"), 0);
    TrashPlaces places = s.Places();
    places.Owner = InvokingUserOf([](const char* name) -> const char* { return std::string(name) == "SUDO_UID" ? "65534" : nullptr; });
    ASSERT_TRUE(places.Owner.ServedByRoot);
    const CTrash trash(places);
    const auto entries = trash.List();
    ASSERT_EQ(entries.size(), 2u);
    const TrashOutcome refused = trash.Restore(*Named(entries, "cron"));
    EXPECT_EQ(refused.Result, TrashResult::Failed);
    EXPECT_FALSE(fs::exists(roots + "/cron"));
    ASSERT_EQ(trash.Restore(*Named(entries, "mine.txt")).Result, TrashResult::Done);
    struct stat st {};
    ASSERT_EQ(::lstat((theirs + "/mine.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
}

// Writing onto the drive whose files are being looked for: refused while its analysis runs,
// a warning once it has ended; elsewhere nothing to say.
TEST(Trash, WritingOnTheAnalysedDrive) {
    vmtest::TempDir dir;
    const std::string image = dir.File("drive.img");
    Write(image, std::string(64 * 1024, '\0'));
    CLocalComputer computer;
    const std::shared_ptr<CVolume> drive = computer.AddImage(image);
    ASSERT_TRUE(drive);
    computer.AnalysingVolume = drive.get();
    computer.Progress().Running = 1;
    std::string name;
    EXPECT_EQ(RiskOfWritingAt(image, computer, &name), WriteRisk::Refuse);
    EXPECT_EQ(name, "drive.img");
    EXPECT_EQ(RiskOfWritingAt(dir.File("elsewhere.txt"), computer), WriteRisk::None);
    computer.Progress().Running = 0;
    EXPECT_EQ(RiskOfWritingAt(image, computer), WriteRisk::Warn);
    computer.AnalysingVolume = &computer.ComputerNode;
    computer.DisplayedVolume = drive.get();
    computer.Progress().Running = 1;  // another drive's run: this one's results are only shown
    EXPECT_EQ(RiskOfWritingAt(image, computer), WriteRisk::Warn);
    computer.Progress().Running = 0;
}

// The home Trash is $XDG_DATA_HOME/Trash (tests point it at a temporary folder), else the one
// below HOME; the mounts are this process's.
TEST(Trash, DefaultPlacesFollowTheEnvironment) {
    vmtest::TempDir dir;
    for (const char* name : {"SUDO_UID", "SUDO_USER", "PKEXEC_UID"}) ::unsetenv(name);
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string before = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
    EXPECT_EQ(DefaultTrashPlaces().HomeTrash, dir.Path() + "/Trash");
    ::unsetenv("XDG_DATA_HOME");
    const TrashPlaces fallback = DefaultTrashPlaces();
    EXPECT_EQ(fallback.HomeTrash, fallback.Owner.Home + "/.local/share/Trash");
    EXPECT_EQ(fallback.MountInfo, "/proc/self/mountinfo");
    if (saved) ::setenv("XDG_DATA_HOME", before.c_str(), 1);
}
