// The folders that hold an item: the walk to the root, parents looked up as folders, and damaged
// trees (a cycle, a missing parent) that end the walk instead of looping.
#include "filesystem/ItemFolders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filesystem/FoundTree.h"

namespace vm {
namespace {

FoundItem* Add(CFoundTree& tree, std::int32_t id, std::int32_t parent, const char* name, std::uint16_t flags) {
    FoundItem r;
    r.Id = std::uint32_t(id);
    r.ParentId = std::uint32_t(parent);
    r.Name = name;
    r.Flags = std::uint16_t(flags | FI_NAMED);
    r.Size = 10;
    return tree.AddFound(r, false);
}

std::vector<std::string> Names(const FolderChain& chain) {
    std::vector<std::string> names;
    for (const FoundItem* f : chain.Folders) names.emplace_back(f->NameOrEmpty());
    return names;
}

TEST(ItemFolders, WalksUpToTheRootThroughFoldersOnly) {
    CFoundTree tree;
    tree.RootId = 5;
    Add(tree, 5, 5, ".", FI_FOLDER);
    Add(tree, 10, 5, "Docs", FI_FOLDER);
    Add(tree, 11, 10, "Old", FI_FOLDER | FI_DELETED);
    Add(tree, 11, 5, "stale.txt", FI_DELETED);  // a deleted file that carries the folder's id
    const FoundItem* file = Add(tree, 30, 11, "a.doc", FI_DELETED);
    const FolderChain chain = FoldersOf(tree, *file);
    EXPECT_TRUE(chain.ReachedRoot);
    EXPECT_EQ(Names(chain), (std::vector<std::string>{"Old", "Docs", "."}));
    // The root itself has no folders above it.
    const FolderChain root = FoldersOf(tree, *tree.FindById(5));
    EXPECT_TRUE(root.ReachedRoot);
    EXPECT_TRUE(root.Folders.empty());
}

TEST(ItemFolders, DamagedTreesEndTheWalk) {
    CFoundTree tree;
    tree.RootId = 5;
    Add(tree, 20, 21, "A", FI_FOLDER | FI_DELETED);  // A and B are each other's parent
    Add(tree, 21, 20, "B", FI_FOLDER | FI_DELETED);
    const FoundItem* inCycle = Add(tree, 40, 20, "x.txt", FI_DELETED);
    const FolderChain cycle = FoldersOf(tree, *inCycle);
    EXPECT_FALSE(cycle.ReachedRoot);
    EXPECT_EQ(Names(cycle), (std::vector<std::string>{"A", "B"}));
    // A parent never seen: the tree files a placeholder folder for it below "Lost folders".
    const FoundItem* orphan = Add(tree, 41, 99, "y.txt", FI_DELETED);
    const FolderChain missing = FoldersOf(tree, *orphan);
    EXPECT_FALSE(missing.ReachedRoot);
    ASSERT_FALSE(missing.Folders.empty());
    EXPECT_EQ(missing.Folders.front()->SignedId(), 99);
}

}  // namespace
}  // namespace vm
