#pragma once
// How the command line shows found items: as lines of tab-separated columns or as JSON. Items are
// taken as values (their fields under the tree's lock) with the "/" path the command line shows.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "filesystem/ItemHandle.h"
#include "volume/Volume.h"

namespace vm::cli {

struct ListedItem {
    ItemHandle Handle;  // the item in its tree, for work that needs the tree's own item
    ItemSnapshot Item;
    std::string Path;   // "/folder/name"
};

// A folder path of the drive ("\folder\") as the command line writes paths ("/folder/").
std::string SlashedFolder(std::string folder);
// The item's full path as the command line writes it ("/folder/name").
std::string ItemPath(const CVolume& volume, const FoundItem& item);
// Every item of the drive's tree but its root nodes, sorted by path.
std::vector<ListedItem> ListedItems(const CVolume& volume);
nlohmann::ordered_json ItemJson(const ListedItem& item);
// state, kind, size, created, modified, accessed, id, path
std::string ItemLine(const ListedItem& item);

}  // namespace vm::cli
