// The filter and the find among found items, over a small tree of a few folders and files.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "app/Log.h"
#include "app/RegistryStore.h"
#include "filesystem/FindInFound.h"
#include "filesystem/Filter.h"
#include "filesystem/Wildcard.h"
#include "signatures/FileTypeCatalogue.h"
#include "support/TestSupport.h"
#include "volume/Volume.h"

namespace vm {
namespace {

// Id of the tree's root folder. Shown and Matched skip it, so each expected set lists every item
// except the root.
constexpr std::int32_t kRoot = 5;
// Times count 100-nanosecond ticks: 3600 seconds times 10,000,000 ticks per second make one hour.
constexpr std::uint64_t kHour = 3600ULL * 10000000;
constexpr std::uint64_t kDay = 24 * kHour;
constexpr std::uint64_t kNow = 133500000000000000ULL;  // a fixed "now" for the date modes
// The three stamps lie 1, 10 and 400 days before kNow. So a.doc falls in the past week, Docs and
// Report.DOC only in the past month, and Sub and old.doc in neither.
constexpr std::uint64_t kLastWeek = kNow - 1 * kDay;
constexpr std::uint64_t kLastMonth = kNow - 10 * kDay;
constexpr std::uint64_t kLongAgo = kNow - 400 * kDay;

// JPG is chosen for the custom type list, DOC is not; everything else is unknown.
class CTwoTypes final : public ITypeLookup {
public:
    // Only Jpg has FilterChecked set, so under FILTER_CUSTOM_TYPES a .jpg file passes and a .doc
    // file is hidden.
    CTwoTypes() {
        Jpg.TypeId = 1;
        Jpg.FilterChecked = true;
        Doc.TypeId = 2;
    }
    // Upper-cases the name byte by byte and then checks its ending, so "Report.DOC" and "a.doc"
    // both give Doc. Any other ending, such as lost.bin's, gives no type.
    const TypeInfo* TypeOfItem(FoundItem& item) const override {
        std::string name = item.NameOrEmpty();
        for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (name.ends_with(".JPG")) return &Jpg;
        if (name.ends_with(".DOC")) return &Doc;
        return nullptr;
    }
    // Ids 1 and 2 resolve to the two stored types; any other id gives null.
    const TypeInfo* FindType(std::int16_t id) const override { return id == 1 ? &Jpg : id == 2 ? &Doc : nullptr; }
    const char* GroupTitle(std::int32_t) const override { return nullptr; }

private:
    TypeInfo Jpg, Doc;
};

// One row of the fixture. SetUp adds FI_NAMED to its flags, and a created value of 0 stands for no
// creation time.
struct Entry {
    std::int32_t id, parent;
    const char* name;
    std::uint16_t flags;
    std::uint64_t created, size;
};

// \                     (root, id 5)
//   Docs\               live folder, a deleted file two levels down
//     Sub\              live folder, created long ago
//       old.doc         deleted
//     Report.DOC
//   a.doc
//   Empty\              live folder without deleted files
//     photo.jpg         no creation time
//   lost.bin            a lost file of unknown type and size, in "Lost files"
const Entry kFixture[] = {
    {kRoot, kRoot, ".", FI_FOLDER, 0, SIZE_UNKNOWN},
    {10, kRoot, "Docs", FI_FOLDER, kLastMonth, SIZE_UNKNOWN},
    {11, 10, "Sub", FI_FOLDER, kLongAgo, SIZE_UNKNOWN},
    {20, 11, "old.doc", FI_DELETED, kLongAgo, 5119},
    {21, 10, "Report.DOC", 0, kLastMonth, 5120},
    {22, kRoot, "a.doc", 0, kLastWeek, 2 << 20},
    {12, kRoot, "Empty", FI_FOLDER, 0, SIZE_UNKNOWN},
    {23, 12, "photo.jpg", 0, 0, 1 << 20},
    {30, ID_LOST_FILES, "lost.bin", FI_DELETED | FI_LOST, 0, SIZE_UNKNOWN},
};

class FilterTest : public ::testing::Test {
protected:
    // Files every fixture row into the volume's found tree without notifications. After each
    // deleted item it marks that item's ancestors, so deleted-only filtering keeps the folders
    // that lead to it.
    void SetUp() override {
        Volume.FoundTree.RootId = kRoot;
        // Asking for the Lost files item creates that synthetic folder before lost.bin, whose
        // parent is ID_LOST_FILES, is filed.
        ASSERT_NE(Volume.FoundTree.GetLostFilesItem(), nullptr);  // a synthetic folder, never hidden
        for (const Entry& e : kFixture) {
            FoundItem r;
            r.Id = std::uint32_t(e.id);
            r.ParentId = std::uint32_t(e.parent);
            r.Name = e.name;
            r.Flags = std::uint16_t(e.flags | FI_NAMED);
            r.CreateTime = e.created;
            r.Size = e.size;
            FoundItem* item = Volume.FoundTree.AddFound(r, false);
            ASSERT_NE(item, nullptr) << e.name;
            // Without this step Docs and Sub would lack the mark, and the deleted-only cases would
            // hide them.
            if (item->Is(FI_DELETED)) Volume.FoundTree.MarkDeletedAncestors(item);
        }
        // The filter resolves types through CTwoTypes, so the type modes know only JPG and DOC.
        Filter.SetTypeLookup(&Types);
    }

    // The names of the items the filter shows; the synthetic folders under "<...>".
    std::set<std::string> Shown() const {
        // Walks a snapshot of every item in the tree. Items with negative ids, the synthetic
        // folders, collapse into one "<synthetic>" name, so the sets do not depend on how many
        // such folders exist.
        std::vector<FoundItem*> all;
        Volume.FoundTree.Snapshot(all);
        std::set<std::string> out;
        for (const FoundItem* item : all)
            if (item->SignedId() != kRoot && !Filter.Rejects(*item))
                out.insert(item->SignedId() < 0 ? "<synthetic>" : item->NameOrEmpty());
        return out;
    }

    // Same walk as Shown, but only the find's criteria decide; no filter is applied.
    std::set<std::string> Matched(const CFindInFound& find) const {
        std::vector<FoundItem*> all;
        Volume.FoundTree.Snapshot(all);
        std::set<std::string> out;
        for (const FoundItem* item : all)
            if (item->SignedId() != kRoot && find.IsMatch(*item)) out.insert(item->NameOrEmpty());
        return out;
    }

    CVolume Volume{VK_IMAGE};
    CTwoTypes Types;
    CFilter Filter;
};

using Names = std::set<std::string>;

// Each row gives the expected result under exact matching and under caseless matching.
TEST(Wildcard, StarsQuestionMarksAndCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool exact, caseless;
    } cases[] = {
        {"*", "", true, true},
        {"", "", true, true},
        {"", "a", false, false},
        {"*.doc", "a.doc", true, true},
        {"*.DOC", "a.doc", false, true},
        {"*.txt", "a.txt.bak", false, false},
        {"a?c", "abc", true, true},
        {"a?c", "ac", false, false},
        {"?", "é", true, true},               // one character, two bytes
        {"a*b*c", "axxbyybzc", true, true},
        {"*ab", "aaab", true, true},          // the star gives back characters it took
        {"a*a", "a", false, false},
        {"**x", "x", true, true},
        {"a*", "A", false, true},
        {"[1]", "{1}", false, false},         // punctuation never folds
        {"ÄRGER*", "ärger.txt", false, true},
        {"ПРИВЕТ", "привет", false, true},
    };
    // An empty pattern matches only an empty name. "a*a" needs two a's, so "a" fails. "[1]"
    // against "{1}" fails in both modes: '[' and '{' differ by the same bit as an ASCII letter's
    // case, so folding must touch letters only. The last two rows fold non-ASCII letters.
    for (const auto& c : cases) {
        EXPECT_EQ(WildcardMatch(c.pattern, c.name, WildcardCase::Exact), c.exact) << c.pattern << " / " << c.name;
        EXPECT_EQ(WildcardMatch(c.pattern, c.name, WildcardCase::Caseless), c.caseless) << c.pattern << " / " << c.name;
    }
}

// Each case starts from a reset filter, changes a few fields and lists the names the filter still
// shows. Folders and synthetic items pass any mask, and the type modes judge files only.
TEST_F(FilterTest, ConditionsHideWhatTheyShould) {
    // All eight named items plus the synthetic folders, which is what an untouched filter shows.
    const Names all = {"Docs", "Sub", "old.doc", "Report.DOC", "a.doc", "Empty", "photo.jpg", "lost.bin", "<synthetic>"};
    struct Case {
        const char* what;
        std::function<void(CFilter&)> set;
        Names shown;
    } cases[] = {
        {"defaults", [](CFilter&) {}, all},
        {"deleted only: the folders on the way to a deleted file stay",
         [](CFilter& f) { f.DeletedOnly = 1; }, {"Docs", "Sub", "old.doc", "lost.bin", "<synthetic>"}},
        {"mask compares exactly and passes folders", [](CFilter& f) { f.MaskOn = 1; f.Mask = "*.DOC"; },
         {"Docs", "Sub", "Report.DOC", "Empty", "<synthetic>"}},
        {"mask with ?", [](CFilter& f) { f.MaskOn = 1; f.Mask = "?.doc"; }, {"Docs", "Sub", "a.doc", "Empty", "<synthetic>"}},
        {"mask off ignores the pattern", [](CFilter& f) { f.Mask = "nothing"; }, all},
        {"dates: both bounds, no time passes",
         [](CFilter& f) { f.DateOn = 1; f.DateFrom = kLastMonth; f.DateTo = kLastMonth; },
         {"Docs", "Report.DOC", "Empty", "photo.jpg", "lost.bin", "<synthetic>"}},
        {"dates: a lower bound alone", [](CFilter& f) { f.DateOn = 1; f.DateFrom = kLastMonth; },
         {"Docs", "Report.DOC", "a.doc", "Empty", "photo.jpg", "lost.bin", "<synthetic>"}},
        {"known types only", [](CFilter& f) { f.TypeMode = FILTER_KNOWN_TYPES; },
         {"Docs", "Sub", "old.doc", "Report.DOC", "a.doc", "Empty", "photo.jpg", "<synthetic>"}},
        {"custom types keep unknown ones", [](CFilter& f) { f.TypeMode = FILTER_CUSTOM_TYPES; },
         {"Docs", "Sub", "Empty", "photo.jpg", "lost.bin", "<synthetic>"}},
        {"deleted only with a mask", [](CFilter& f) { f.DeletedOnly = 1; f.MaskOn = 1; f.Mask = "*.doc"; },
         {"Docs", "Sub", "old.doc", "<synthetic>"}},
        {"a list of masks without case, for one run",
         [](CFilter& f) { f.MaskOn = 1; f.Mask = "report*.doc; *.JPG"; f.MaskIsList = true; f.MaskCase = WildcardCase::Caseless; },
         {"Docs", "Sub", "Report.DOC", "Empty", "photo.jpg", "<synthetic>"}},
        {"the same text as one exact pattern", [](CFilter& f) { f.MaskOn = 1; f.Mask = "report*.doc; *.JPG"; },
         {"Docs", "Sub", "Empty", "<synthetic>"}},
        {"a list without patterns passes all", [](CFilter& f) { f.MaskOn = 1; f.Mask = " ; ;"; f.MaskIsList = true; }, all},
    };
    for (const auto& c : cases) {
        // Reset between cases, so one case's settings cannot leak into the next.
        Filter.Reset();
        c.set(Filter);
        // Date traces: with both bounds at kLastMonth, only items stamped exactly then pass (Docs,
        // Report.DOC), plus those with no time (Empty, photo.jpg, lost.bin). a.doc, one day old,
        // is past the upper bound. Known types hides only lost.bin. Custom types keeps photo.jpg
        // and the unknown lost.bin but hides every .doc. In the list case, the space before
        // "*.JPG" is dropped, since photo.jpg still matches.
        EXPECT_EQ(Shown(), c.shown) << c.what;
    }
}

// Both bounds equal kLastMonth plus 3 hours. Report.DOC was created at kLastMonth in UTC, which is
// that later moment in a zone three hours east. So it passes only once TimeOfDay makes the filter
// compare local time.
TEST_F(FilterTest, TimeOfDayComparesTheCreationTimeInLocalTime) {
    const char* old = std::getenv("TZ");
    // The old value is copied because a later setenv may overwrite the string that getenv pointed
    // to.
    const std::string saved = old ? old : "";
    ::setenv("TZ", "XYZ-3", 1);  // three hours east of UTC
    ::tzset();
    Filter.DateOn = 1;
    Filter.DateFrom = Filter.DateTo = kLastMonth + 3 * kHour;
    const Names utc = Shown();
    Filter.TimeOfDay = 1;
    const Names local = Shown();
    // TZ is restored and tzset is called again before any check runs, so later tests see the
    // original zone.
    if (old) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
    EXPECT_EQ(utc.count("Report.DOC"), 0u);
    EXPECT_EQ(local.count("Report.DOC"), 1u);
    // a.doc, one day old, is outside the range in either time.
    EXPECT_EQ(local.count("a.doc"), 0u);
}

// Uses the real catalogue. In custom-types mode the filter sees a type's FilterChecked mark only
// as of the last PublishLookups.
TEST(FilterTypes, TheCatalogueMarksChooseTheTypesShown) {
    FileTypeCatalogue catalogue;
    catalogue.BuildDefaultGroups();
    catalogue.BuildDefaultTypes();
    catalogue.BuildExtensionMap();
    catalogue.PublishLookups();
    FileTypeDescriptor* jpg = catalogue.DescriptorOfExtension("JPG");
    ASSERT_NE(jpg, nullptr);
    CFilter filter;
    filter.SetTypeLookup(&catalogue);
    filter.TypeMode = FILTER_CUSTOM_TYPES;
    auto shown = [&](const char* name) {
        // A bare item with only an id and a name, so its type comes from the extension.
        FoundItem item;
        item.Id = 40;
        item.Name = name;
        return !filter.Rejects(item);
    };
    EXPECT_FALSE(shown("a.jpg"));  // a new type is not chosen
    jpg->FilterChecked = 1;
    EXPECT_FALSE(shown("a.jpg"));  // not until the change is published
    // After this publish the JPG mark takes effect.
    catalogue.PublishLookups();
    EXPECT_TRUE(shown("a.jpg"));
    // PDF must be a known but unchosen type, since an unknown one would pass. By contrast, an
    // extension the catalogue lacks has no type and passes, as unknown files do in this mode.
    EXPECT_FALSE(shown("b.pdf"));
    EXPECT_TRUE(shown("notes.unknownext"));
}

// On an empty store, LoadOrCreate resets the filter, writes the defaults as one 728-byte binary
// value and returns 0. Once a value exists, it loads that value and returns 1.
TEST(FilterStore, DefaultsAreStoredOnceAndAFilterSurvivesTheRoundTrip) {
    vmtest::TempDir dir;
    CRegistryStore store(dir.File("registry.db"));
    const std::string key = std::string(kProgramKey) + "\\Filter";
    CFilter filter;
    filter.DeletedOnly = 1;
    EXPECT_EQ(filter.LoadOrCreate(store), 0);
    EXPECT_EQ(filter.DeletedOnly, 0);  // reset first
    auto value = store.GetValue(key, "");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->Type, REG_BINARY);
    ASSERT_EQ(value->Data.size(), 728u);
    // The layout of the stored defaults, field by field.
    std::vector<std::uint8_t> defaults(728, 0);
    // Writes v little-endian into `bytes` bytes starting at offset `at`.
    auto put = [&](std::size_t at, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) defaults[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    put(8, 1, 4);
    put(48, 1, 4);
    // The pattern is stored in two-byte units from byte 120, so the default pattern is a single
    // '*' followed by zero units.
    put(120, '*', 2);
    put(640, ~0ULL, 8);
    put(656, ~0ULL, 8);
    put(672, ~0ULL, 8);
    EXPECT_EQ(value->Data, defaults);

    CFilter changed;
    changed.DeletedOnly = changed.MaskOn = changed.DateOn = changed.TimeOfDay = changed.SizeOn = 1;
    changed.TypeMode = FILTER_CUSTOM_TYPES;
    changed.Mask = "Bericht ä*.doc";
    changed.DateFrom = kLongAgo;
    changed.DateTo = kNow;
    // Byte 700 lies outside every field the filter sets; the round trip below must carry it
    // through unchanged.
    value->Data[700] = 0x5A;  // a reserved byte someone else set
    ASSERT_TRUE(store.SetValue(key, "", REG_BINARY, value->Data));
    // keeper loads the altered value, so its stored form starts from those bytes, byte 700
    // included, before the fields are copied over from changed.
    CFilter keeper;
    ASSERT_EQ(keeper.LoadOrCreate(store), 1);
    keeper.DeletedOnly = changed.DeletedOnly; keeper.MaskOn = changed.MaskOn; keeper.DateOn = changed.DateOn;
    keeper.TimeOfDay = changed.TimeOfDay; keeper.SizeOn = changed.SizeOn; keeper.TypeMode = changed.TypeMode;
    keeper.Mask = changed.Mask; keeper.DateFrom = changed.DateFrom; keeper.DateTo = changed.DateTo;
    ASSERT_EQ(keeper.Save(store), 1);

    CFilter loaded;
    ASSERT_EQ(loaded.LoadOrCreate(store), 1);
    // Equal stored forms show that loading reproduces every byte that Save wrote.
    EXPECT_EQ(loaded.StoredForm(), keeper.StoredForm());
    EXPECT_EQ(loaded.StoredForm()[700], 0x5A);
    EXPECT_EQ(loaded.Mask, "Bericht ä*.doc");
    EXPECT_EQ(loaded.TypeMode, FILTER_CUSTOM_TYPES);
    EXPECT_EQ(loaded.DateFrom, kLongAgo);
    EXPECT_EQ(loaded.DateTo, kNow);
    // Each of the five switches comes back as 1, so their sum is 5.
    EXPECT_EQ(loaded.DeletedOnly + loaded.MaskOn + loaded.DateOn + loaded.TimeOfDay + loaded.SizeOn, 5);

    // A pattern longer than its room keeps 255 units.
    loaded.Mask = std::string(300, 'x');
    std::string why;
    CFilter shortened;
    // A 300-character pattern overflows the 512 bytes from 120 to 632. That room holds 255
    // two-byte units plus an ending zero, so the rebuilt filter sees the pattern cut to 255
    // characters.
    ASSERT_TRUE(shortened.FromStoredForm(loaded.StoredForm(), why)) << why;
    EXPECT_EQ(shortened.Mask, std::string(255, 'x'));
}

// Each case writes a bad value under the filter's key. LoadOrCreate must return 0, leave a default
// filter, log the reason and keep the bad value in the store.
TEST(FilterStore, ADamagedStoredFilterGivesTheDefaultsAndALogLine) {
    vmtest::TempDir dir;
    CRegistryStore store(dir.File("registry.db"));
    const std::string key = std::string(kProgramKey) + "\\Filter";
    CFilter good;
    good.DeletedOnly = 1;
    const std::vector<std::uint8_t> form = good.StoredForm();
    // Copies the good stored form and damages only the copy, so every case starts from the same
    // valid bytes.
    auto without = [&](std::function<void(std::vector<std::uint8_t>&)> damage) {
        auto bytes = form;
        damage(bytes);
        return bytes;
    };
    // The endless-pattern case fills every byte from 120 to 632 with 'x', leaving no zero unit to
    // end the pattern. Byte 80 holds the type choice, and 7 is refused there.
    struct Case {
        const char* what;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
        const char* logged;
    } cases[] = {
        {"short", REG_BINARY, std::vector<std::uint8_t>(form.begin(), form.begin() + 100), "it has 100 bytes, not 728"},
        {"long", REG_BINARY, without([](auto& b) { b.push_back(0); }), "it has 729 bytes"},
        {"not binary", REG_SZ, form, "it is not binary"},
        {"endless pattern", REG_BINARY, without([](auto& b) { std::fill(b.begin() + 120, b.begin() + 632, 'x'); }), "its pattern has no end"},
        {"type choice", REG_BINARY, without([](auto& b) { b[80] = 7; }), "its type choice 7"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(store.SetValue(key, "", c.type, c.data));
        CFilter filter;
        // MaskOn is set first, so the comparison with a fresh CFilter shows that LoadOrCreate
        // reset it.
        filter.MaskOn = 1;
        EXPECT_EQ(filter.LoadOrCreate(store), 0) << c.what;
        EXPECT_EQ(filter.StoredForm(), CFilter().StoredForm()) << c.what;
        EXPECT_TRUE(Log().Contains(std::string("stored filter is damaged (") + c.logged)) << c.what;
        EXPECT_EQ(store.GetValue(key, "")->Data, c.data) << c.what;  // left for the user to see
    }
}

// FindCriteria starts with DeletedOnly and IgnoreFolders on and matches names without case; each
// case switches off what it needs. Date modes count back from the kNow passed in. "given dates" is
// inclusive: Sub and old.doc sit at the lower bound, and Docs and Report.DOC at the upper.
TEST_F(FilterTest, FindMatchesByNameDateSizeAndDeletedState) {
    struct Case {
        const char* what;
        std::function<void(FindCriteria&)> set;
        Names found;
    } cases[] = {
        {"pattern without case", [](FindCriteria& c) { c.Pattern = "*.DOC"; c.DeletedOnly = 0; }, {"old.doc", "Report.DOC", "a.doc"}},
        {"empty pattern, deleted files", [](FindCriteria& c) { c.Pattern = ""; }, {"old.doc", "lost.bin"}},
        {"folders when asked", [](FindCriteria& c) { c.Pattern = "doc*"; c.DeletedOnly = 0; c.IgnoreFolders = 0; }, {"Docs"}},
        {"past week", [](FindCriteria& c) { c.DeletedOnly = 0; c.SetDateMode(FIND_PAST_WEEK, kNow); }, {"a.doc"}},
        {"past month", [](FindCriteria& c) { c.DeletedOnly = 0; c.SetDateMode(FIND_PAST_MONTH, kNow); }, {"a.doc", "Report.DOC"}},
        {"given dates", [](FindCriteria& c) { c.DeletedOnly = 0; c.IgnoreFolders = 0; c.FindFrom = kLongAgo; c.FindTo = kLastMonth; c.SetDateMode(FIND_DATES, kNow); },
         {"Docs", "Sub", "old.doc", "Report.DOC"}},
        {"small", [](FindCriteria& c) { c.DeletedOnly = 0; c.SetSizeMode(FIND_SMALL); }, {"old.doc", "Report.DOC", "lost.bin"}},
        {"medium forces folders out", [](FindCriteria& c) { c.DeletedOnly = 0; c.IgnoreFolders = 0; c.SetSizeMode(FIND_MEDIUM); },
         {"old.doc", "Report.DOC", "lost.bin"}},
        {"large", [](FindCriteria& c) { c.DeletedOnly = 0; c.SetSizeMode(FIND_LARGE); }, {"a.doc", "lost.bin"}},
        {"below 5 KB", [](FindCriteria& c) { c.DeletedOnly = 0; c.SetCustomSize(5, 1024, -1); }, {"old.doc", "lost.bin"}},
        {"exactly 5 KB", [](FindCriteria& c) { c.DeletedOnly = 0; c.SetCustomSize(5, 1024, 0); }, {"Report.DOC", "lost.bin"}},
        {"above 1 MB", [](FindCriteria& c) { c.DeletedOnly = 0; c.SetCustomSize(1, 1 << 20, 1); }, {"a.doc", "lost.bin"}},
    };
    // Sizes: old.doc is 5119 bytes, Report.DOC 5120, photo.jpg 1 MB and a.doc 2 MB.
    // SetCustomSize(5, 1024, s) uses 5 × 1024 = 5120: -1 (below) keeps old.doc, and 0 (exactly)
    // keeps Report.DOC. Above 1 MB keeps a.doc but not photo.jpg, which is exactly 1 MB. lost.bin,
    // of unknown size, matches every size case, and FIND_MEDIUM turns folders back off.
    for (const auto& c : cases) {
        // A fresh find for each case, so no criteria carry over.
        CFindInFound find;
        c.set(find.Criteria);
        EXPECT_EQ(Matched(find), c.found) << c.what;
    }
}

// Start walks only the items the filter lets through. Report.DOC matches the caseless find
// pattern, but the exact mask hides it, so it is never listed.
TEST_F(FilterTest, FindListsMatchesThroughTheFilterWithTheirFolders) {
    CFindInFound find;
    find.Criteria.Pattern = "*.doc";
    find.Criteria.DeletedOnly = 0;
    CFilter filter;
    filter.MaskOn = 1;
    filter.Mask = "*.doc";  // exact: Report.DOC is hidden
    // Starts at 999, so a missing end callback cannot pass as a count of 2 or 0.
    std::atomic<std::size_t> reported{999};
    find.Start(Volume, filter, [&](std::size_t n) { reported = n; });
    find.Wait();
    std::map<std::string, std::string> folderOf;
    for (const FindResult& r : find.Results()) folderOf[r.Item.Name] = r.Folder;
    // Each result carries its folder's path from the root, ending in a backslash; a.doc sits in
    // the root, whose path is "\".
    EXPECT_EQ(folderOf, (std::map<std::string, std::string>{{"old.doc", "\\Docs\\Sub\\"}, {"a.doc", "\\"}}));
    EXPECT_EQ(reported, 2u);
    EXPECT_FALSE(find.Running());

    // A second Start on the same object replaces the earlier results, and the end callback then
    // reports 0.
    find.Criteria.Pattern = "nothing*";
    find.Start(Volume, filter, [&](std::size_t n) { reported = n; });
    find.Wait();
    EXPECT_TRUE(find.Results().empty());
    EXPECT_EQ(reported, 0u);
}

// A window lists results as they come: the batches, in order, are the results, and all of them
// arrive before the end is reported.
TEST_F(FilterTest, FindHandsOverItsResultsInBatchesBeforeTheEnd) {
    // Two full batches plus 7 items, all deleted so the default deleted-only criteria accept them.
    for (int i = 0; i < int(CFindInFound::kBatchSize) * 2 + 7; ++i) {
        FoundItem r;
        r.Id = std::uint32_t(5000 + i);
        r.ParentId = kRoot;
        const std::string name = "many" + std::to_string(i) + ".txt";
        r.Name = name.c_str();
        r.Flags = FI_NAMED | FI_DELETED;
        Volume.FoundTree.AddFound(r, false);
    }
    CFindInFound find;
    find.Criteria.Pattern = "many*";
    std::vector<std::size_t> sizes;
    std::vector<ItemHandle> handles;
    std::size_t ended = 0, atEnd = 0;
    // The end callback records the count and how many results had already arrived in batches; both
    // must equal the total.
    find.Start(Volume, CFilter{}, [&](std::size_t n) { ended = n, atEnd = handles.size(); },
               [&](std::vector<FindResult> batch) {
                   sizes.push_back(batch.size());
                   for (const FindResult& r : batch) handles.push_back(r.Handle);
               });
    find.Wait();
    // Batches are cut at kBatchSize in order, leaving the 7 for last.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{CFindInFound::kBatchSize, CFindInFound::kBatchSize, 7}));
    EXPECT_EQ(ended, handles.size());
    EXPECT_EQ(atEnd, handles.size());
    const std::vector<FindResult> results = find.Results();
    ASSERT_EQ(results.size(), handles.size());
    // Results() keeps the batch order, and each handle still reads back the same name from the
    // tree.
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].Handle, handles[i]);
        ItemSnapshot snap;
        ASSERT_TRUE(Volume.FoundTree.Read(handles[i], snap));
        EXPECT_EQ(snap.Name, results[i].Item.Name);
    }
}

// A find runs again and again while another thread grows the tree. Every result of every run,
// stopped or not, must be a deleted file ending in lower-case ".doc".
TEST_F(FilterTest, FindRunsWhileTheAnalysisAddsItems) {
    constexpr int kAdded = 20000;
    // All names are built before the thread starts and the vector is not changed afterwards, so
    // the pointers handed to AddFound stay valid for the whole run.
    std::vector<std::string> names;
    for (int i = 0; i < kAdded; ++i) names.push_back("file" + std::to_string(i) + (i % 2 ? ".doc" : ".txt"));
    std::atomic<bool> done{false};
    std::thread analysis([&] {
        for (int i = 0; i < kAdded; ++i) {
            FoundItem r;
            r.Id = std::uint32_t(1000 + i);
            // When i is divisible by 3 the item is a folder whose parent is the item filed just
            // before it. The other items are deleted files under Docs (id 10), marked through
            // their ancestors.
            r.ParentId = std::uint32_t(i % 3 ? 10 : 1000 + i - 1);  // some under a folder filed just before
            r.Name = names[std::size_t(i)].c_str();
            r.Flags = std::uint16_t(FI_NAMED | (i % 3 ? FI_DELETED : FI_FOLDER));
            r.Size = std::uint64_t(i);
            if (FoundItem* item = Volume.FoundTree.AddFound(r, false); item && item->Is(FI_DELETED))
                Volume.FoundTree.MarkDeletedAncestors(item);
        }
        done = true;
    });
    CFindInFound find;
    find.Criteria.Pattern = "*.DOC";
    CFilter filter;
    std::size_t runs = 0;
    // At least three runs happen even if the analysis ends first, so both a stopped run and an
    // unstopped run take place.
    while (!done || runs < 3) {
        find.Start(Volume, filter);
        if (runs % 2) find.Stop();  // a stop while the walk is under way
        find.Wait();
        for (const FindResult& r : find.Results()) {
            ASSERT_TRUE(r.Item.Is(FI_DELETED));
            // Report.DOC and a.doc are not deleted, so the only deleted .doc files are the
            // lower-case ones; an exact match therefore holds for every result.
            ASSERT_TRUE(WildcardMatch("*.doc", r.Item.Name, WildcardCase::Exact));
        }
        ++runs;
    }
    analysis.join();
    find.Start(Volume, filter);
    find.Wait();
    // Every deleted .doc: the odd i that are not multiples of 3, and old.doc.
    std::size_t want = 1;
    // Of the i in 1..19999, 10000 are odd, and 3334 of those are odd multiples of 3 (3, 9, ...,
    // 19995). That leaves 6666 added files, plus old.doc, for 6667.
    for (int i = 1; i < kAdded; i += 2) want += i % 3 ? 1 : 0;
    EXPECT_EQ(find.Results().size(), want);
}

}  // namespace
}  // namespace vm
