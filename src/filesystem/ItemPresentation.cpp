/*
 * Turns found items into the file list's and folder tree's display: size and date texts, icon
 * numbers, type names, and the list's sort order. Each function reads only the item and what is
 * passed in. CItemOrder is the comparator that SortItems hands to a stable sort, and it builds on
 * CompareBy and CompareNames.
 */
#include "filesystem/ItemPresentation.h"

#include <algorithm>
#include <ctime>

#include "app/Format.h"
#include "app/StringTable.h"
#include "platform/FileTime.h"

namespace vm {
namespace {
// The string id that GetType Name passes to GetString for every folder's type name.
constexpr int kStrFolder = 57118;
constexpr std::int64_t kKB = 1024, kMB = kKB * 1024, kGB = kMB * 1024;
}  // namespace

std::string SizeText(std::uint64_t size) {
    // Checked before the signed cast, so the sentinel never goes through the unit branches.
    if (size == SIZE_UNKNOWN) return "unknown";
    const auto bytes = std::int64_t(size);
    // The comparisons are strict and the division truncates: 1024 bytes prints "1024", 1536 prints
    // "1 KB", and 3,000,000 prints "2 MB".
    if (bytes > kGB) return Format("%I64d GB", bytes / kGB);
    if (bytes > kMB) return Format("%I64d MB", bytes / kMB);
    if (bytes > kKB) return Format("%I64d KB", bytes / kKB);
    return Format("%I64d", bytes);
}

std::string SizeText(const FoundItem& item) { return item.Is(FI_FOLDER) ? std::string() : SizeText(item.Size); }

std::string DateText(std::uint64_t fileTime) {
    // A zero FILETIME means no date, so the cell stays empty instead of showing the epoch.
    if (fileTime == 0) return {};
    const time_t seconds = FileTimeToTimespec(fileTime).tv_sec;
    struct tm local {};
    if (!localtime_r(&seconds, &local)) return {};
    char date[64], time[64];
    // %x and %X follow the current C locale. If either buffer is too small or localtime_r fails,
    // the cell is left empty rather than half filled.
    if (!std::strftime(date, sizeof date, "%x", &local) || !std::strftime(time, sizeof time, "%X", &local)) return {};
    return Format("%s %s", date, time);
}

namespace {
int FolderIcon(const FoundItem& item, std::int32_t rootId) {
    // The order of the checks decides overlaps. The root wins first, then anything in or under the
    // lost-folders group, and only then the deleted marks.
    if (item.SignedId() == rootId) return ICON_ROOT_FOLDER;
    if (item.SignedId() == ID_LOST_FOLDERS || item.SignedParentId() == ID_LOST_FOLDERS) return ICON_FOLDER_LOST;
    if (item.SignedParentId() == ID_LOST_FILES || item.Is(FI_DELETED)) return ICON_FOLDER_DELETED;
    if (item.Is(FI_HAS_DELETED)) return ICON_FOLDER_HAS_DELETED;
    return ICON_FOLDER;
}
}  // namespace

int ItemIconOf(const FoundItem& item, std::int32_t rootId, bool expanded) {
    if (item.Is(FI_DRIVE)) return ICON_OF_DRIVE;
    if (!item.Is(FI_FOLDER)) {
        const int icon = item.Is(FI_DELETED) ? ICON_FILE_DELETED : ICON_FILE;
        // ICON_FILE 0 and ICON_FILE_DELETED 1, plus 10, give 10 and 11, which are the two matched
        // variants.
        return item.Is(FI_SIGNATURE_MATCH) ? icon + ICON_FILE_MATCHED : icon;
    }
    const int icon = FolderIcon(item, rootId);
    // The root folder and the group folders under "Lost files" look the same open or closed.
    const bool keeps = icon == ICON_ROOT_FOLDER || item.SignedParentId() == ID_LOST_FILES;
    // The open variant is the number right after each folder icon. For example,
    // ICON_FOLDER_DELETED 6 gives 7.
    return expanded && !keeps ? icon + 1 : icon;
}

std::string GetTypeName(const FoundItem& item, const IFileTypeNames* names) {
    if (item.Is(FI_FOLDER)) return GetString(kStrFolder);
    return names ? names->TypeNameOf(item) : std::string();
}

int CompareNames(const char* a, const char* b) {
    auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
    for (;; ++a, ++b) {
        const int ca = fold(static_cast<unsigned char>(*a)), cb = fold(static_cast<unsigned char>(*b));
        // A difference, or both strings ending together, stops the loop. For example, "abc"
        // against "ABD" returns 'c' - 'd' = -1.
        if (ca != cb || ca == 0) return ca - cb;
    }
}

namespace {
// <0 when a comes first with the direction flag clear.
int CompareBy(SortColumn column, const FoundItem& a, const FoundItem& b) {
    // The result is negative when x is larger, so with Reversed clear the biggest and newest items
    // come first.
    auto descending = [](std::uint64_t x, std::uint64_t y) { return x > y ? -1 : (x < y ? 1 : 0); };
    switch (column) {
        case SortColumn::Size:
            return descending(a.Size, b.Size);
        case SortColumn::Date:  // "Date Modified": the time it shows
            return descending(a.WriteTime, b.WriteTime);
        case SortColumn::Name:
        case SortColumn::Type:
        case SortColumn::InFolder:
            break;
    }
    return CompareNames(a.NameOrEmpty(), b.NameOrEmpty());
}
}  // namespace

bool CItemOrder::operator()(const FoundItem* a, const FoundItem* b) const {
    const bool folderA = a->Is(FI_FOLDER), folderB = b->Is(FI_FOLDER);
    // This test runs before the direction is applied, so folders stay on top in both directions.
    if (folderA != folderB) return folderA;
    const int c = CompareBy(Column, *a, *b);
    return Reversed ? c > 0 : c < 0;
}

void SortItems(std::vector<FoundItem*>& items, const CItemOrder& order) {
    // A stable sort keeps the earlier order among items that tie, such as equal sizes or names
    // that differ only in case.
    std::stable_sort(items.begin(), items.end(), order);
}

}  // namespace vm
