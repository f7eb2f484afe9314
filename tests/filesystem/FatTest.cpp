// The FAT analyser: directory entries, times and the allocation table on crafted bytes; whole
// images made by mkfs.fat and mtools against sleuthkit's fls and icat; damaged images.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "app/Log.h"
#include "filesystem/BitArray.h"
#include "filesystem/FatDirectory.h"
#include "filesystem/FatTable.h"
#include "filesystem/FileSystem_FAT.h"
#include "platform/FaultyReader.h"
#include "platform/FileTime.h"
#include "support/TestSupport.h"
#include "volume/Volume.h"

namespace {

using namespace vm;
using Entry = std::array<std::uint8_t, 32>;

// ---- crafted directory entries ------------------------------------------------------------

std::uint8_t Checksum(const std::uint8_t* name11) {
    // Builds the checksum that ties long-name pieces to their short entry: over the 11 bytes of
    // the padded 8.3 name, the running sum is rotated right by one bit and the next byte is added,
    // keeping only the low 8 bits.
    std::uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) sum = std::uint8_t(((sum & 1) << 7) + (sum >> 1) + name11[i]);
    return sum;
}

// Lays out a 32-byte short entry: the name at bytes 0–10 and the attribute at byte 11. The first
// cluster is split into a high word at 20–21 and a low word at 26–27. The size is little-endian at
// 28–31.
Entry Short(const char* name11, std::uint8_t attr = 0x20, std::uint32_t cluster = 5, std::uint32_t size = 100) {
    Entry e{};
    std::memcpy(e.data(), name11, 11);
    e[11] = attr;
    // Cluster 0x00030005 gives e[20]=3, e[21]=0, e[26]=5 and e[27]=0, so only a reader that
    // honours the high word sees 0x30005.
    e[20] = std::uint8_t(cluster >> 16);
    e[21] = std::uint8_t(cluster >> 24);
    e[26] = std::uint8_t(cluster);
    e[27] = std::uint8_t(cluster >> 8);
    for (int i = 0; i < 4; ++i) e[28 + i] = std::uint8_t(size >> (8 * i));
    return e;
}

// Takes the entry by value and changes one byte of the copy, so one base entry can yield many
// variants.
Entry With(Entry e, int at, std::uint8_t value) {
    e[at] = value;
    return e;
}

// A long-name piece holding up to 13 ASCII characters of the name.
Entry LongPiece(std::uint8_t ordinal, const std::string& part, std::uint8_t checksum) {
    // Byte 0 holds the ordinal and byte 13 the checksum of the short entry it belongs to. The
    // attribute 0x0F at byte 11 is the standard mark of a long-name piece.
    Entry e{};
    e[0] = ordinal;
    e[11] = 0x0F;
    e[13] = checksum;
    // The byte offsets of the 13 two-byte characters a piece holds; they are not contiguous
    // because the attribute, checksum and cluster fields sit between them.
    static const int kAt[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (int i = 0; i < 13; ++i) {
        // After the name's characters, the first slot gets a 0 terminator and the rest get 0xFFFF.
        // For "Other", slots 0–4 hold letters, slot 5 is 0 and slots 6–12 are 0xFFFF. "A much
        // longer" has exactly 13 characters and so gets no terminator; characters past 13 would be
        // dropped.
        std::uint16_t u = i < int(part.size()) ? std::uint8_t(part[i]) : i == int(part.size()) ? 0 : 0xFFFF;
        e[kAt[i]] = std::uint8_t(u);
        e[kAt[i] + 1] = std::uint8_t(u >> 8);
    }
    return e;
}

// Concatenates the entries in order into the flat byte run a directory cluster holds.
std::vector<std::uint8_t> Join(const std::vector<Entry>& entries) {
    std::vector<std::uint8_t> out;
    for (const Entry& e : entries) out.insert(out.end(), e.begin(), e.end());
    return out;
}

// Runs the parser over the joined entries as a FAT12/16 directory unless fat32 is set. It records,
// in the order the callback receives them, each reported entry's name and deleted flag.
std::vector<std::pair<std::string, bool>> Parse(const std::vector<Entry>& entries, bool fat32 = false) {
    std::vector<std::uint8_t> buf = Join(entries);
    std::vector<std::pair<std::string, bool>> got;
    ParseFatDirectory(buf.data(), buf.size(), fat32, [&](const FatDirEntry& d) {
        got.emplace_back(d.Name, d.Deleted);
        return true;
    });
    return got;
}

// One table case: a label printed on failure, the entries in disk order, and the names expected
// from them; an empty expectation means every entry must be rejected.
struct EntryCase {
    const char* what;
    std::vector<Entry> entries;
    std::vector<std::pair<std::string, bool>> expected;  // name, deleted
};

// 0xE5 in the first name byte is the FAT mark of a deleted entry.
Entry Deleted(Entry e) { return With(e, 0, 0xE5); }

std::vector<EntryCase> EntryCases() {
    // The long-name pieces below carry sum so they attach to readme; the mismatch case uses sum +
    // 1 for that reason.
    const Entry readme = Short("README  TXT");
    const std::uint8_t sum = Checksum(readme.data());
    const Entry deletedReadme = Deleted(readme);
    // Rejected cases expect an empty list: a lower-case letter, creation hundredths of 200,
    // attribute 0x40, a '*', or a blank first byte. In "long name of two pieces", ordinal 0x42
    // marks piece 2 as the last and comes first on disk, so the name is piece 1 followed by piece
    // 2. Flag byte 12 = 0x18 asks for a lower-case base and extension.
    return {
        {"plain 8.3 name", {readme}, {{"README.TXT", false}}},
        {"name without extension", {Short("MAKEFILE   ")}, {{"MAKEFILE", false}}},
        {"lower-case letter in the name", {Short("ReADME  TXT")}, {}},
        {"creation tenths of 200", {With(readme, 13, 200)}, {}},
        {"creation tenths of 199", {With(readme, 13, 199)}, {{"README.TXT", false}}},
        {"attributes of 64", {Short("README  TXT", 0x40)}, {}},
        {"banned character", {Short("READ*ME TXT")}, {}},
        {"blank first byte", {Short(" EADME  TXT")}, {}},
        {"0x05 stands for a live name starting with 0xE5", {With(readme, 0, 0x05)}, {{"\xCF\x83" "EADME.TXT", false}}},
        {"0xE5 marks a deleted entry", {deletedReadme}, {{"_EADME.TXT", true}}},
        {"deleted entry keeps the long name before it",
         {Deleted(LongPiece(0x41, "Read me.txt", sum)), deletedReadme},
         {{"Read me.txt", true}}},
        {"long name of two pieces",
         {LongPiece(0x42, "name.txt", sum), LongPiece(0x01, "A much longer", sum), readme},
         {{"A much longername.txt", false}}},
        {"long name of another checksum is not taken", {LongPiece(0x41, "Other", std::uint8_t(sum + 1)), readme},
         {{"README.TXT", false}}},
        {"deleted long name before a live entry is not taken", {Deleted(LongPiece(0x41, "Old", sum)), readme},
         {{"README.TXT", false}}},
        {"long name stops at the piece marked last",
         {LongPiece(0x41, "stale", sum), LongPiece(0x41, "fresh", sum), readme},
         {{"fresh", false}}},
        {"case flags give lower-case parts", {With(readme, 12, 0x18)}, {{"readme.txt", false}}},
        {"entries after the end-of-directory mark", {Entry{}, readme}, {{"README.TXT", false}}},
        {"volume label and dot entries",
         {Short("LABEL      ", 0x08), Short(".          ", 0x10), Short("..         ", 0x10), readme},
         {{"README.TXT", false}}},
        {"long-name piece with a cluster", {With(LongPiece(0x41, "bad", sum), 26, 7), readme}, {{"README.TXT", false}}},
    };
}

TEST(FatDirectoryEntries, NamesValidityAndDeletion) {
    // Each case is parsed as FAT12/16; the case label is streamed into the failure message so a
    // failing row can be identified.
    for (const EntryCase& c : EntryCases()) EXPECT_EQ(Parse(c.entries), c.expected) << c.what;
}

TEST(FatDirectoryEntries, FirstClusterHighWordCountsOnFat32Only) {
    // Cluster 0x00030005 puts 3 in the high word and 5 in the low word.
    std::vector<std::uint8_t> buf = Join({Short("A       TXT", 0x20, 0x00030005)});
    std::uint32_t fat16 = 0, fat32 = 0;
    // The comma expression stores the cluster and then returns true from the callback.
    ParseFatDirectory(buf.data(), buf.size(), false, [&](const FatDirEntry& d) { return fat16 = d.FirstCluster, true; });
    ParseFatDirectory(buf.data(), buf.size(), true, [&](const FatDirEntry& d) { return fat32 = d.FirstCluster, true; });
    EXPECT_EQ(fat16, 5u);
    EXPECT_EQ(fat32, 0x00030005u);
}

TEST(FatDirectoryEntries, DirectoryStartIsDotThenDotDot) {
    // Both entries carry the directory attribute 0x10. The rejected buffers have the wrong order,
    // a "." that is a plain file, or 63 bytes, one short of the two 32-byte entries.
    const Entry dot = Short(".          ", 0x10, 9, 0), dotdot = Short("..         ", 0x10, 0, 0);
    EXPECT_TRUE(FatLooksLikeDirectoryStart(Join({dot, dotdot}).data(), 64));
    EXPECT_FALSE(FatLooksLikeDirectoryStart(Join({dotdot, dot}).data(), 64));
    EXPECT_FALSE(FatLooksLikeDirectoryStart(Join({Short(".          ", 0x20), dotdot}).data(), 64));
    EXPECT_FALSE(FatLooksLikeDirectoryStart(Join({dot, dotdot}).data(), 63));
}

// ---- times ---------------------------------------------------------------------------------

class ZoneScope {
public:
    // getenv's result is copied into a string because a later setenv may overwrite the storage it
    // points to. tzset makes the C library reread TZ now rather than on its next conversion.
    explicit ZoneScope(const char* tz) {
        if (const char* old = std::getenv("TZ")) Old = old, HadOld = true;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ZoneScope() {
        // Restores the earlier TZ, or removes it if there was none, so later tests convert with
        // the process's own zone.
        if (HadOld) setenv("TZ", Old.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::string Old;
    bool HadOld = false;
};

// Year since 1980 in bits 9–15, month in bits 5–8, day in bits 0–4. DosDate(2024, 7, 1) = (44 <<
// 9) | (7 << 5) | 1 = 22753.
std::uint16_t DosDate(int y, int m, int d) { return std::uint16_t(((y - 1980) << 9) | (m << 5) | d); }
// Seconds are stored halved in bits 0–4, so odd seconds cannot be expressed here; the separate
// hundredths byte supplies the finer part.
std::uint16_t DosTime(int h, int m, int s) { return std::uint16_t((h << 11) | (m << 5) | (s / 2)); }
// Seconds are scaled to nanoseconds for UnixToFileTime. The tenths case below shows the result
// counts 100 ns units, since half a second equals 5000000.
std::uint64_t Utc(std::int64_t unixSeconds) { return UnixToFileTime(unixSeconds * 1000000000); }

TEST(FatTimes, LocalTimeBecomesUtcByTheZoneOfThatDate) {
    // A POSIX TZ rule: CET is UTC+1, and CEST applies from the last Sunday of March until 03:00 on
    // the last Sunday of October. The same wall-clock noon therefore maps to different UTC
    // instants in July and January.
    ZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case {
        std::uint16_t date, time;
        std::uint8_t tenths;
        std::uint64_t expected;
    } cases[] = {
        {DosDate(2024, 7, 1), DosTime(12, 0, 0), 0, Utc(1719828000)},            // summer: UTC+2
        {DosDate(2024, 1, 15), DosTime(12, 0, 0), 0, Utc(1705316400)},           // winter: UTC+1
        {DosDate(2024, 1, 15), DosTime(12, 0, 0), 150, Utc(1705316401) + 5000000},  // 1.5 s more
        {0, 0, 0, 0},
        {DosDate(2024, 13, 1), 0, 0, 0},
        {DosDate(2024, 1, 0), 0, 0, 0},
        {DosDate(2024, 1, 1), DosTime(24, 0, 0), 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(FatTimeToFileTime(c.date, c.time, c.tenths), c.expected) << c.date << " " << c.time;
}

// ---- allocation table ----------------------------------------------------------------------

FatLayout SmallLayout(FatKind kind, std::uint32_t clusters) {
    // Clusters are one 512-byte sector, and ClusterLimit bounds the cluster numbers the table
    // answers for. Every other layout field keeps its default.
    FatLayout l;
    l.Kind = kind;
    l.SectorsPerCluster = 1;
    l.BytesPerCluster = 512;
    l.ClusterLimit = clusters;
    return l;
}

// Two 12-bit entries share three bytes, so entry i starts at byte i * 3 / 2. Even entries own that
// whole byte plus the low nibble of the next one; odd entries own the high nibble plus the whole
// next byte. The masks keep the neighbour's nibble. For entry 2 = 0x003 and entry 3 = 0xABC this
// gives bytes 3–5 = 03 C0 AB.
std::vector<std::uint8_t> PackFat12(const std::vector<std::uint32_t>& entries, std::size_t bytes) {
    std::vector<std::uint8_t> out(bytes, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::size_t at = i * 3 / 2;
        if (i & 1) {
            out[at] = std::uint8_t((out[at] & 0x0F) | ((entries[i] & 0x0F) << 4));
            out[at + 1] = std::uint8_t(entries[i] >> 4);
        } else {
            out[at] = std::uint8_t(entries[i]);
            out[at + 1] = std::uint8_t((out[at + 1] & 0xF0) | ((entries[i] >> 8) & 0x0F));
        }
    }
    return out;
}

std::vector<std::uint8_t> PackFat16(const std::vector<std::uint32_t>& entries) {
    // Little-endian 16-bit entries in a buffer of at least one 512-byte sector, so short tables
    // still fill a whole FAT sector.
    std::vector<std::uint8_t> out(std::max<std::size_t>(entries.size() * 2, 512), 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        out[2 * i] = std::uint8_t(entries[i]);
        out[2 * i + 1] = std::uint8_t(entries[i] >> 8);
    }
    return out;
}

TEST(FatTable, Fat12EntriesOddAndEven) {
    CFatTable t;
    // Entries 0 and 1 hold the reserved values. Entries 2–5 cover both even and odd positions, so
    // both nibble layouts are read back.
    t.Assign(SmallLayout(FatKind::Fat12, 6), PackFat12({0xFF0, 0xFFF, 3, 0xABC, 0x123, 0xFFF}, 512));
    EXPECT_EQ(t.Entry(2), 3u);
    EXPECT_EQ(t.Entry(3), 0xABCu);
    EXPECT_EQ(t.Entry(4), 0x123u);
    EXPECT_EQ(t.Entry(5), 0xFFFu);
    EXPECT_EQ(t.Entry(6), 0u);  // beyond the volume's clusters
}

// Each chain starts at cluster 2 in a FAT16 table of 16 clusters, and max caps how many clusters
// are collected. "loop back" runs 2→3→4→3 and stops before repeating 3. 0x7000 lies beyond the 16
// clusters, and the 0xFFF7 bad mark is expected to count as out of range. With max 2, a chain of
// four clusters is Capped after {2, 3}, while a chain of exactly two still ends on its end mark.
TEST(FatTable, ChainsEndBoundedWhateverTheTableHolds) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> fat;
        std::uint32_t max;
        ChainEnd end;
        std::vector<std::uint32_t> clusters;
    } cases[] = {
        {"end mark", {0xFFF8, 0xFFFF, 3, 4, 0xFFFF}, 100, ChainEnd::EndMark, {2, 3, 4}},
        {"loop back to the second cluster", {0xFFF8, 0xFFFF, 3, 4, 3}, 100, ChainEnd::Loop, {2, 3, 4}},
        {"loop onto itself", {0xFFF8, 0xFFFF, 2}, 100, ChainEnd::Loop, {2}},
        {"link beyond the volume", {0xFFF8, 0xFFFF, 3, 0x7000}, 100, ChainEnd::OutOfRange, {2, 3}},
        {"bad-cluster mark", {0xFFF8, 0xFFFF, 0xFFF7}, 100, ChainEnd::OutOfRange, {2}},
        {"free entry (a deleted directory)", {0xFFF8, 0xFFFF, 0}, 100, ChainEnd::Free, {2}},
        {"longer than allowed", {0xFFF8, 0xFFFF, 3, 4, 5, 0xFFFF}, 2, ChainEnd::Capped, {2, 3}},
        {"exactly as long as allowed", {0xFFF8, 0xFFFF, 3, 0xFFFF}, 2, ChainEnd::EndMark, {2, 3}},
    };
    for (const Case& c : cases) {
        CFatTable t;
        t.Assign(SmallLayout(FatKind::Fat16, 16), PackFat16(c.fat));
        std::vector<std::uint32_t> got;
        EXPECT_EQ(t.Chain(2, c.max, got), c.end) << c.what;
        EXPECT_EQ(got, c.clusters) << c.what;
    }
}

TEST(FatTable, Fat12ClusterMapCoversEveryEntryTheTableHolds) {
    // 512 bytes of FAT12 hold 512 * 2 / 3 = 341 entries. Entry 300 is non-zero and its neighbour
    // 299 is free, so the map must reach past the 256 entries two bytes apiece would give.
    std::vector<std::uint32_t> entries(341, 0);
    entries[300] = 0xFFF;  // beyond 512 / 2 entries, still inside the 341 that 512 bytes hold
    CFatTable t;
    t.Assign(SmallLayout(FatKind::Fat12, 341), PackFat12(entries, 512));
    CBitArray map;
    t.MarkUsed(map);
    EXPECT_TRUE(map.Get(300));
    EXPECT_FALSE(map.Get(299));
}

// ---- whole images --------------------------------------------------------------------------

// Keeps what the analyser files, names included.
class CCapturingFat : public CFileSystem_FAT {
public:
    using CFileSystem_FAT::CFileSystem_FAT;
    std::vector<FoundItem> Items() {
        // Returns a copy under the lock, so callers can iterate while search workers are still
        // filing.
        std::lock_guard<std::mutex> g(M);
        return Filed;
    }

protected:
    void FileItem(const FoundItem& rec) override {
        std::lock_guard<std::mutex> g(M);
        // A null name is kept as an empty string. The item's Name is pointed at the stored copy so
        // it stays readable after the call. A deque is used because push_back on a deque never
        // moves its existing strings, so earlier c_str pointers stay valid.
        Names.emplace_back(rec.Name ? rec.Name : "");
        FoundItem copy = rec;
        copy.Name = Names.back().c_str();
        Filed.push_back(copy);
    }

private:
    std::mutex M;
    std::deque<std::string> Names;
    std::vector<FoundItem> Filed;
};

struct Drive {
    // The boot sector is parsed first because CopyTypeFrom reads the file system it installs. That
    // file system is then replaced by the capturing analyser. With faults given, the opener wraps
    // the opened image in a CFaultyReader and hands it back, so bad ranges can be added after the
    // drive opens and before Analyse runs.
    explicit Drive(const std::string& path, std::shared_ptr<CFaultyReader>* faults = nullptr) {
        Volume = std::make_unique<CVolume>(VK_IMAGE);
        Volume->DevicePath = path;
        if (faults)
            Volume->SetDeviceOpener([faults](const std::string& p, int* err) -> std::shared_ptr<IDeviceReader> {
                auto inner = CDeviceFile::Open(p, err);
                // When the image cannot be opened, faults stays null, which the damage test
                // asserts against.
                if (!inner) return nullptr;
                *faults = std::make_shared<CFaultyReader>(inner);
                return *faults;
            });
        Volume->ParseBootSector();
        auto fs = std::make_unique<CCapturingFat>(Volume.get());
        fs->CopyTypeFrom(*Volume->pFileSystem);
        // The root folder's id is 2 on FAT32 and 0 otherwise; PathOf and ListingOf stop at this
        // id.
        RootId = fs->TypeCode == FS_FAT32 ? 2 : 0;
        Volume->FoundTree.RootId = std::int32_t(RootId);
        fs->RootFolder.Id = RootId;
        fs->RootFolder.ParentId = Volume->RootItem.Id;
        Fs = fs.get();
        Volume->pFileSystem = std::move(fs);
    }
    std::unique_ptr<CVolume> Volume;
    CCapturingFat* Fs = nullptr;
    std::uint32_t RootId = 0;
};

// The path of an item as its parents link it; parents are folders only.
std::string PathOf(const std::vector<FoundItem>& items, const FoundItem& item, std::uint32_t rootId) {
    // Climbs parent ids to the root, prepending each folder's name. The seen set ends the climb at
    // a repeated parent, so a cycle cannot spin forever. A parent that is not a filed folder gives
    // a "?/" prefix.
    std::string path = item.Name;
    std::set<std::uint32_t> seen;
    for (std::uint32_t parent = item.ParentId; parent != rootId && seen.insert(parent).second;) {
        const FoundItem* folder = nullptr;
        // Scans every item on each step; if several folders share an id, the last one wins.
        for (const FoundItem& f : items)
            if (f.Id == parent && f.Is(FI_FOLDER)) folder = &f;
        if (!folder) return "?/" + path;
        path = std::string(folder->Name) + "/" + path;
        parent = folder->ParentId;
    }
    return path;
}

using Listing = std::set<std::tuple<std::string, std::uint64_t, bool>>;  // path, size (files), deleted

// sleuthkit shows every non-ASCII character of an 8.3 name as '^' (a short name's code page is
// not known to it): both sides are compared with each such character and '^' as '^'.
std::string Comparable(const std::string& path) {
    // ASCII bytes are kept. Each UTF-8 lead byte becomes '^' and continuation bytes are dropped,
    // so one multi-byte character becomes one '^'; for example, é (C3 A9) becomes a single '^'.
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = path[i];
        if (c < 0x80) out += char(c);
        else if ((c & 0xC0) != 0x80) out += '^';
    }
    return out;
}

Listing ListingOf(const std::vector<FoundItem>& items, std::uint32_t rootId) {
    // Folder sizes are set to 0 so that only file sizes take part in the comparison.
    Listing out;
    for (const FoundItem& i : items)
        out.emplace(Comparable(PathOf(items, i, rootId)), i.Is(FI_FOLDER) ? 0 : i.Size, i.Is(FI_DELETED));
    return out;
}

struct FlsEntry {
    std::string Path;
    std::uint64_t Size;
    bool Deleted, Folder;
    std::string Inode;
};

// `fls -r -p -l` of the image, without sleuthkit's virtual entries and without empty files
// (which own no cluster and so are not listed by the analyser).
std::vector<FlsEntry> Fls(const std::string& image) {
    // A non-zero exit gives an empty list, which callers turn into a skip.
    std::string out;
    if (vmtest::RunCommand("fls -r -p -l '" + image + "' 2>/dev/null", &out) != 0) return {};
    std::vector<FlsEntry> list;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cols;
        std::istringstream fields(line);
        for (std::string f; std::getline(fields, f, '\t');) cols.push_back(f);
        // Skipped rows: fewer than seven tab-separated columns, sleuthkit's virtual types 'v'/'V',
        // its '$' pseudo-files, and the volume label.
        if (cols.size() < 7 || cols[0][0] == 'v' || cols[0][0] == 'V' || cols[1][0] == '$' ||
            cols[1].find("(Volume Label Entry)") != std::string::npos)
            continue;
        FlsEntry e;
        e.Folder = cols[0][0] == 'd';
        e.Deleted = cols[0].find('*') != std::string::npos;
        // Column 0 ends in the inode, e.g. "r/r * 1234:" gives "1234" after the cut at ':' or '('.
        // A '*' in that column marks a deleted entry, and a leading 'd' marks a folder.
        e.Inode = cols[0].substr(cols[0].find_last_of(' ') + 1);
        e.Inode = e.Inode.substr(0, e.Inode.find_first_of(":("));
        e.Path = Comparable(cols[1]);
        // Column 6 is the size. Folders are recorded with size 0, and empty files are dropped
        // after it is read.
        e.Size = e.Folder ? 0 : std::stoull(cols[6]);
        if (!e.Folder && e.Size == 0) continue;
        list.push_back(e);
    }
    return list;
}

// Fixture file names; the test name is the part before the first '.'.
const char* const kImages[] = {"fat12.img", "fat16.img", "fat32.img", "fat16_4k.img"};

class FatImage : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // Images are optional fixtures, so a missing one skips the test rather than failing it.
        if (!vmtest::HaveFixture(GetParam())) GTEST_SKIP() << "no fixture " << GetParam();
        Image = vmtest::FixturePath(GetParam());
    }
    std::string Image;
};

// The drive as the analysis driver sets it up: the tree holds the drive root item and the file
// system's root folder, the analyser files into the tree.
struct TreeDrive {
    // Drive root id 0xFFFFFFFF cannot collide with the root folder's id of 0 or 2. The tree is
    // cleared, told the drive root id, and given the drive root item before the root folder is
    // inserted under RootId, as the driver does.
    explicit TreeDrive(const std::string& path) : Volume(VK_IMAGE) {
        Volume.DevicePath = path;
        Volume.ParseBootSector();
        Volume.RootItem.Id = std::uint32_t(-1);
        auto fs = std::make_unique<CFileSystem_FAT>(&Volume);
        fs->CopyTypeFrom(*Volume.pFileSystem);
        const std::int32_t rootId = fs->TypeCode == FS_FAT32 ? 2 : 0;
        Volume.FoundTree.Clear();
        Volume.FoundTree.SetDriveRootId(Volume.RootItem.SignedId());
        Volume.FoundTree.Insert(&Volume.RootItem, false);
        Volume.FoundTree.RootId = rootId;
        fs->RootFolder.Id = std::uint32_t(rootId);
        fs->RootFolder.ParentId = Volume.RootItem.Id;
        Volume.pFileSystem = std::move(fs);
        Volume.FoundTree.Insert(&Volume.pFileSystem->RootFolder, false);
    }
    // The tree was handed pointers to items the volume owns; clearing it first leaves none behind
    // when the volume is destroyed.
    ~TreeDrive() { Volume.FoundTree.Clear(); }

    // Every item below the root folder with the path the drive gives it.
    Listing List() {
        // Depth-first walk over a stack of folder ids. The seen set keeps a folder id from being
        // walked twice, and the root folder is skipped if it shows up as a child.
        Listing out;
        std::vector<std::int32_t> folders{Volume.FoundTree.RootId};
        std::set<std::int32_t> seen(folders.begin(), folders.end());
        while (!folders.empty()) {
            std::vector<FoundItem*> children;
            Volume.FoundTree.GetChildren(folders.back(), children);
            folders.pop_back();
            for (FoundItem* c : children) {
                if (c == &Volume.pFileSystem->RootFolder) continue;
                std::string dir;
                Volume.GetItemPath(*c, dir);
                std::string path = dir.substr(1) + c->NameOrEmpty();
                std::replace(path.begin(), path.end(), '\\', '/');
                out.emplace(Comparable(path), c->Is(FI_FOLDER) ? 0 : c->Size, c->Is(FI_DELETED));
                if (c->Is(FI_FOLDER) && seen.insert(c->SignedId()).second) folders.push_back(c->SignedId());
            }
        }
        return out;
    }
    CVolume Volume;
};

TEST_P(FatImage, ListsWhatSleuthkitLists) {
    std::vector<FlsEntry> fls = Fls(Image);
    if (fls.empty()) GTEST_SKIP() << "fls gives nothing";
    Listing expected;
    for (const FlsEntry& e : fls) expected.emplace(e.Path, e.Size, e.Deleted);
    TreeDrive d(Image);
    d.Volume.pFileSystem->Analyse();
    EXPECT_EQ(d.List(), expected);
    // The volume's file and folder counters must add up to exactly the number of listed items.
    EXPECT_EQ(std::size_t(d.Volume.FsFiles.load() + d.Volume.FsFolders.load()), expected.size());
}

// The hex view and try-open read at any offset: the bytes there, not those of the sector's start;
// for the file and for a lost file found at its first cluster (read contiguously).
void ReadsAtAnyOffset(CVolume& volume, const FoundItem& item, const std::string& expected,
                      const std::vector<std::uint8_t>& image) {
    // Offsets and lengths that start mid-sector, cross a sector boundary (511 + 2) or span several
    // sectors; pairs reaching past the file's size are skipped.
    const std::pair<std::uint64_t, std::uint32_t> reads[] = {{100, 1}, {100, 900}, {511, 2}, {513, 1024}, {1000, 1536}};
    // The FI_LOST copy is read contiguously from DataOffset, so it is checked against the raw
    // image bytes rather than against icat's output.
    FoundItem lost = item;
    lost.Flags |= FI_LOST;
    for (const auto& [at, length] : reads) {
        if (at + length > item.Size) continue;
        // The buffer is prefilled with '?' so any byte that ReadItem leaves unwritten shows up in
        // the comparison.
        std::vector<char> got(length, '?');
        ASSERT_EQ(volume.ReadItem(item, got.data(), at, length), length) << item.Name << " at " << at;
        EXPECT_EQ(std::string(got.data(), length), expected.substr(at, length)) << item.Name << " at " << at;
        ASSERT_EQ(volume.ReadItem(lost, got.data(), at, length), length) << "lost at " << at;
        const auto from = image.begin() + std::ptrdiff_t(item.DataOffset + at);
        EXPECT_EQ(std::string(got.data(), length), std::string(from, from + length)) << "lost at " << at;
    }
}

TEST_P(FatImage, LiveFilesReadLikeIcat) {
    std::vector<FlsEntry> fls = Fls(Image);
    if (fls.empty()) GTEST_SKIP() << "fls gives nothing";
    Drive d(Image);
    d.Fs->Analyse();
    const std::vector<FoundItem> items = d.Fs->Items();
    const std::vector<std::uint8_t> image = vmtest::ReadFile(Image);
    int compared = 0;
    for (const FlsEntry& e : fls) {
        // Of the 200 small files of Many/ a few are enough.
        if (e.Folder || e.Deleted || (e.Path.rfind("Many/", 0) == 0 && e.Path.find(" 00") == std::string::npos)) continue;
        std::string expected;
        ASSERT_EQ(vmtest::RunCommand("icat '" + Image + "' " + e.Inode, &expected), 0);
        const FoundItem* item = nullptr;
        for (const FoundItem& i : items)
            if (!i.Is(FI_DELETED) && Comparable(PathOf(items, i, d.RootId)) == e.Path) item = &i;
        ASSERT_NE(item, nullptr) << e.Path;
        // Read as recovery does: whole sectors, in chunks.
        const std::uint32_t chunk = 8192;
        std::string got;
        std::vector<char> buf(chunk);
        for (std::uint64_t at = 0; at < item->Size; at += chunk) {
            // Each request is rounded up to whole 512-byte sectors and capped at the chunk size.
            // For a 1000-byte file this gives want = 1024, of which only 1000 bytes are appended.
            const std::uint32_t want = std::uint32_t(std::min<std::uint64_t>(chunk, (item->Size - at + 511) / 512 * 512));
            ASSERT_EQ(d.Volume->ReadItem(*item, buf.data(), at, want), want) << e.Path;
            got.append(buf.data(), std::min<std::uint64_t>(want, item->Size - at));
        }
        EXPECT_TRUE(got == expected) << e.Path;
        ReadsAtAnyOffset(*d.Volume, *item, expected, image);
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

TEST_P(FatImage, SectorSearchFindsOfWalkedDirectoriesFileNothing) {
    Drive d(Image);
    d.Fs->Analyse();
    const std::vector<FoundItem> walked = d.Fs->Items();
    // Examining a folder the walk has already read must add nothing, so the item count stays the
    // same.
    for (const FoundItem& i : walked)
        if (i.Is(FI_FOLDER)) d.Fs->ExamineFoundRecord(i);
    EXPECT_EQ(d.Fs->Items().size(), walked.size());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FatImage, ::testing::ValuesIn(kImages),
                         [](const auto& info) {
                             std::string n = info.param;
                             return n.substr(0, n.find('.'));
                         });

// ---- damaged images ------------------------------------------------------------------------

// A private copy of a fixture image to patch.
class PatchedImage {
public:
    // Dir is declared before Path, so it is constructed first and Dir.File can name the copy's
    // location.
    explicit PatchedImage(const std::string& name) : Path(Dir.File(name)) {
        std::filesystem::copy_file(vmtest::FixturePath(name), Path);
        Bytes = vmtest::ReadFile(Path);
    }
    void Save() { vmtest::WriteFile(Path, Bytes); }
    // Byte position of the directory entry with that 8.3 name inside [from, from + length).
    std::size_t EntryAt(const char* name11, std::uint64_t from, std::uint64_t length) const {
        // Steps 32 bytes at a time from `from`. 0 means not found; byte 0 is the boot sector and
        // never holds a directory entry.
        for (std::uint64_t at = from; at + 32 <= from + length && at + 32 <= Bytes.size(); at += 32)
            if (std::memcmp(&Bytes[at], name11, 11) == 0) return std::size_t(at);
        return 0;
    }
    void Put16(std::size_t at, std::uint32_t v) {
        // Little-endian, matching FAT16 entries and the low cluster word at byte 26.
        Bytes[at] = std::uint8_t(v);
        Bytes[at + 1] = std::uint8_t(v >> 8);
    }

    vmtest::TempDir Dir;
    std::string Path;
    std::vector<std::uint8_t> Bytes;
};

const FoundItem* Named(const std::vector<FoundItem>& items, const std::string& name) {
    for (const FoundItem& i : items)
        if (name == i.Name) return &i;
    return nullptr;
}

constexpr const char* kHostileBase = "fat16.img";

class FatDamage : public ::testing::Test {
protected:
    void SetUp() override {
        // The clean fixture is analysed once per test; its items, layout and named folders give
        // the expected listings and the clusters to patch.
        if (!vmtest::HaveFixture(kHostileBase)) GTEST_SKIP() << "no fixture " << kHostileBase;
        CleanDrive = std::make_unique<Drive>(vmtest::FixturePath(kHostileBase));
        CleanDrive->Fs->Analyse();
        Clean = CleanDrive->Fs->Items();
        Layout = CleanDrive->Fs->Layout();
        for (const char* name : {"Level1", "Level2", "Gone", "Sub"}) {
            const FoundItem* f = Named(Clean, name);
            ASSERT_TRUE(f && f->Is(FI_FOLDER)) << name;
            Folder[name] = *f;
        }
    }
    std::size_t FatEntry(std::uint32_t cluster, int copy = 0) const {
        // FAT16 entries are 2 bytes and sectors are taken as 512 bytes; copy 1 is the second FAT.
        // With FatSector 1, FatSectors 32, cluster 5 and copy 1, this gives (1 + 32) * 512 + 10 =
        // 16906.
        return std::size_t((Layout.FatSector + copy * Layout.FatSectors) * 512 + cluster * 2);
    }
    // Clean's names point into this drive's capturing analyser, so it must live as long as Clean.
    std::unique_ptr<Drive> CleanDrive;  // keeps the names of Clean
    std::vector<FoundItem> Clean;
    FatLayout Layout;
    std::map<std::string, FoundItem> Folder;
};

// Each kind of damage: the image patched, or read through injected faults; the listing the walk
// must give (from the clean image's); the log line that tells what was met. Whatever the damage,
// no directory is read twice and every live file listed reads as many bytes as its size.
TEST_F(FatDamage, DamageIsBoundedAndTheRestIsListed) {
    const Listing clean = ListingOf(Clean, 0);
    const FoundItem* frag = Named(Clean, "fragmented.bin");
    ASSERT_NE(frag, nullptr);
    const FoundItem level1 = Folder["Level1"];
    // Level1\Level2 made to name Level1 itself: it is filed in the root, what lay below it is gone.
    Listing selfNamed;
    // With Level2's entry pointing at Level1's cluster, nothing under Level1/Level2 is expected; a
    // bare Level2 folder appears instead.
    for (const auto& [path, size, deleted] : clean)
        if (path.rfind("Level1/Level2", 0) != 0) selfNamed.emplace(path, size, deleted);
    selfNamed.emplace("Level2", 0, false);
    struct Case {
        const char* what;
        std::function<void(PatchedImage&)> patch;
        std::function<void(CFaultyReader&)> faults;
        Listing expected;
        const char* logText;  // null: none
    } cases[] = {
        {"directory chain that loops",
         [&](PatchedImage& img) {
             // Level1's first cluster is made to link to itself in both FAT copies, so whichever
             // copy is read shows the loop.
             img.Put16(FatEntry(level1.Id), level1.Id);
             img.Put16(FatEntry(level1.Id, 1), level1.Id);
         },
         {}, clean, "comes back to cluster"},
        {"directory that contains itself",
         [&](PatchedImage& img) {
             // Only Level1's first cluster is searched; byte 26 of the entry found is the low word
             // of its first cluster.
             const std::size_t level2 = img.EntryAt("LEVEL2     ", level1.DataOffset, Layout.BytesPerCluster);
             ASSERT_NE(level2, 0u);
             img.Put16(level2 + 26, level1.Id);
         },
         {}, selfNamed, nullptr},
        {"live file whose chain loops", [&](PatchedImage& img) { img.Put16(FatEntry(frag->Id), frag->Id); }, {}, clean,
         nullptr},
        {"zero sectors per cluster", [](PatchedImage& img) { img.Bytes[13] = 0; }, {}, {}, "sectors per cluster"},
        {"unreadable first FAT", {}, [&](CFaultyReader& f) { f.AddBadRange(Layout.FatSector * 512, 512); }, clean,
         "second copy is used"},
    };
    // Each case gets a fresh copy of the fixture and a fresh log. Faults are attached after the
    // drive opens and before Analyse runs. The checks are the listing, a directory queue with no
    // repeated cluster, and full-size reads of every live file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PatchedImage img(kHostileBase);
        if (c.patch) c.patch(img);
        img.Save();
        CLog log;
        vmtest::ScopedLog useLog(log);
        std::shared_ptr<CFaultyReader> faults;
        Drive d(img.Path, &faults);
        ASSERT_NE(faults, nullptr);
        if (c.faults) c.faults(*faults);
        d.Fs->Analyse();
        const std::vector<FoundItem> items = d.Fs->Items();
        EXPECT_EQ(ListingOf(items, d.RootId), c.expected);
        const std::vector<std::uint32_t>& queue = d.Fs->DirQueue();
        EXPECT_EQ(std::set<std::uint32_t>(queue.begin(), queue.end()).size(), queue.size());
        for (const FoundItem& item : items) {
            if (item.Is(FI_FOLDER) || item.Is(FI_DELETED)) continue;
            std::vector<std::uint8_t> buf(std::size_t(item.Size));
            EXPECT_EQ(d.Volume->ReadItem(item, buf.data(), 0, std::uint32_t(buf.size())), item.Size) << item.Name;
        }
        if (c.logText) {
            EXPECT_TRUE(log.Contains(c.logText)) << c.logText;
        }
    }
}

// A deleted folder whose own entry is lost, found by the sector search: its entries are filed
// under the folder the "." entry names, also when several search workers examine finds at once;
// finds in folders the walk has read file nothing.
TEST_F(FatDamage, LostFolderFoundBySearchKeepsItsEntriesTogether) {
    PatchedImage img(kHostileBase);
    // Searches the fixed FAT16 root directory area, from RootDirSector up to DataStart. Zeroing
    // the whole entry leaves the walk no way to reach that folder.
    const std::size_t gone =
        img.EntryAt("\xE5ONE       ", Layout.RootDirSector * 512, (Layout.DataStart - Layout.RootDirSector) * 512);
    ASSERT_NE(gone, 0u);
    std::memset(&img.Bytes[gone], 0, 32);
    img.Save();
    Drive d(img.Path);
    d.Fs->Analyse();
    const std::size_t walked = d.Fs->Items().size();
    std::vector<FoundItem> finds{Folder["Gone"], Folder["Sub"], Folder["Level1"], Folder["Level2"]};
    std::vector<std::thread> workers;
    // Each worker gets its own copy of the find, while d is shared by reference and outlives the
    // threads because they are joined below.
    for (const FoundItem& f : finds) workers.emplace_back([&d, f] { d.Fs->ExamineFoundRecord(f); });
    for (auto& t : workers) t.join();

    const std::uint32_t lost[] = {Folder["Gone"].Id, Folder["Sub"].Id};
    std::multiset<std::tuple<std::string, std::uint32_t, bool>> expected, got;
    // Only the children of the two lost folders are expected among the new items; the finds for
    // Level1 and Level2 were walked and must file nothing.
    for (const FoundItem& i : Clean)
        if (i.ParentId == lost[0] || i.ParentId == lost[1]) expected.emplace(i.Name, i.ParentId, i.Is(FI_DELETED));
    const std::vector<FoundItem> items = d.Fs->Items();
    // Items filed after the walk are exactly those at index walked and beyond.
    for (std::size_t k = walked; k < items.size(); ++k)
        got.emplace(items[k].Name, items[k].ParentId, items[k].Is(FI_DELETED));
    EXPECT_EQ(expected.size(), 4u);
    EXPECT_EQ(got, expected);
}

}  // namespace

namespace {

TEST(FatAnalyser, StopsWhenTheRunEndsAndKeepsWhatItFiled) {
    if (!vmtest::HaveFixture("fat16.img")) GTEST_SKIP() << "no fixture fat16.img";
    Drive d(vmtest::FixturePath("fat16.img"));
    // The run check reports false once five items are filed. Analyse must stop there and keep
    // those five.
    d.Fs->SetRunCheck([&d] { return d.Fs->Items().size() < 5; });
    d.Fs->Analyse();
    EXPECT_EQ(d.Fs->Items().size(), 5u);
}

}  // namespace

// ---- type by cluster count -----------------------------------------------------------------

namespace {

// Old formatters wrote "FAT     " where mkfs.fat writes "FAT16   ": the text is only a label.
TEST(FatAnalyser, VolumeLabelledFatIsListedByItsClusterCount) {
    if (!vmtest::HaveFixture("fat16.img")) GTEST_SKIP() << "no fixture fat16.img";
    PatchedImage img("fat16.img");
    // Bytes 54–61 of a FAT12/16 boot sector hold the type text. Replacing it leaves the cluster
    // count to decide, and the volume must still be typed and named FAT16 and list what fls lists.
    std::memcpy(&img.Bytes[54], "FAT     ", 8);
    img.Save();
    std::vector<FlsEntry> fls = Fls(img.Path);
    if (fls.empty()) GTEST_SKIP() << "fls gives nothing";
    Listing expected;
    for (const FlsEntry& e : fls) expected.emplace(e.Path, e.Size, e.Deleted);
    TreeDrive d(img.Path);
    EXPECT_EQ(d.Volume.pFileSystem->TypeCode, std::uint32_t(FS_FAT16_SMALL));
    EXPECT_EQ(d.Volume.GetFileSystemName(), "FAT16");
    d.Volume.pFileSystem->Analyse();
    EXPECT_EQ(d.List(), expected);
}

}  // namespace
