#pragma once
// The fields of a file type that a user edits: its texts (title, description, its web page),
// its technical values (identifier, group, typical size, prefix and extensions of recovered
// names, search order, coincidence) and the compared bytes of its masked signature variants.
// The "File Format Properties" sheet and the new-signature wizard take them through the same
// checks, so a value one of them refuses the other refuses too. No threads of its own; the
// catalogue is changed on the window thread only.
#include <cstdint>
#include <string>

namespace vm {

class FileTypeCatalogue;
class FileTypeDescriptor;

inline constexpr std::int32_t kFirstUserTypeId = 1000;
inline constexpr std::int32_t kLastTypeId = 32767;  // found items carry 16-bit type identifiers
inline constexpr std::int32_t kLastSearchOrder = 100;

// What an edit field holds at most (the stored field less its terminating NUL), in UTF-16 units.
inline constexpr std::size_t kTitleChars = 99;
inline constexpr std::size_t kDescriptionChars = 259;
inline constexpr std::size_t kDescriptionUrlChars = 259;
inline constexpr std::size_t kExtensionsChars = 99;
inline constexpr std::size_t kNamePrefixChars = 29;

struct TypeFields {
    std::int32_t TypeId = 0;
    std::int32_t GroupId = 0;
    std::int32_t DefaultSizeKB = 1024;
    std::int32_t SearchOrder = 50;
    std::int32_t Coincidence = 100;
    std::string Extensions = "new";       // what a new type proposes
    std::string NamePrefix = "newprefix";
    std::string Title;
    std::string Description;
    std::string DescriptionUrl;
};

enum class TypeField {
    None, TypeId, Group, DefaultSize, NamePrefix, SearchOrder, Extensions, Coincidence,
    Title, Description, DescriptionUrl,
};

// Why a value is refused, and which field holds it.
struct FieldRefusal {
    TypeField Field = TypeField::None;
    std::string Text;
    explicit operator bool() const { return Field != TypeField::None; }
};

TypeFields FieldsOf(const FileTypeDescriptor& type);

// The built-in types keep their identifiers: only a user's type (1000 and above) may change it.
bool TypeIdEditable(const FileTypeDescriptor& type);

// Checks the fields for `self` (the type being edited; null for a new type):
// - an identifier that changes lies within 1000 to 32767 and no other type has it;
// - the group exists (or is the type's own, unchanged);
// - "Typically file size (Kb):" is at least 1, the search order (0 first, 100 last) and the
//   coincidence within 0 to 100;
// - the name prefix and the extensions become parts of file names, so they hold no "/", "\",
//   NUL, control character or "..";
// - every text fits its field.
// The first refusal in the order of the fields, or none.
FieldRefusal CheckTypeFields(const FileTypeCatalogue& catalogue, const TypeFields& fields,
                             const FileTypeDescriptor* self);

// Why a name prefix or an extension list cannot be part of a file name, or an empty text.
std::string FileNamePartFault(const std::string& text);

// Writes the fields into the type; with `catalogue`, the extension map and the lookups follow.
void StoreTypeFields(const TypeFields& fields, FileTypeDescriptor& type, FileTypeCatalogue* catalogue);

// A masked variant compares its first `count` bytes wherever the mask is not 0: 0 bytes, or a
// mask of zeros over them, would match every sector, and more than 512 would read past the
// pattern. → why `count` is refused over this mask (512 bytes), or an empty text.
std::string CompareCountFault(const std::uint8_t* mask, std::size_t count);

}  // namespace vm
