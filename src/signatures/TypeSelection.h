#pragma once
// The choice of file types as the type tree shows it: one entry per visible group of the
// catalogue, in the catalogue's order, holding its visible types; each type has a check mark
// taken from one of its descriptor's marks (the sector search's `Checked`, or the filter's
// `FilterChecked`), and a group is checked as far as its types are. The marks are written back
// to the descriptors and stored only by SaveChecks, so a choice that is cancelled changes
// nothing. Window thread only, like every change of the catalogue.
#include <cstddef>
#include <string>
#include <vector>

namespace vm {

class CRegistryStore;
class FileTypeCatalogue;
class FileTypeDescriptor;

class CTypeSelection {
public:
    // Which of the descriptor's marks the check marks stand for.
    enum class Mark { Search, Filter };
    enum class GroupState { None, Some, All };

    struct Type {
        FileTypeDescriptor* Descriptor = nullptr;
        std::string Text;  // the type's title, or its description when it has none
        bool Checked = false;
    };
    struct Group {
        FileTypeDescriptor* Descriptor = nullptr;
        std::string Text;
        std::vector<Type> Types;
    };

    explicit CTypeSelection(Mark mark = Mark::Search) : Which(mark) {}

    // The groups with `Visible` set, in the catalogue's order, each with its visible types in
    // the catalogue's order. Types of no listed group (the drive records) are left out. The
    // check marks start cleared; LoadChecks takes them from the descriptors.
    void Fill(FileTypeCatalogue& catalogue);
    // Fill again after an edit of the catalogue, keeping the marks of the types still listed.
    void Refill(FileTypeCatalogue& catalogue);
    void LoadChecks();
    // Whether a listed type's mark differs from its descriptor's.
    bool Changed() const;
    // Writes every listed type's mark into its descriptor, publishes the lookups and stores
    // the catalogue. Types that are not listed keep their marks. → the catalogue's Save result.
    int SaveChecks(CRegistryStore& store);
    int SaveChecks();  // the user's store

    void CheckAll(bool checked);
    void SetTypeChecked(std::size_t group, std::size_t type, bool checked);
    // Every type of the group takes the state.
    void SetGroupChecked(std::size_t group, bool checked);
    GroupState StateOf(std::size_t group) const;

    const std::vector<Group>& Groups() const { return List; }
    Mark Marks() const { return Which; }

private:
    int& MarkOf(FileTypeDescriptor& type) const;

    Mark Which;
    FileTypeCatalogue* Catalogue = nullptr;
    std::vector<Group> List;
};

}  // namespace vm
