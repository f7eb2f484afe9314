// Loading and saving the catalogue through the registry store.
#include <string>

#include "app/Log.h"
#include "app/RegistryStore.h"
#include "signatures/FileTypeCatalogue.h"

namespace vm {
namespace {

// Caps how many values of one key are read, however many the store returns.
constexpr std::uint32_t kMaxValues = 32767;

std::string GroupsKey() { return std::string(kProgramKey) + "\\Groups"; }
std::string TypesKey() { return std::string(kProgramKey) + "\\File Types"; }

// Every value of the key that holds a well-formed record, in enumeration order; damaged or
// oversized values are logged and passed over.
template <typename F>
void ForEachStoredRecord(CRegistryStore& store, const std::string& key, F&& take) {
    const auto values = store.Values(key);
    for (std::size_t i = 0; i < values.size() && i < kMaxValues; ++i) {
        const auto& [name, value] = values[i];
        auto descriptor = std::make_unique<FileTypeDescriptor>();
        // The size is checked before Deserialize, so an oversized value is never parsed. Each
        // value gets a fresh descriptor, so a failed one leaves nothing behind.
        if (value.Data.size() > kMaxStoredRecord || !descriptor->Deserialize(value.Data)) {
            Log().Error("FileTypeCatalogue::Load: damaged record '%s' (%d bytes) skipped", name,
                        std::int64_t(value.Data.size()));
            continue;
        }
        // Ownership of the descriptor passes to `take`.
        take(std::move(descriptor));
    }
}

void WriteAll(CRegistryStore& store, const std::string& key,
              const std::vector<std::unique_ptr<FileTypeDescriptor>>& list) {
    // When the key cannot be created, nothing is written. The result of each SetValue is not
    // looked at, so one refused value does not stop the others.
    if (!store.CreateKey(key)) return;
    for (const auto& descriptor : list) {
        const std::vector<std::uint8_t> record = descriptor->Record();
        if (record.size() > kMaxStoredRecord) {
            Log().Error("FileTypeCatalogue::Save: type %d is too large to store (%d bytes)",
                        descriptor->TypeId, std::int64_t(record.size()));
            continue;
        }
        store.SetValue(key, descriptor->RegistryValueName(), REG_BINARY, record);
    }
}

}  // namespace

// Both overloads use the default store and return what the store overloads return.
int FileTypeCatalogue::Load() { return Load(CRegistryStore::Default()); }
int FileTypeCatalogue::Save() const { return Save(CRegistryStore::Default()); }

int FileTypeCatalogue::Load(CRegistryStore& store) {
    // Both keys are looked at before anything is stored: saving the built-in groups creates the
    // types' key too, which must not then pass for a stored, empty list of types.
    const bool haveGroups = store.KeyExists(GroupsKey());
    const bool haveTypes = store.KeyExists(TypesKey());
    if (haveGroups)
        LoadGroups(store, GroupsKey());
    else
        BuildDefaultGroups();
    if (haveTypes)
        LoadTypes(store, TypesKey());
    else
        BuildDefaultTypes();
    // Save writes every group and every type, so the built part and the loaded part are both
    // stored. On later starts both keys exist and nothing is written here.
    if (!haveGroups || !haveTypes) Save(store);
    // Built after both lists are final, so it covers loaded and registered types alike.
    BuildExtensionMap();
    return 1;
}

void FileTypeCatalogue::LoadGroups(CRegistryStore& store, const std::string& key) {
    ForEachStoredRecord(store, key, [&](std::unique_ptr<FileTypeDescriptor> group) {
        AddStoredGroup(std::move(group));
    });
    // Published once after all groups are in, so readers see the new titles together rather than
    // one by one.
    PublishLookups();
}

void FileTypeCatalogue::AddStoredGroup(std::unique_ptr<FileTypeDescriptor> group) {
    for (auto& kept : GroupList) {
        if (kept->GroupId == group->GroupId) {
            // The replacement keeps the place of the first group with that identifier.
            kept = std::move(group);  // one group per identifier: the later value wins
            return;
        }
    }
    GroupList.push_back(std::move(group));
}

void FileTypeCatalogue::LoadTypes(CRegistryStore& store, const std::string& key) {
    ForEachStoredRecord(store, key, [&](std::unique_ptr<FileTypeDescriptor> type) {
        // A stored type whose identifier is already present updates the existing descriptor object
        // instead of adding a second one. The same happens for two stored values with one
        // identifier: the later one's fixed block is assigned onto the first.
        if (FileTypeDescriptor* known = FindDescriptor(type->TypeId))
            known->AssignFixedBlock(*type);
        else
            Register(std::move(type));
    });
    PublishLookups();
}

int FileTypeCatalogue::WriteToRegistry(CRegistryStore& store, const FileTypeDescriptor& type,
                                       const std::string& formerName) const {
    const std::vector<std::uint8_t> record = type.Record();
    if (record.size() > kMaxStoredRecord) {
        Log().Error("FileTypeCatalogue::WriteToRegistry: type %d is too large to store (%d bytes)", type.TypeId,
                    std::int64_t(record.size()));
        return 0;
    }
    // The name depends on the type's current group, identifier, title and first extension, so an
    // edit can change it.
    const std::string name = type.RegistryValueName();
    if (!store.SetValue(TypesKey(), name, REG_BINARY, record)) {
        Log().Error("FileTypeCatalogue::WriteToRegistry: type %d could not be stored", type.TypeId);
        return 0;
    }
    // The former value is deleted only after the new one is stored, so a refused write keeps the
    // old record. When the name is unchanged, deleting would remove the value just written.
    if (!formerName.empty() && formerName != name) store.DeleteValue(TypesKey(), formerName);
    return 1;
}

// Groups are written first. The outcomes of both calls are ignored, and 1 is returned regardless.
int FileTypeCatalogue::Save(CRegistryStore& store) const {
    WriteAll(store, GroupsKey(), GroupList);
    WriteAll(store, TypesKey(), TypeList);
    return 1;
}

}  // namespace vm
