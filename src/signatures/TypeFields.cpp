/*
 * Checks and copies the user-editable fields of a file type. CheckTypeFields runs the identifier,
 * group, number and text checks in that order and returns the first refusal, tagged with the field
 * that holds the refused value. FieldsOf and StoreTypeFields copy the same ten fields in each
 * direction. CompareCountFault is also called by the wizard and the variant editor for masked
 * variants.
 */
#include "signatures/TypeFields.h"

#include "app/Format.h"
#include "platform/Utf16.h"
#include "signatures/FileTypeCatalogue.h"
#include "signatures/Signature.h"

namespace vm {
namespace {

FieldRefusal Refuse(TypeField field, std::string text) { return {field, std::move(text)}; }

// Lengths count UTF-16 units, as the stored fields hold them, so a character outside the Basic
// Multilingual Plane takes two of the limit.
bool Fits(const std::string& text, std::size_t chars) { return Utf8ToUtf16(text).size() <= chars; }

FieldRefusal CheckTypeId(const FileTypeCatalogue& catalogue, std::int32_t id, const FileTypeDescriptor* self) {
    // An unchanged identifier passes before any other test, so a built-in type below 1000 still
    // passes while its identifier is left alone.
    if (self && self->TypeId == id) return {};
    if (self && !TypeIdEditable(*self))
        return Refuse(TypeField::TypeId, Format("The identifier of a built-in type (%d) cannot be changed.", self->TypeId));
    if (id < kFirstUserTypeId || id > kLastTypeId)
        return Refuse(TypeField::TypeId,
                      Format("The Internal Format ID must lie between %d and %d.", kFirstUserTypeId, kLastTypeId));
    // Another type holding the id refuses it, finding self does not; the message names the other
    // type by title, or by description when it has none.
    if (const FileTypeDescriptor* other = catalogue.FindDescriptor(id); other && other != self)
        return Refuse(TypeField::TypeId, Format("The Internal Format ID %d is already used by \"%s\".", id,
                                                other->Title.empty() ? other->Description : other->Title));
    return {};
}

FieldRefusal CheckNumbers(const TypeFields& f) {
    if (f.DefaultSizeKB < 1) return Refuse(TypeField::DefaultSize, "The typical file size must be at least 1 KB.");
    if (f.SearchOrder < 0 || f.SearchOrder > kLastSearchOrder)
        return Refuse(TypeField::SearchOrder, Format("The search order must lie between 0 and %d.", kLastSearchOrder));
    if (f.Coincidence < 0 || f.Coincidence > 100)
        return Refuse(TypeField::Coincidence, "The coincidence must lie between 0 and 100 %.");
    return {};
}

FieldRefusal CheckTexts(const TypeFields& f) {
    const struct {
        TypeField field;
        const std::string& text;
        std::size_t chars;
        const char* name;
    } texts[] = {
        {TypeField::NamePrefix, f.NamePrefix, kNamePrefixChars, "recovered name prefix"},
        {TypeField::Extensions, f.Extensions, kExtensionsChars, "file extensions"},
        {TypeField::Title, f.Title, kTitleChars, "title"},
        {TypeField::Description, f.Description, kDescriptionChars, "short description"},
        {TypeField::DescriptionUrl, f.DescriptionUrl, kDescriptionUrlChars, "description URL"},
    };
    // Every length is checked before the file-name rules, so a prefix both too long and holding
    // "/" is refused for its length.
    for (const auto& t : texts)
        if (!Fits(t.text, t.chars))
            return Refuse(t.field, Format("The %s may hold at most %d characters.", t.name, std::int64_t(t.chars)));
    if (std::string why = FileNamePartFault(f.NamePrefix); !why.empty())
        return Refuse(TypeField::NamePrefix, "The recovered name prefix " + why);
    if (std::string why = FileNamePartFault(f.Extensions); !why.empty())
        return Refuse(TypeField::Extensions, "The file extensions " + why);
    return {};
}

}  // namespace

TypeFields FieldsOf(const FileTypeDescriptor& t) {
    TypeFields f;
    f.TypeId = t.TypeId;
    f.GroupId = t.GroupId;
    f.DefaultSizeKB = t.DefaultSizeKB;
    f.SearchOrder = t.SearchOrder;
    f.Coincidence = t.Coincidence;
    f.Extensions = t.Extensions;
    f.NamePrefix = t.NamePrefix;
    f.Title = t.Title;
    f.Description = t.Description;
    f.DescriptionUrl = t.DescriptionUrl;
    return f;
}

bool TypeIdEditable(const FileTypeDescriptor& type) { return type.TypeId >= kFirstUserTypeId; }

FieldRefusal CheckTypeFields(const FileTypeCatalogue& catalogue, const TypeFields& f, const FileTypeDescriptor* self) {
    if (FieldRefusal r = CheckTypeId(catalogue, f.TypeId, self)) return r;
    // A group missing from the catalogue is accepted only when it is the edited type's own,
    // unchanged; a new type (self null) needs an existing group.
    if (!catalogue.FindGroup(f.GroupId) && !(self && self->GroupId == f.GroupId))
        return Refuse(TypeField::Group, Format("There is no group %d.", f.GroupId));
    if (FieldRefusal r = CheckNumbers(f)) return r;
    return CheckTexts(f);
}

std::string FileNamePartFault(const std::string& text) {
    // Any ".." is refused, even inside a name such as "a..b"; an empty text has no fault.
    if (text.find("..") != std::string::npos) return "cannot hold \"..\".";
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t n = DecodeUtf8(text, i, &cp);
        if (n == 0) return "is not valid text.";
        if (cp == '/' || cp == '\\') return "cannot hold \"/\" or \"\\\".";
        // C0 controls including NUL, DEL and the C1 range 0x80 to 0x9F; text that fails to decode
        // was already refused above.
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return "cannot hold control characters.";
        i += n;
    }
    return {};
}

// With a null catalogue, as BuildNewType passes for a type not yet in one, only the descriptor is
// written.
void StoreTypeFields(const TypeFields& f, FileTypeDescriptor& t, FileTypeCatalogue* catalogue) {
    t.TypeId = f.TypeId;
    t.GroupId = f.GroupId;
    t.DefaultSizeKB = f.DefaultSizeKB;
    t.SearchOrder = f.SearchOrder;
    t.Coincidence = f.Coincidence;
    t.Extensions = f.Extensions;
    t.NamePrefix = f.NamePrefix;
    t.Title = f.Title;
    t.Description = f.Description;
    t.DescriptionUrl = f.DescriptionUrl;
    // Found items of this type are named by the new extensions from now on.
    if (catalogue) catalogue->BuildExtensionMap();
}

std::string CompareCountFault(const std::uint8_t* mask, std::size_t count) {
    // The compared length runs from 1 to half the masked area, whose first half is the pattern and
    // second half the mask.
    if (count == 0 || count > kMaskedAreaSize / 2)
        return Format("A signature must compare from 1 to %d bytes from its start (\"Compare byte count from begin:\").",
                      std::int64_t(kMaskedAreaSize / 2));
    // One nonzero mask byte among the compared ones is enough: with count 4 and a mask of 00 00 FF
    // 00 the condition still tests the third byte.
    for (std::size_t i = 0; i < count; ++i)
        if (mask[i] != 0) return {};
    return Format("The mask of the first %d bytes is all zeros: the signature would match every sector. "
                  "Set mask bytes where the data must match.",
                  std::int64_t(count));
}

}  // namespace vm
