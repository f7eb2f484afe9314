/*
 * Turns a volume's tree of found items into ListedItems that carry a full path, and renders each
 * one as JSON or as a tab-separated line. ListedItems takes a snapshot of the tree under the
 * tree's mutex. It skips drive entries and the root "." folder, copies each item by its handle,
 * builds its path and sorts the result by path. ItemJson and ItemLine read only the copied fields
 * and the path.
 */
#include "cli/ItemOutput.h"

#include <algorithm>

#include "platform/FileTime.h"
#include "recovery/TargetNames.h"

namespace vm::cli {

std::string SlashedFolder(std::string folder) {
    // Paths are shown with forward slashes in every output.
    std::replace(folder.begin(), folder.end(), '\\', '/');
    return folder;
}

std::string ItemPath(const CVolume& volume, const FoundItem& item) {
    std::string folder;
    volume.GetItemPath(item, folder);
    // The path is the folder path with its slashes converted, followed by the item's name.
    return SlashedFolder(std::move(folder)) + item.NameOrEmpty();
}

std::vector<ListedItem> ListedItems(const CVolume& volume) {
    const CFoundTree& tree = volume.FoundTree;
    std::vector<ListedItem> out;
    // The lock covers the snapshot, the reads and the path building. It is released on return,
    // after the sort.
    std::lock_guard g(tree.Mutex());
    std::vector<FoundItem*> all;
    tree.Snapshot(all);
    for (const FoundItem* item : all) {
        // The root is recognised only when all three hold: the root id, the folder flag and the
        // name ".".
        const bool root = item->SignedId() == tree.RootId && item->Is(FI_FOLDER) && std::string(item->NameOrEmpty()) == ".";
        if (item->Is(FI_DRIVE) || root) continue;
        ListedItem listed;
        listed.Handle = tree.HandleOf(item);
        tree.Read(listed.Handle, listed.Item);
        listed.Path = ItemPath(volume, *item);
        out.push_back(std::move(listed));
    }
    // Paths are compared byte by byte, so the order depends on case.
    std::sort(out.begin(), out.end(), [](const ListedItem& a, const ListedItem& b) { return a.Path < b.Path; });
    return out;
}

nlohmann::ordered_json ItemJson(const ListedItem& listed) {
    const FoundItem& item = listed.Item.Fields;
    nlohmann::ordered_json j;
    j["path"] = listed.Path;
    j["folder"] = item.Is(FI_FOLDER);
    j["deleted"] = item.Is(FI_DELETED);
    j["lost"] = item.Is(FI_LOST);
    // An unknown size becomes JSON null, so it cannot be mistaken for 0.
    if (item.SizeKnown()) j["size"] = item.Size; else j["size"] = nullptr;
    j["created"] = FileTimeToLocalText(item.CreateTime);
    j["modified"] = FileTimeToLocalText(item.WriteTime);
    j["accessed"] = FileTimeToLocalText(item.AccessTime);
    j["id"] = item.SignedId();
    j["offset"] = item.DataOffset;
    j["type"] = item.FileType;
    return j;
}

std::string ItemLine(const ListedItem& listed) {
    const FoundItem& item = listed.Item.Fields;
    // Shows an empty time text as "-", so every line keeps eight columns.
    auto orDash = [](std::string s) { return s.empty() ? std::string("-") : s; };
    std::string line = item.Is(FI_DELETED) ? "deleted" : "live";
    line += '\t';
    line += item.Is(FI_FOLDER) ? "folder" : "file";
    line += '\t';
    line += item.Is(FI_FOLDER) ? "-" : item.SizeKnown() ? std::to_string(item.Size) : "unknown";
    line += '\t' + orDash(FileTimeToLocalText(item.CreateTime));
    line += '\t' + orDash(FileTimeToLocalText(item.WriteTime));
    line += '\t' + orDash(FileTimeToLocalText(item.AccessTime));
    line += '\t' + std::to_string(item.SignedId());
    line += '\t' + PrintableName(listed.Path);
    return line;
}

}  // namespace vm::cli
