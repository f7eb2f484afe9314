#pragma once
// The size of a lost file, whose end no file system records: the type's default size, the
// distance to the next find of any type or of the same type, or a size the user gives.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "filesystem/FoundItem.h"
#include "filesystem/ItemHandle.h"

namespace vm {

class CFoundTree;
class FileTypeCatalogue;

enum SizeRule : std::uint32_t {
    SR_NONE = 0,
    SR_DEFAULT_SIZE = 1,     // the type's DefaultSizeKB
    SR_NEXT_ANY_TYPE = 2,    // distance to the next find of any type
    SR_NEXT_SAME_TYPE = 3,   // distance to the next find of the same type
    SR_CUSTOM = 4,           // a size given by the user
};

// What recovery needs of the file-type catalogue: a type's default size and the size rule
// remembered for all files of that type. Must be safe to call from the recovery thread.
class ITypeSizes {
public:
    virtual ~ITypeSizes() = default;
    virtual std::uint32_t DefaultSizeKB(std::int16_t typeId) const = 0;
    virtual std::uint32_t RememberedRule(std::int16_t typeId) const = 0;
    // Remembers a rule for all files of the type; for SR_CUSTOM also the size as the type's
    // default size.
    virtual void RememberRule(std::int16_t typeId, std::uint32_t rule, std::uint32_t customSizeKB) = 0;
};

// The types' sizes and remembered rules for recovery threads. Filled from the catalogue on the
// window thread, so that a recovery thread never reads descriptors the window may change; the
// program keeps one table for both jobs, and a rule remembered in one run holds for every later
// one until the program ends.
class CTypeSizeTable final : public ITypeSizes {
public:
    // Every type's default size and remembered rule (rules remembered here are kept).
    void LoadFrom(const FileTypeCatalogue& catalogue);
    void SetDefaultSizeKB(std::int16_t typeId, std::uint32_t kb);
    std::uint32_t DefaultSizeKB(std::int16_t typeId) const override;
    std::uint32_t RememberedRule(std::int16_t typeId) const override;
    void RememberRule(std::int16_t typeId, std::uint32_t rule, std::uint32_t customSizeKB) override;

private:
    struct Entry {
        std::uint32_t DefaultKB = 0;
        std::uint32_t Rule = SR_NONE;
    };
    mutable std::mutex Lock;
    std::map<std::int16_t, Entry> Types;
};

enum ProbableSizeAnswer : std::intptr_t {
    PSA_NO_ANSWER = 0,  // nobody asked the user: the file is skipped
    PSA_OK = 1,
    PSA_SKIP = 2,
    PSA_CANCEL = 3,
};

enum ProbableSizeScope : std::uint32_t {
    PSS_THIS_FILE = 0,
    PSS_ALL_OF_TYPE = 1,
    PSS_ALL_TYPES = 2,
};

// Sent with msg::AskProbableSize (wParam: this record) while the recovery thread waits; the
// receiver fills the answer fields and returns a ProbableSizeAnswer.
struct ProbableSizeQuestion {
    const FoundItem* Item = nullptr;
    std::uint64_t DefaultBytes = 0;     // rule 1
    std::uint64_t NextAnyBytes = 0;     // rule 2 (rule 1's size when nothing follows)
    std::uint64_t NextSameBytes = 0;    // rule 3 (likewise)
    std::uint64_t NextAnyDistance = 0;  // the distances themselves, 0 when nothing follows
    std::uint64_t NextSameDistance = 0;
    std::uint64_t DriveBytes = 0;       // the drive's size: a custom size ends at its end
    std::uint32_t Rule = SR_DEFAULT_SIZE;
    std::uint64_t CustomBytes = 0;      // rule 4: the entered size in bytes
    std::uint32_t Scope = PSS_THIS_FILE;
};

// The size in bytes that `rule` gives the lost item; `customBytes` serves rule 4. Rules 2 and 3
// fall back to rule 1 when nothing lies behind the item. SIZE_UNKNOWN for an unknown rule.
std::uint64_t SizeByRule(std::uint32_t rule, const FoundItem& item, const CFoundTree& tree, const ITypeSizes& types,
                         std::uint64_t customBytes);

// The distance from the item to the next find behind it (of its own type when `sameType`); 0 when
// none lies behind it.
std::uint64_t NextFindDistance(const FoundItem& item, const CFoundTree& tree, bool sameType);
// The question about a lost item of unknown size, with every figure the size dialog shows.
ProbableSizeQuestion MakeProbableSizeQuestion(const FoundItem& item, const CFoundTree& tree, const ITypeSizes& types,
                                              std::uint64_t driveBytes);

// The most a lost file can hold: the bytes from its position to the end of the drive (0 when it
// starts at or past the end; no bound when the drive's size is unknown, `driveBytes` 0).
std::uint64_t MaxLostFileSize(const FoundItem& item, std::uint64_t driveBytes);

// The units of a custom size, in the order of the size dialog's list.
enum SizeUnit : std::uint32_t { SU_BYTES = 0, SU_KB = 1, SU_MB = 2, SU_GB = 3 };
std::uint64_t SizeUnitBytes(SizeUnit unit);
// The number and unit a custom-size field starts from for a size: up to 1024 bytes in bytes, up
// to 1 MiB in KB, up to 1 GiB in MB, above in GB, the number rounded down.
void CustomSizeStart(std::uint64_t size, std::uint64_t& number, SizeUnit& unit);

enum class CustomSizeFault { None, NotANumber, Zero, PastDriveEnd };
// Checks a custom size typed for a lost item: digits only, at least one byte, and no further
// than the drive's end. On success `bytes` is the size.
CustomSizeFault CheckCustomSize(const std::string& number, SizeUnit unit, const FoundItem& item,
                                std::uint64_t driveBytes, std::uint64_t& bytes);
// A sentence for the user about the fault (`maxBytes`: the largest size the item can take).
std::string CustomSizeFaultText(CustomSizeFault fault, std::uint64_t maxBytes);

// What a change of sizes did to a selection: lost files changed, and files that are not lost
// files and were left alone for that (the sizes a file system records are never changed).
struct SizeChange {
    std::size_t Changed = 0;
    std::size_t Skipped = 0;
};
// "Reset Size": the lost files of the selection get an unknown size.
SizeChange ResetLostSizes(const CFoundTree& tree, const std::vector<ItemHandle>& items);
// "Set New Size": the lost files of the selection that `scope` names (the first item, the files
// of its type, or all) get the size `rule` gives each of them, cut at the end of the drive.
SizeChange SetLostSizes(const CFoundTree& tree, const std::vector<ItemHandle>& items, std::uint32_t rule,
                        std::uint64_t customBytes, std::uint32_t scope, const ITypeSizes& types,
                        std::uint64_t driveBytes);

}  // namespace vm
