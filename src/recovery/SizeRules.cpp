/*
 * Keeps a per-type table of default sizes and remembered size rules, guarded by one lock and
 * filled from the file-type catalogue. It turns a rule into a size for a lost file: the type's
 * default, the distance to the next find of any type or of the same type, or a custom size. It
 * also builds the probable-size question, checks a typed custom size, and sets or resets the sizes
 * of lost items in the tree, never past the drive's end.
 */
#include "recovery/SizeRules.h"

#include <cstdint>
#include <limits>

#include "app/Format.h"
#include "filesystem/FoundTree.h"
#include "signatures/FileTypeCatalogue.h"

namespace vm {

void CTypeSizeTable::LoadFrom(const FileTypeCatalogue& catalogue) {
    std::lock_guard<std::mutex> g(Lock);
    for (const auto& type : catalogue.Types()) {
        // The table is keyed by a 16-bit type id, so null entries, groups and ids outside that
        // range are left out rather than truncated.
        if (!type || type->IsGroup || type->TypeId < INT16_MIN || type->TypeId > INT16_MAX) continue;
        Entry& e = Types[std::int16_t(type->TypeId)];
        // An entry whose rule is already set keeps both its rule and its default size, so loading
        // again does not overwrite what RememberRule stored.
        if (e.Rule != SR_NONE) continue;  // remembered during this run of the program
        e.DefaultKB = type->DefaultSizeKB > 0 ? std::uint32_t(type->DefaultSizeKB) : 0;
        // Only catalogue rules from SR_DEFAULT_SIZE through SR_CUSTOM are taken; any other value
        // becomes SR_NONE.
        const bool known = type->SizeRule >= std::int32_t(SR_DEFAULT_SIZE) && type->SizeRule <= std::int32_t(SR_CUSTOM);
        e.Rule = known ? std::uint32_t(type->SizeRule) : SR_NONE;
    }
}

void CTypeSizeTable::SetDefaultSizeKB(std::int16_t typeId, std::uint32_t kb) {
    std::lock_guard<std::mutex> g(Lock);
    Types[typeId].DefaultKB = kb;
}

std::uint32_t CTypeSizeTable::DefaultSizeKB(std::int16_t typeId) const {
    std::lock_guard<std::mutex> g(Lock);
    auto it = Types.find(typeId);
    return it == Types.end() ? 0 : it->second.DefaultKB;
}

std::uint32_t CTypeSizeTable::RememberedRule(std::int16_t typeId) const {
    std::lock_guard<std::mutex> g(Lock);
    auto it = Types.find(typeId);
    return it == Types.end() ? SR_NONE : it->second.Rule;
}

void CTypeSizeTable::RememberRule(std::int16_t typeId, std::uint32_t rule, std::uint32_t customSizeKB) {
    std::lock_guard<std::mutex> g(Lock);
    Entry& e = Types[typeId];
    e.Rule = rule;
    // A custom rule stores its size as the type's default, so later DefaultSizeKB calls and the
    // default rule return it.
    if (rule == SR_CUSTOM) e.DefaultKB = customSizeKB;
}

namespace {

// The distance from the item to the one behind it; 0 when none lies behind it (an item at the
// same position gives no distance either).
std::uint64_t DistanceTo(const FoundItem& item, const FoundItem* next) {
    // Example: an item at 4096 with the next at 10240 gives 6144; a next item at 4096 or earlier
    // gives 0.
    return next && next->DataOffset > item.DataOffset ? next->DataOffset - item.DataOffset : 0;
}

}  // namespace

std::uint64_t SizeByRule(std::uint32_t rule, const FoundItem& item, const CFoundTree& tree, const ITypeSizes& types,
                         std::uint64_t customBytes) {
    // A type with no entry has a default of 0 KB, so this is 0 bytes.
    const std::uint64_t byDefault = std::uint64_t(types.DefaultSizeKB(item.FileType)) * 1024;
    std::uint64_t distance = 0;
    switch (rule) {
        case SR_DEFAULT_SIZE:
            return byDefault;
        case SR_NEXT_ANY_TYPE:
            distance = DistanceTo(item, tree.FindNextAfter(item.DataOffset));
            // With no later find, the default size stands in.
            return distance ? distance : byDefault;
        case SR_NEXT_SAME_TYPE:
            distance = DistanceTo(item, tree.FindNextSameType(item));
            return distance ? distance : byDefault;
        case SR_CUSTOM:
            return customBytes;
        default:
            // SR_NONE and unknown rules give SIZE_UNKNOWN, which SetLostSizes treats as "leave the
            // size alone".
            return SIZE_UNKNOWN;
    }
}

std::uint64_t NextFindDistance(const FoundItem& item, const CFoundTree& tree, bool sameType) {
    return DistanceTo(item, sameType ? tree.FindNextSameType(item) : tree.FindNextAfter(item.DataOffset));
}

ProbableSizeQuestion MakeProbableSizeQuestion(const FoundItem& item, const CFoundTree& tree, const ITypeSizes& types,
                                              std::uint64_t driveBytes) {
    ProbableSizeQuestion q;
    q.Item = &item;
    // The Bytes fields fall back to the default, while the Distance fields stay 0 when nothing
    // follows, so the question can tell a real distance from the fallback.
    q.DefaultBytes = SizeByRule(SR_DEFAULT_SIZE, item, tree, types, 0);
    q.NextAnyBytes = SizeByRule(SR_NEXT_ANY_TYPE, item, tree, types, 0);
    q.NextSameBytes = SizeByRule(SR_NEXT_SAME_TYPE, item, tree, types, 0);
    q.NextAnyDistance = NextFindDistance(item, tree, false);
    q.NextSameDistance = NextFindDistance(item, tree, true);
    q.DriveBytes = driveBytes;
    return q;
}

std::uint64_t MaxLostFileSize(const FoundItem& item, std::uint64_t driveBytes) {
    // A drive size of 0 means unknown, so no cap applies.
    if (driveBytes == 0) return std::numeric_limits<std::uint64_t>::max();
    // Example: on a 1,000,000-byte drive, an item at 999,000 can hold 1000 bytes; one at or past
    // the end can hold 0.
    return item.DataOffset < driveBytes ? driveBytes - item.DataOffset : 0;
}

std::uint64_t SizeUnitBytes(SizeUnit unit) {
    switch (unit) {
        case SU_KB: return 1024;
        case SU_MB: return 1024 * 1024;
        case SU_GB: return 1024 * 1024 * 1024;
        default: return 1;
    }
}

void CustomSizeStart(std::uint64_t size, std::uint64_t& number, SizeUnit& unit) {
    if (size == SIZE_UNKNOWN) size = 0;
    // Example: 1024 stays 1024 bytes, while 1536 becomes 1 KB because the division below
    // truncates.
    unit = size <= 1024 ? SU_BYTES : size <= SizeUnitBytes(SU_MB) ? SU_KB : size <= SizeUnitBytes(SU_GB) ? SU_MB : SU_GB;
    number = size / SizeUnitBytes(unit);
}

CustomSizeFault CheckCustomSize(const std::string& number, SizeUnit unit, const FoundItem& item,
                                std::uint64_t driveBytes, std::uint64_t& bytes) {
    if (number.empty()) return CustomSizeFault::NotANumber;
    std::uint64_t value = 0;
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    bool overflow = false;
    for (char c : number) {
        if (c < '0' || c > '9') return CustomSizeFault::NotANumber;
        const unsigned digit = unsigned(c - '0');
        // This tests whether value*10+digit would exceed the maximum; after an overflow the loop
        // still scans, so a later non-digit reports NotANumber.
        if (value > (max - digit) / 10) overflow = true;
        else value = value * 10 + digit;
    }
    if (!overflow && value == 0) return CustomSizeFault::Zero;
    const std::uint64_t unitBytes = SizeUnitBytes(unit);
    // A number that overflows, alone or times its unit, cannot fit any drive, so it is reported as
    // PastDriveEnd.
    if (overflow || value > max / unitBytes) return CustomSizeFault::PastDriveEnd;
    bytes = value * unitBytes;
    return bytes > MaxLostFileSize(item, driveBytes) ? CustomSizeFault::PastDriveEnd : CustomSizeFault::None;
}

std::string CustomSizeFaultText(CustomSizeFault fault, std::uint64_t maxBytes) {
    switch (fault) {
        case CustomSizeFault::None: return {};
        case CustomSizeFault::NotANumber: return "Please enter the custom size as a whole number.";
        case CustomSizeFault::Zero: return "The custom size must be at least one byte.";
        case CustomSizeFault::PastDriveEnd:
            // MaxLostFileSize gives 0 when the file starts at or past the drive's end.
            if (maxBytes == 0) return "The file starts at the end of the drive: no size fits it.";
            return Format("The file would run past the end of the drive: it can hold at most %I64d bytes.", maxBytes);
    }
    return {};
}

SizeChange ResetLostSizes(const CFoundTree& tree, const std::vector<ItemHandle>& items) {
    SizeChange change;
    for (const ItemHandle& handle : items) {
        bool lost = false;
        tree.WithItem(handle, [&](FoundItem& item) {
            lost = item.Is(FI_LOST);
            // If the callback does not run, lost stays false and the handle counts as skipped.
            if (lost) item.Size = SIZE_UNKNOWN;
        });
        ++(lost ? change.Changed : change.Skipped);
    }
    return change;
}

SizeChange SetLostSizes(const CFoundTree& tree, const std::vector<ItemHandle>& items, std::uint32_t rule,
                        std::uint64_t customBytes, std::uint32_t scope, const ITypeSizes& types,
                        std::uint64_t driveBytes) {
    SizeChange change;
    ItemSnapshot first;
    // The first item's type decides the PSS_ALL_OF_TYPE scope; if it cannot be read, nothing
    // changes.
    if (items.empty() || !tree.Read(items.front(), first)) return change;
    for (std::size_t i = 0; i < items.size(); ++i) {
        tree.WithItem(items[i], [&](FoundItem& item) {
            if (!item.Is(FI_LOST)) {
                ++change.Skipped;
                return;
            }
            // The first item is always in scope. Lost items outside the scope are counted neither
            // as changed nor as skipped.
            const bool inScope = i == 0 || scope == PSS_ALL_TYPES ||
                                 (scope == PSS_ALL_OF_TYPE && item.FileType == first.Fields.FileType);
            const std::uint64_t size = inScope ? SizeByRule(rule, item, tree, types, customBytes) : SIZE_UNKNOWN;
            if (size == SIZE_UNKNOWN) return;
            // The size is capped at what the drive holds past the item's start.
            item.Size = std::min(size, MaxLostFileSize(item, driveBytes));
            ++change.Changed;
        });
    }
    return change;
}

}  // namespace vm
