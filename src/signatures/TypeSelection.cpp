/*
 * Keeps an editable copy of the search or filter check marks for the catalogue's visible types:
 * Fill builds the list, LoadChecks copies the descriptor marks in, the Set and Check calls change
 * only the copy, and SaveChecks writes it back, publishes the lookups and saves the catalogue. The
 * catalogue given to Fill is remembered, so SaveChecks before any Fill saves nothing and returns
 * 0.
 */
#include "signatures/TypeSelection.h"

#include <algorithm>

#include "app/RegistryStore.h"
#include "signatures/FileTypeCatalogue.h"

namespace vm {

int& CTypeSelection::MarkOf(FileTypeDescriptor& type) const {
    // A reference, so SaveChecks writes through it into whichever field the selection stands for.
    return Which == Mark::Search ? type.Checked : type.FilterChecked;
}

void CTypeSelection::Fill(FileTypeCatalogue& catalogue) {
    Catalogue = &catalogue;
    List.clear();
    for (const auto& g : catalogue.Groups()) {
        if (!g->Visible) continue;
        Group group{g.get(), g->Title, {}};
        // Types marked as groups are never listed as types, and a type whose group is hidden or
        // absent appears nowhere.
        for (const auto& t : catalogue.Types())
            if (t->GroupId == g->GroupId && t->Visible && !t->IsGroup)
                group.Types.push_back({t.get(), t->Title.empty() ? t->Description : t->Title, false});
        List.push_back(std::move(group));
    }
}

void CTypeSelection::Refill(FileTypeCatalogue& catalogue) {
    std::vector<const FileTypeDescriptor*> checked;
    for (const Group& g : List)
        for (const Type& t : g.Types)
            if (t.Checked) checked.push_back(t.Descriptor);
    Fill(catalogue);
    // Marks follow descriptors by address: a type whose descriptor was replaced during the edit
    // starts unchecked.
    for (Group& g : List)
        for (Type& t : g.Types) t.Checked = std::find(checked.begin(), checked.end(), t.Descriptor) != checked.end();
}

bool CTypeSelection::Changed() const {
    for (const Group& g : List)
        for (const Type& t : g.Types)
            if (t.Checked != (MarkOf(*t.Descriptor) != 0)) return true;
    return false;
}

void CTypeSelection::LoadChecks() {
    for (Group& g : List)
        for (Type& t : g.Types) t.Checked = MarkOf(*t.Descriptor) != 0;
}

int CTypeSelection::SaveChecks(CRegistryStore& store) {
    if (!Catalogue) return 0;
    for (Group& g : List)
        for (Type& t : g.Types) MarkOf(*t.Descriptor) = t.Checked ? 1 : 0;
    Catalogue->PublishLookups();
    return Catalogue->Save(store);
}

int CTypeSelection::SaveChecks() { return SaveChecks(CRegistryStore::Default()); }

void CTypeSelection::CheckAll(bool checked) {
    for (std::size_t g = 0; g < List.size(); ++g) SetGroupChecked(g, checked);
}

void CTypeSelection::SetTypeChecked(std::size_t group, std::size_t type, bool checked) {
    if (group < List.size() && type < List[group].Types.size()) List[group].Types[type].Checked = checked;
}

void CTypeSelection::SetGroupChecked(std::size_t group, bool checked) {
    if (group >= List.size()) return;
    for (Type& t : List[group].Types) t.Checked = checked;
}

CTypeSelection::GroupState CTypeSelection::StateOf(std::size_t group) const {
    if (group >= List.size()) return GroupState::None;
    const auto& types = List[group].Types;
    const auto n = std::count_if(types.begin(), types.end(), [](const Type& t) { return t.Checked; });
    // A group with no listed types is None, not All.
    if (n == 0) return GroupState::None;
    return std::size_t(n) == types.size() ? GroupState::All : GroupState::Some;
}

}  // namespace vm
