// Choosing and editing file types: the type tree's selection, the checks every edited field
// passes, the extension map after an edit, the signature variants as the editor steps through
// them, and a renamed type stored without its old record coming back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "app/RegistryStore.h"
#include "signatures/BuiltinTypes.h"
#include "signatures/FileTypeCatalogue.h"
#include "signatures/TypeFields.h"
#include "signatures/TypeSelection.h"
#include "signatures/VariantEditor.h"
#include "support/TestSupport.h"

using namespace vm;

namespace {

// Builds the groups, then the types, then the extension map, so that extension lookups work on the
// built-in set.
FileTypeCatalogue& Builtin(FileTypeCatalogue& c) {
    c.BuildDefaultGroups();
    c.BuildDefaultTypes();
    c.BuildExtensionMap();
    return c;
}

// Returns SIZE_MAX when no group has that text.
std::size_t GroupIndex(const CTypeSelection& s, const std::string& title) {
    for (std::size_t i = 0; i < s.Groups().size(); ++i)
        if (s.Groups()[i].Text == title) return i;
    return SIZE_MAX;
}

// Returns SIZE_MAX when the group lists no type with that id.
std::size_t TypeIndex(const CTypeSelection::Group& g, std::int32_t typeId) {
    for (std::size_t i = 0; i < g.Types.size(); ++i)
        if (g.Types[i].Descriptor->TypeId == typeId) return i;
    return SIZE_MAX;
}

// A user's type with one masked variant comparing "USR1".
FileTypeDescriptor UserType(std::int32_t id) {
    FileTypeDescriptor t;
    t.TypeId = id;
    t.GroupId = -144;
    t.Title = "Users";
    t.Extensions = "USR";
    // Only the first four pattern bytes are set and the rest are zero. The whole mask is 0xFF, and
    // a compare count of 4 limits the variant to "USR1".
    std::uint8_t pattern[kPatternBytes] = {'U', 'S', 'R', '1'}, mask[kPatternBytes];
    std::memset(mask, 0xFF, sizeof mask);
    t.Signatures.push_back(MakeMaskedVariant(pattern, mask, 4));
    return t;
}

}  // namespace

TEST(TypeSelection, TheTreeListsTheVisibleGroupsWithTheirTypes) {
    FileTypeCatalogue c;
    CTypeSelection s;
    s.Fill(Builtin(c));
    // Eleven visible groups, from Documents to E-mail, and the last one has no types.
    ASSERT_EQ(s.Groups().size(), 11u);
    EXPECT_EQ(s.Groups().front().Text, "Documents");
    EXPECT_EQ(s.Groups().back().Text, "E-mail");
    EXPECT_TRUE(s.Groups().back().Types.empty());
    std::size_t listed = 0;
    for (const auto& g : s.Groups()) {
        for (const auto& t : g.Types) {
            EXPECT_EQ(t.Descriptor->GroupId, g.Descriptor->GroupId);
            EXPECT_NE(t.Descriptor->GroupId, kSystemGroupId) << t.Text;
        }
        listed += g.Types.size();
    }
    std::size_t system = 0;
    for (const auto& t : c.Types()) system += t->GroupId == kSystemGroupId;
    // Listed types plus system-group types add up to the whole catalogue, so the number listed
    // equals the number of non-system types.
    EXPECT_EQ(listed + system, c.Types().size()) << "every type but the drive records is listed";
    const auto& executables = s.Groups()[GroupIndex(s, "Executable")];
    EXPECT_EQ(executables.Types[TypeIndex(executables, 400)].Text, "EXE-DOS");  // its title, not its description
    EXPECT_EQ(executables.Types[TypeIndex(executables, 400)].Descriptor->Description, "DOS Executable File");
}

TEST(TypeSelection, GroupsFollowTheirTypesAndSavingStoresOnlyListedTypes) {
    vmtest::TempDir dir;
    CRegistryStore store(dir.File("registry.db"));
    FileTypeCatalogue c;
    c.Load(store);
    // A system-group type is checked even though the tree never lists it, so that SaveChecks can
    // be shown to leave it alone.
    c.FindDescriptor(1)->Checked = 1;  // a drive record (FAT12 boot sector), not listed
    CTypeSelection s;
    s.Fill(c);
    // LoadChecks copies the catalogue's marks into the selection, where changes stay until
    // SaveChecks.
    s.LoadChecks();
    const std::size_t images = GroupIndex(s, "Images");
    ASSERT_NE(images, SIZE_MAX);
    EXPECT_EQ(s.StateOf(images), CTypeSelection::GroupState::All);
    s.SetTypeChecked(images, TypeIndex(s.Groups()[images], 83), false);  // JPEG Image
    EXPECT_EQ(s.StateOf(images), CTypeSelection::GroupState::Some);
    // Unchecking each type in turn gives None, and checking the group then restores All.
    for (std::size_t t = 0; t < s.Groups()[images].Types.size(); ++t) s.SetTypeChecked(images, t, false);
    EXPECT_EQ(s.StateOf(images), CTypeSelection::GroupState::None);
    s.SetGroupChecked(images, true);
    EXPECT_EQ(s.StateOf(images), CTypeSelection::GroupState::All);
    EXPECT_EQ(c.FindDescriptor(83)->Checked, 1) << "nothing reaches the catalogue before SaveChecks";

    // CheckAll(false) clears every listed type; SaveChecks writes them to the store and returns 1.
    s.CheckAll(false);
    ASSERT_EQ(s.SaveChecks(store), 1);
    FileTypeCatalogue next;
    next.Load(store);
    // After the reload, system-group types still have Checked 1 and every listed type has 0.
    for (const auto& t : next.Types()) {
        if (t->GroupId == kSystemGroupId)
            EXPECT_EQ(t->Checked, 1) << t->TypeId;
        else
            EXPECT_EQ(t->Checked, 0) << t->TypeId;
    }
    // The first catalogue's FindType already reflects the save.
    EXPECT_FALSE(c.FindType(83)->Checked) << "the lookups follow at once";
}

TEST(TypeSelection, TheFilterMarksAreTheirOwn) {
    FileTypeCatalogue c;
    Builtin(c);
    vmtest::TempDir dir;
    CRegistryStore store(dir.File("registry.db"));
    // In Filter mode the selection reads and writes FilterChecked instead of Checked.
    CTypeSelection s(CTypeSelection::Mark::Filter);
    s.Fill(c);
    s.LoadChecks();
    const std::size_t images = GroupIndex(s, "Images");
    EXPECT_EQ(s.StateOf(images), CTypeSelection::GroupState::None);  // no type is in the filter's list at first
    s.SetTypeChecked(images, TypeIndex(s.Groups()[images], 83), true);
    s.SaveChecks(store);
    // Saving sets FilterChecked on JPEG, while its Checked stays at 1.
    EXPECT_EQ(c.FindDescriptor(83)->FilterChecked, 1);
    EXPECT_EQ(c.FindDescriptor(83)->Checked, 1);
    FoundItem photo;
    photo.Name = "a.jpg";
    // TypeOfItem finds the type from the name's extension.
    ASSERT_NE(c.TypeOfItem(photo), nullptr);
    EXPECT_TRUE(c.TypeOfItem(photo)->FilterChecked);
}

TEST(TypeFields, EachFieldRefusesWhatCannotWork) {
    FileTypeCatalogue c;
    Builtin(c);
    // Register returns a reference to the descriptor the catalogue now holds.
    FileTypeDescriptor& user = c.Register(std::make_unique<FileTypeDescriptor>(UserType(1000)));
    const FileTypeDescriptor& jpeg = *c.FindDescriptor(83);
    // A built-in type's identifier cannot be edited; a user type's can.
    EXPECT_FALSE(TypeIdEditable(jpeg));
    EXPECT_TRUE(TypeIdEditable(user));

    struct Case {
        const char* what;
        const FileTypeDescriptor* self;
        std::function<void(TypeFields&)> edit;
        TypeField refused;
    };
    // Each case edits one field starting from the fields of self, or from empty fields for a new
    // type, and names the single field expected to be refused. User identifiers run from 1000 to
    // 32767.
    const Case cases[] = {
        {"a built-in type as it is", &jpeg, [](TypeFields&) {}, TypeField::None},
        {"a built-in type's identifier", &jpeg, [](TypeFields& f) { f.TypeId = 1200; }, TypeField::TypeId},
        {"a user's type moved to a free identifier", &user, [](TypeFields& f) { f.TypeId = 32767; }, TypeField::None},
        {"a user's type onto a built-in identifier", &user, [](TypeFields& f) { f.TypeId = 83; }, TypeField::TypeId},
        {"an identifier past 16 bits", &user, [](TypeFields& f) { f.TypeId = 32768; }, TypeField::TypeId},
        {"a new type on a used identifier", nullptr, [](TypeFields& f) { f.TypeId = 1000; }, TypeField::TypeId},
        {"a new type below 1000", nullptr, [](TypeFields& f) { f.TypeId = 999; }, TypeField::TypeId},
        {"a new type at 1001", nullptr, [](TypeFields& f) { f.TypeId = 1001; }, TypeField::None},
        {"no such group", &user, [](TypeFields& f) { f.GroupId = -1; }, TypeField::Group},
        {"typical size 0", &user, [](TypeFields& f) { f.DefaultSizeKB = 0; }, TypeField::DefaultSize},
        {"negative search order", &user, [](TypeFields& f) { f.SearchOrder = -1; }, TypeField::SearchOrder},
        {"search order 101", &user, [](TypeFields& f) { f.SearchOrder = 101; }, TypeField::SearchOrder},
        {"coincidence 101", &user, [](TypeFields& f) { f.Coincidence = 101; }, TypeField::Coincidence},
        {"coincidence -1", &user, [](TypeFields& f) { f.Coincidence = -1; }, TypeField::Coincidence},
        {"prefix with /", &user, [](TypeFields& f) { f.NamePrefix = "a/b"; }, TypeField::NamePrefix},
        {"prefix with \\", &user, [](TypeFields& f) { f.NamePrefix = "a\\b"; }, TypeField::NamePrefix},
        {"prefix ..", &user, [](TypeFields& f) { f.NamePrefix = ".."; }, TypeField::NamePrefix},
        {"prefix with NUL", &user, [](TypeFields& f) { f.NamePrefix = std::string("a\0b", 3); }, TypeField::NamePrefix},
        {"prefix with a tab", &user, [](TypeFields& f) { f.NamePrefix = "a\tb"; }, TypeField::NamePrefix},
        {"prefix with a C1 control", &user, [](TypeFields& f) { f.NamePrefix = "a\xc2\x85"; }, TypeField::NamePrefix},
        {"prefix of 30 characters", &user, [](TypeFields& f) { f.NamePrefix = std::string(30, 'p'); }, TypeField::NamePrefix},
        {"prefix of 29 characters", &user, [](TypeFields& f) { f.NamePrefix = std::string(29, 'p'); }, TypeField::None},
        {"extensions with ..", &user, [](TypeFields& f) { f.Extensions = "USR;../x"; }, TypeField::Extensions},
        {"extensions with /", &user, [](TypeFields& f) { f.Extensions = "U/R"; }, TypeField::Extensions},
        {"extensions list", &user, [](TypeFields& f) { f.Extensions = "USR,USX;U2"; }, TypeField::None},
        {"title of 100 characters", &user, [](TypeFields& f) { f.Title = std::string(100, 't'); }, TypeField::Title},
        {"non-ASCII title of 99 characters", &user, [](TypeFields& f) {
             // 99 two-byte characters make 198 bytes, yet they pass where 100 one-byte characters
             // fail, so the title limit counts characters.
             f.Title.clear();
             for (int i = 0; i < 99; ++i) f.Title += "\xc3\xa9";
         }, TypeField::None},
        {"url of 260 characters", &user, [](TypeFields& f) { f.DescriptionUrl = std::string(260, 'u'); }, TypeField::DescriptionUrl},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A new type has no self, so its fields start empty and get group -144 in order to pass
        // the group check.
        TypeFields f = k.self ? FieldsOf(*k.self) : TypeFields{};
        if (!k.self) f.GroupId = -144;
        k.edit(f);
        const FieldRefusal r = CheckTypeFields(c, f, k.self);
        EXPECT_EQ(r.Field, k.refused) << r.Text;
        // A refusal always carries text, and an acceptance carries none.
        EXPECT_EQ(r.Text.empty(), k.refused == TypeField::None);
    }
}

TEST(TypeFields, NewExtensionsNameFoundItemsAtOnce) {
    FileTypeCatalogue c;
    Builtin(c);
    FileTypeDescriptor& jpeg = *c.FindDescriptor(83);
    TypeFields f = FieldsOf(jpeg);
    // Replacing the extensions removes JPEG from the map.
    f.Extensions = "JPX;JPQ";
    ASSERT_FALSE(CheckTypeFields(c, f, &jpeg));
    // Storing with the catalogue updates its extension lookups, so the lowercase "jpq" resolves at
    // once.
    StoreTypeFields(f, jpeg, &c);
    EXPECT_EQ(c.DescriptorOfExtension("jpq"), &jpeg);
    EXPECT_EQ(c.DescriptorOfExtension("JPEG"), nullptr);
    FoundItem item;
    item.Name = "holiday.jpx";
    ASSERT_NE(c.TypeOfItem(item), nullptr);
    // TypeOfItem also writes the found type id into the item.
    EXPECT_EQ(item.FileType, 83);
    // FirstExtension is the first entry of the new list.
    EXPECT_EQ(c.FindType(83)->FirstExtension, "JPX");
}

TEST(TypeFields, ComparedBytesNeedAMaskAndFitThePattern) {
    std::uint8_t mask[kPatternBytes] = {};
    EXPECT_NE(CompareCountFault(mask, 4), "") << "a mask of zeros matches every sector";
    // One nonzero bit at byte 3 lets a count of 4 pass, but a count of 3 excludes that byte and
    // fails. Counts must also lie in 1 to 512.
    mask[3] = 0x01;
    EXPECT_EQ(CompareCountFault(mask, 4), "");
    EXPECT_NE(CompareCountFault(mask, 3), "");
    EXPECT_NE(CompareCountFault(mask, 0), "");
    EXPECT_EQ(CompareCountFault(mask, 512), "");
    EXPECT_NE(CompareCountFault(mask, 513), "");
}

TEST(VariantEditor, StepsAddsAndRemovesMaskedVariants) {
    std::uint8_t pattern[kPatternBytes] = {'A', 'B', 'C', 'D'}, mask[kPatternBytes];
    std::memset(mask, 0xFF, sizeof mask);
    std::vector<SignatureVariant> variants{MakeMaskedVariant(pattern, mask, 4)};
    // The editor works on the vector in place, and commits write back into it.
    CVariantEditor e(variants);
    ASSERT_TRUE(e.Editable());
    EXPECT_EQ(e.CompareCount, 4u);
    EXPECT_FALSE(e.Remove()) << "variant 0 stays";
    EXPECT_EQ(e.Count(), 1u);

    // Add appends an empty variant and shows it, with count 0, a zero pattern and a full mask.
    e.Add();
    EXPECT_EQ(e.Shown(), 1u);
    EXPECT_EQ(e.CompareCount, 0u);
    EXPECT_EQ(e.Pattern()[0], 0);
    EXPECT_EQ(e.Mask()[511], 0xFF);
    // Edits go to the shown variant's buffers, but the count is committed only when the variant is
    // left.
    e.CompareCount = 2;
    e.Pattern()[0] = 'Z';  // as the hex view edits it
    EXPECT_TRUE(e.Previous());
    EXPECT_EQ(e.CompareCount, 4u);
    EXPECT_TRUE(e.Next());
    EXPECT_EQ(e.CompareCount, 2u) << "the count was committed when the variant was left";
    EXPECT_EQ(variants[1].Conditions[0].Data[0], 'Z');
    // Next fails on the last variant.
    EXPECT_FALSE(e.Next());

    // Removing the shown variant 1 steps back to variant 0 and its pattern.
    EXPECT_TRUE(e.Remove());
    EXPECT_EQ(e.Count(), 1u);
    EXPECT_EQ(e.Shown(), 0u);
    EXPECT_EQ(e.Pattern()[0], 'A');

    // A variant that compares nothing, or only unmasked bytes, is refused and shown.
    e.Add();
    // Previous from the new variant 1 succeeds. Check then finds variant 1's zero count, refuses
    // it and shows that variant again.
    EXPECT_TRUE(e.Previous());
    EXPECT_THAT(e.Check(), testing::HasSubstr("Variant 1"));
    EXPECT_EQ(e.Shown(), 1u);
    e.CompareCount = 3;
    // Masking off all three compared bytes is refused, and one fully masked byte is enough to
    // pass.
    std::memset(e.Mask(), 0, 3);
    EXPECT_THAT(e.Check(), testing::HasSubstr("all zeros"));
    e.Mask()[2] = 0xFF;
    EXPECT_EQ(e.Check(), "");
}

TEST(VariantEditor, SkippedSamplesGiveAVariantOfZerosThatMatchesZeros) {
    std::uint8_t pattern[kPatternBytes] = {}, mask[kPatternBytes];
    std::memset(mask, 0xFF, sizeof mask);
    // A zero pattern, a full mask and a count of 0.
    std::vector<SignatureVariant> variants{MakeMaskedVariant(pattern, mask, 0)};
    CVariantEditor e(variants);
    EXPECT_NE(e.Check(), "");
    e.CompareCount = 4;
    EXPECT_EQ(e.Check(), "");
    std::vector<std::uint8_t> unit(512, 0);
    // With count 4, bytes 0 to 3 must be zero; byte 4 lies outside the compared range.
    EXPECT_TRUE(variants[0].Holds(unit));
    unit[3] = 1;
    EXPECT_FALSE(variants[0].Holds(unit));
    unit[3] = 0;
    unit[4] = 1;
    EXPECT_TRUE(variants[0].Holds(unit));
}

TEST(VariantEditor, BuiltinVariantsAreShownButNeverRewritten) {
    FileTypeCatalogue c;
    Builtin(c);
    std::vector<SignatureVariant> variants = c.FindDescriptor(83)->Signatures;  // JPEG: two 4-byte values
    const std::vector<std::uint8_t> before = c.FindDescriptor(83)->Record();
    CVariantEditor e(variants);
    // Built-in variants are not editable: Remove fails and count changes are not written back.
    EXPECT_FALSE(e.Editable());
    EXPECT_EQ(e.CompareCount, 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(e.Pattern(), e.Pattern() + 4), (std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE1}));
    EXPECT_EQ(e.Mask()[3], 0xFF);
    EXPECT_EQ(e.Mask()[4], 0);
    // The notation gives the length 4, a bracketed 0 and then the four bytes in hex.
    EXPECT_EQ(e.Notation(), "4[0] FF D8 FF E1");
    e.CompareCount = 100;
    EXPECT_TRUE(e.Next());
    EXPECT_FALSE(e.Remove());
    EXPECT_EQ(e.Check(), "");
    FileTypeDescriptor after = *c.FindDescriptor(83);
    after.Signatures = variants;
    // The record is unchanged byte for byte after stepping through the variants.
    EXPECT_EQ(after.Record(), before);

    std::vector<SignatureVariant> none;
    // An editor over no variants is not editable, cannot step and has nothing to refuse.
    CVariantEditor empty(none);
    EXPECT_FALSE(empty.Editable());
    EXPECT_FALSE(empty.Next());
    EXPECT_EQ(empty.Check(), "");
}

TEST(VariantEditor, TheNotationOfEveryBuiltinVariantReadsBackTheSame) {
    FileTypeCatalogue c;
    Builtin(c);
    for (const auto& t : c.Types()) {
        for (const SignatureVariant& v : t->Signatures) {
            FileTypeDescriptor back;
            // Parsing each built-in variant's notation with AddSignatures must give one variant
            // whose conditions have the same kind, offset and data.
            const std::string text = VariantNotation(v);
            ASSERT_TRUE(AddSignatures(back, text)) << t->TypeId << ": " << text;
            ASSERT_EQ(back.Signatures.size(), 1u);
            ASSERT_EQ(back.Signatures[0].Conditions.size(), v.Conditions.size()) << text;
            for (std::size_t i = 0; i < v.Conditions.size(); ++i) {
                EXPECT_EQ(back.Signatures[0].Conditions[i].Kind, v.Conditions[i].Kind) << text;
                EXPECT_EQ(back.Signatures[0].Conditions[i].Offset, v.Conditions[i].Offset) << text;
                EXPECT_EQ(back.Signatures[0].Conditions[i].Data, v.Conditions[i].Data) << text;
            }
        }
    }
}

TEST(CatalogueStore, AnEditedTypeIsStoredWithoutItsOldRecord) {
    vmtest::TempDir dir;
    CRegistryStore store(dir.File("registry.db"));
    FileTypeCatalogue c;
    c.Load(store);
    FileTypeDescriptor& user = c.Register(std::make_unique<FileTypeDescriptor>(UserType(1000)));
    // The type is stored once under its first title and identifier.
    ASSERT_EQ(c.WriteToRegistry(store, user), 1);

    // Title, identifier and variants change together, as an OK of the properties does it.
    const std::string former = user.RegistryValueName();
    TypeFields f = FieldsOf(user);
    f.Title = "Renamed";
    f.TypeId = 1005;
    ASSERT_FALSE(CheckTypeFields(c, f, &user));
    StoreTypeFields(f, user, &c);
    std::uint8_t pattern[kPatternBytes] = {'U', 'S', 'R', '2'}, mask[kPatternBytes];
    std::memset(mask, 0xFF, sizeof mask);
    user.Signatures = {MakeMaskedVariant(pattern, mask, 4)};
    // Passing the former name makes WriteToRegistry drop the old value, so the reload finds no
    // type 1000.
    ASSERT_EQ(c.WriteToRegistry(store, user, former), 1);

    FileTypeCatalogue next;
    next.Load(store);
    EXPECT_EQ(next.FindDescriptor(1000), nullptr);
    ASSERT_NE(next.FindDescriptor(1005), nullptr);
    EXPECT_EQ(next.FindDescriptor(1005)->Title, "Renamed");
    std::vector<std::uint8_t> unit(512, 0);
    std::memcpy(unit.data(), "USR2", 4);
    // The reloaded type matches a unit that starts with the new "USR2" pattern.
    EXPECT_TRUE(next.FindDescriptor(1005)->Matches(unit));
}
