// The sizes of lost files that a user sets: the custom size typed in the size dialog, and the
// Reset Size and Set New Size commands, which change lost files only.
#include <gtest/gtest.h>

#include "filesystem/FoundTree.h"
#include "recovery/RecoveryFixtures.h"
#include "recovery/SizeRules.h"

using namespace vm;
using namespace rtest;

TEST(CustomSize, TypedNumberAndUnit) {
    FoundItem item;
    item.DataOffset = 1000;
    const std::uint64_t drive = 8ull << 30;  // 8 GiB
    struct Case {
        const char* number;
        SizeUnit unit;
        CustomSizeFault fault;
        std::uint64_t bytes;
    };
    const Case cases[] = {
        {"3", SU_MB, CustomSizeFault::None, 3145728},
        {"2", SU_GB, CustomSizeFault::None, 2147483648ull},
        {"700", SU_BYTES, CustomSizeFault::None, 700},
        {"12", SU_KB, CustomSizeFault::None, 12288},
        {"0", SU_KB, CustomSizeFault::Zero, 0},
        {"", SU_KB, CustomSizeFault::NotANumber, 0},
        {"1.5", SU_MB, CustomSizeFault::NotANumber, 0},
        {"-3", SU_MB, CustomSizeFault::NotANumber, 0},
        {"12abc", SU_KB, CustomSizeFault::NotANumber, 0},
        {"8", SU_GB, CustomSizeFault::PastDriveEnd, 0},  // starts 1000 bytes in
        {"99999999999999999999999", SU_BYTES, CustomSizeFault::PastDriveEnd, 0},
        {"18446744073709551615", SU_GB, CustomSizeFault::PastDriveEnd, 0},  // no overflow into a small size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        std::uint64_t bytes = 0;
        EXPECT_EQ(CheckCustomSize(c.number, c.unit, item, drive, bytes), c.fault);
        if (c.fault == CustomSizeFault::None) EXPECT_EQ(bytes, c.bytes);
    }
    std::uint64_t bytes = 0;
    EXPECT_EQ(CheckCustomSize(std::to_string(drive - 1000), SU_BYTES, item, drive, bytes), CustomSizeFault::None);
    item.DataOffset = drive;  // a find in the drive's last byte can take no size at all
    EXPECT_EQ(MaxLostFileSize(item, drive), 0u);
    EXPECT_EQ(CheckCustomSize("1", SU_BYTES, item, drive, bytes), CustomSizeFault::PastDriveEnd);
    EXPECT_EQ(CustomSizeFaultText(CustomSizeFault::PastDriveEnd, 0),
              "The file starts at the end of the drive: no size fits it.");

    // The field starts from the current size in the largest unit that keeps it at least 1.
    std::uint64_t number = 0;
    SizeUnit unit = SU_BYTES;
    for (auto [size, n, u] : {std::tuple{std::uint64_t(1024), 1024ull, SU_BYTES}, {5000, 4, SU_KB},
                              {3 << 20, 3, SU_MB}, {5ull << 30, 5, SU_GB}, {SIZE_UNKNOWN, 0, SU_BYTES}}) {
        CustomSizeStart(size, number, unit);
        EXPECT_EQ(number, n) << size;
        EXPECT_EQ(unit, u) << size;
    }
}

// Reset Size and Set New Size change lost files and leave the file system's own files alone;
// the scope picks the first file, the files of its type, or all of the selection.
TEST(LostSizes, OnlyLostFilesChange) {
    CraftedDrive d(1 << 20);
    CFoundTree& tree = d.Volume.FoundTree;
    tree.EnableOffsetIndex(true);
    tree.RootId = 5;
    tree.GetLostFilesItem();
    auto lost = [&](std::uint64_t offset, std::int16_t type) {
        auto* rec = new FoundItem;
        rec->Flags = FI_LOST | FI_DELETED;
        rec->DataOffset = offset;
        rec->FileType = type;
        rec->Size = 777;
        rec->ParentId = std::uint32_t(ID_LOST_FILES);
        return tree.AddLost(rec, false);
    };
    FoundItem* p = lost(100 * 512, 1);
    FoundItem* q = lost(300 * 512, 2);
    FoundItem* r = lost(400 * 512, 1);
    FoundItem* live = d.File(10, 0, "live.txt", 512, 100);
    const std::vector<ItemHandle> all = {tree.HandleOf(p), tree.HandleOf(q), tree.HandleOf(r), tree.HandleOf(live)};
    CTypeSizeTable types;
    types.SetDefaultSizeKB(1, 4);

    struct Case {
        const char* name;
        std::uint32_t rule, scope;
        std::uint64_t custom;
        std::uint64_t p, q, r;
        std::size_t changed;
    };
    const Case cases[] = {
        {"this file, custom", SR_CUSTOM, PSS_THIS_FILE, 3000, 3000, 777, 777, 1},
        {"its type, default size", SR_DEFAULT_SIZE, PSS_ALL_OF_TYPE, 0, 4096, 777, 4096, 2},
        {"all, next of any type", SR_NEXT_ANY_TYPE, PSS_ALL_TYPES, 0, 200 * 512, 100 * 512, 4096, 3},
        {"all, past the drive's end", SR_CUSTOM, PSS_ALL_TYPES, 1 << 20, (1 << 20) - 100 * 512, (1 << 20) - 300 * 512,
         (1 << 20) - 400 * 512, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (FoundItem* i : {p, q, r}) i->Size = 777;
        const SizeChange change = SetLostSizes(tree, all, c.rule, c.custom, c.scope, types, 1 << 20);
        EXPECT_EQ(change.Changed, c.changed);
        EXPECT_EQ(change.Skipped, 1u);  // the live file; lost files outside the scope are not counted
        EXPECT_EQ(p->Size, c.p);
        EXPECT_EQ(q->Size, c.q);
        EXPECT_EQ(r->Size, c.r);
        EXPECT_EQ(live->Size, 100u);
    }
    // The question about the last find: no distance to show, rules 2 and 3 fall back to rule 1.
    const ProbableSizeQuestion last = MakeProbableSizeQuestion(*r, tree, types, 1 << 20);
    EXPECT_EQ(last.NextAnyDistance, 0u);
    EXPECT_EQ(last.NextSameDistance, 0u);
    EXPECT_EQ(last.NextAnyBytes, 4096u);
    const ProbableSizeQuestion first = MakeProbableSizeQuestion(*p, tree, types, 1 << 20);
    EXPECT_EQ(first.NextAnyDistance, 200u * 512);
    EXPECT_EQ(first.NextSameDistance, 300u * 512);
    EXPECT_EQ(first.DriveBytes, 1u << 20);

    const SizeChange reset = ResetLostSizes(tree, all);
    EXPECT_EQ(reset.Changed, 3u);
    EXPECT_EQ(reset.Skipped, 1u);
    EXPECT_FALSE(p->SizeKnown());
    EXPECT_FALSE(r->SizeKnown());
    EXPECT_EQ(live->Size, 100u);

    // Handles of an earlier analysis change nothing.
    tree.Clear();
    EXPECT_EQ(ResetLostSizes(tree, all).Changed, 0u);
}
