/*
 * Checks the signature-file path from end to end. Sample files are read and analysed into a masked
 * variant, a new type is built from proposed details and written to a signature file. That file is
 * imported into a registry store, reloaded as a fresh catalogue and found by a sector search over
 * a drive image held in memory. The file also checks import refusals, the Base64 text and mailto
 * URL used to send a signature, the wizard's mask rules and the desktop registration of the file
 * class. BoxSink installs itself as the notifier for as long as it lives, so each test scopes one
 * around the calls whose boxes it inspects.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "app/Notify.h"
#include "app/RegistryStore.h"
#include "platform/MemoryReader.h"
#include "signatures/FileTypeCatalogue.h"
#include "signatures/Searcher.h"
#include "signatures/SignatureFile.h"
#include "signatures/SignatureWizard.h"
#include "support/TestSupport.h"
#include "volume/ProgressBlock.h"
#include "volume/Volume.h"

using namespace vm;

namespace {

// Keeps the message boxes shown.
class BoxSink final : public INotifySink {
public:
    // The constructor installs this sink and the destructor clears the notifier to null, so boxes
    // are captured only while an instance exists.
    BoxSink() { SetNotifier(this); }
    ~BoxSink() override { SetNotifier(nullptr); }
    void Post(std::uint32_t, std::uintptr_t, std::intptr_t) override {}
    // Only ShowMessageBox is recorded: its w parameter points at a MessageBoxText, which is copied
    // into Boxes. Every Send returns 1 whatever the code.
    std::intptr_t Send(std::uint32_t code, std::uintptr_t w, std::intptr_t) override {
        if (code == msg::ShowMessageBox) Boxes.push_back(*reinterpret_cast<const MessageBoxText*>(w));
        return 1;
    }
    std::vector<MessageBoxText> Boxes;
};

// Counts the values under the File Types key by enumerating indices from 0 until EnumValue fails.
// The tests compare this count before and after an import to show that nothing was added, or that
// a replaced value left nothing behind.
std::size_t StoredTypeCount(CRegistryStore& store) {
    std::size_t n = 0;
    while (store.EnumValue(std::string(kProgramKey) + "\\File Types", std::uint32_t(n))) ++n;
    return n;
}

// Real PNG files of different sizes, made by zlib through Python.
std::vector<std::string> MakePngs(const vmtest::TempDir& dir) {
    // The fixture script writes sample0.png to sample2.png into the directory. A nonzero exit
    // gives an empty list, which the caller turns into a skip.
    const std::string script = std::string(VM_SOURCE_DIR) + "/tests/fixtures/make_pngs.py";
    if (vmtest::RunCommand("python3 '" + script + "' '" + dir.Path() + "'") != 0) return {};
    return {dir.File("sample0.png"), dir.File("sample1.png"), dir.File("sample2.png")};
}

// The sector search over bytes in memory: the type ids found at each offset.
std::multimap<std::uint64_t, int> Search(const FileTypeCatalogue& catalogue, const std::vector<std::uint8_t>& bytes) {
    // Builds an image volume over the bytes, with 8 sectors of 512 bytes per 4096-byte cluster. A
    // 64-cluster buffer of 262,144 bytes therefore gives 512 sectors and 64 clusters.
    CVolume volume(VK_IMAGE);
    volume.SectorsPerCluster = 8;
    volume.BytesPerCluster = 4096;
    volume.TotalSectors = bytes.size() / 512;
    volume.TotalClusters = bytes.size() / 4096;
    volume.DevicePath = "search.dsk";
    // The opener ignores the path and returns the same in-memory reader, so DevicePath only has to
    // be a name.
    auto reader = std::make_shared<CMemoryReader>(bytes);
    volume.SetDeviceOpener([reader](const std::string&, int*) { return reader; });
    ProgressBlock progress;
    progress.Running = 1;
    // The found-item callback locks m before touching finds, so the multimap stays consistent even
    // if items are reported from several threads.
    std::mutex m;
    std::multimap<std::uint64_t, int> finds;
    CSearcher searcher(volume, progress, catalogue, [&](std::unique_ptr<FoundItem> item) {
        std::lock_guard<std::mutex> g(m);
        // Only the data offset and type id are kept; a multimap is used because more than one type
        // may be found at the same offset.
        finds.emplace(item->DataOffset, item->FileType);
    });
    searcher.Run(SearchOptions{});
    return finds;
}

// Builds a test type in group -115 with `variants` masked variants. Each variant starts from a
// 1024-byte area beginning with "VMTESTSIG", and its first condition's Length is cut to 9 so only
// those nine bytes are compared.
FileTypeDescriptor MaskedType(std::int32_t id, std::size_t variants) {
    FileTypeDescriptor t;
    t.TypeId = id;
    t.GroupId = -115;
    t.Description = "Test type";
    t.Extensions = "TST";
    for (std::size_t i = 0; i < variants; ++i) {
        std::vector<std::uint8_t> area(1024, 0xFF);
        std::memcpy(area.data(), "VMTESTSIG", 9);
        t.AddBytes(SC_MASKED, area, 0).Conditions.front().Length = 9;
    }
    return t;
}

}  // namespace

TEST(SignatureFile, ATypeMadeFromThreePngFilesIsFoundAfterImportIntoAFreshConfiguration) {
    vmtest::TempDir dir;
    const std::vector<std::string> pngs = MakePngs(dir);
    if (pngs.empty()) GTEST_SKIP() << "python3 is not available";
    std::vector<std::string> paths = pngs;
    // A missing path is placed between the PNGs. It must be reported in unreadable and left out,
    // so three samples still come back.
    paths.insert(paths.begin() + 1, dir.File("missing.png"));
    std::vector<std::string> unreadable;
    const std::vector<SampleFile> samples = ReadSamples(paths, unreadable);
    EXPECT_THAT(unreadable, testing::ElementsAre(dir.File("missing.png")));
    ASSERT_EQ(samples.size(), 3u);

    MaskedVariant variant;
    AnalyseSamples(samples, variant);
    // Signature, IHDR length and name, and the zero high bytes of the differing widths.
    EXPECT_GE(variant.CompareCount, 16u);
    EXPECT_EQ(std::memcmp(variant.Data.data(), "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16), 0);

    FileTypeCatalogue builtin;
    builtin.BuildDefaultGroups();
    builtin.BuildDefaultTypes();
    // ProposeDetails gives the first free user identifier, 1000 here because none is registered
    // yet, and an extension taken from the samples' file names.
    TypeFields details = ProposeDetails(builtin, samples);
    EXPECT_EQ(details.TypeId, 1000);
    EXPECT_EQ(details.Extensions, "PNG");
    details.GroupId = -115;
    details.Description = "Sample pictures";
    FileTypeDescriptor type;
    // An empty string from BuildNewType means the type was accepted; any text is the refusal.
    ASSERT_EQ(BuildNewType(builtin, details, {variant}, type), "");
    const std::string sigPath = dir.File("pictures.filesig");
    // WriteToFile returns 1 on success; the written bytes are kept to compare with a later export.
    ASSERT_EQ(WriteToFile(type, sigPath), 1);
    const std::vector<std::uint8_t> written = vmtest::ReadFile(sigPath);
    EXPECT_EQ(written.size(), 3032u);  // fixed block, one variant, one condition, pattern and mask

    CRegistryStore store(dir.File("registry.db"));
    {
        BoxSink boxes;
        FileTypeCatalogue atStart;  // "/addsig" runs before the catalogue is loaded
        // The path is wrapped in double quotes, as it arrives on a command line, and the import
        // must accept that form.
        ASSERT_NE(ImportSignatureFile(atStart, store, "\"" + sigPath + "\""), nullptr);
        ASSERT_EQ(boxes.Boxes.size(), 1u);
        EXPECT_EQ(boxes.Boxes[0].Text, "Signature file '" + sigPath + "' added!");
        EXPECT_EQ(boxes.Boxes[0].Caption, "ok");
    }
    FileTypeCatalogue next;  // the next start
    next.Load(store);
    ASSERT_NE(next.FindDescriptor(1000), nullptr);
    EXPECT_NE(next.FindDescriptor(88), nullptr);  // the built-in types are still there
    EXPECT_FALSE(next.Groups().empty());

    // The 64-cluster drive is filled with 0x5A, and the PNGs go at clusters 1, 20 and 41. Each
    // must be under 19 clusters so that it cannot reach the next one: 20 - 1 = 19, and 41 - 20 =
    // 21.
    std::vector<std::uint8_t> drive(64 * 4096, 0x5A);
    const std::uint64_t offsets[] = {4096, 20 * 4096, 41 * 4096};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::vector<std::uint8_t> png = vmtest::ReadFile(pngs[i]);
        ASSERT_LT(png.size(), 19u * 4096);
        std::copy(png.begin(), png.end(), drive.begin() + std::ptrdiff_t(offsets[i]));
    }
    // The search reports every type it finds, so only finds of type 1000 are kept. Their offsets
    // must equal the three start offsets in order, which holds because a multimap iterates sorted
    // by key.
    const auto finds = Search(next, drive);
    std::vector<std::uint64_t> ours;
    for (auto& [offset, id] : finds)
        if (id == 1000) ours.push_back(offset);
    EXPECT_THAT(ours, testing::ElementsAreArray(offsets));

    // Exported again from the stored catalogue, the file is the same byte for byte.
    ASSERT_EQ(WriteToFile(*next.FindDescriptor(1000), dir.File("again.filesig")), 1);
    EXPECT_EQ(vmtest::ReadFile(dir.File("again.filesig")), written);
}

TEST(SignatureFile, ImportingTheSameTypeAgainUpdatesItWhereItIs) {
    vmtest::TempDir dir;
    CRegistryStore store(dir.File("registry.db"));
    FileTypeCatalogue catalogue;
    catalogue.Load(store);
    // Type 1200 with one variant, titled First, is imported first; its index in Types and the
    // count of stored values are noted.
    FileTypeDescriptor type = MaskedType(1200, 1);
    type.Title = "First";
    ASSERT_EQ(WriteToFile(type, dir.File("a.filesig")), 1);
    BoxSink boxes;
    ASSERT_NE(ImportSignatureFile(catalogue, store, dir.File("a.filesig")), nullptr);
    // The newly imported type is the last entry in Types.
    const std::size_t position = catalogue.Types().size() - 1;
    const std::size_t stored = StoredTypeCount(store);
    type.Title = "Second";
    // The second file differs both in title and in having two variants, so the update shows in
    // memory and after a reload.
    type.Signatures.push_back(type.Signatures.front());
    ASSERT_EQ(WriteToFile(type, dir.File("a.filesig")), 1);
    ASSERT_NE(ImportSignatureFile(catalogue, store, dir.File("a.filesig")), nullptr);
    EXPECT_EQ(boxes.Boxes.back().Text, "Signature file '" + dir.File("a.filesig") + "' updated!");
    // The type keeps its index and is not appended a second time.
    EXPECT_EQ(catalogue.Types()[position]->Title, "Second");
    EXPECT_EQ(StoredTypeCount(store), stored);  // the value under the old title is gone

    FileTypeCatalogue next;
    next.Load(store);
    // The reload sees two variants, so the stored value was rewritten and not only the in-memory
    // descriptor.
    EXPECT_EQ(next.FindDescriptor(1200)->SignatureCount(), 2);
}

TEST(SignatureFile, DamagedOrForbiddenFilesAreRefusedAndNothingIsStored) {
    vmtest::TempDir dir;
    // A valid record for type 1300; the damaged cases are made from it byte by byte.
    const std::vector<std::uint8_t> good = MaskedType(1300, 1).Record();
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;  // empty with `create` false: no file at all
        bool create;
        const char* message;
    };
    // longer and shorter change the total size by one byte each way, while the contents are
    // otherwise valid.
    std::vector<std::uint8_t> longer = good, shorter(good.begin(), good.end() - 1), lying = good;
    longer.push_back(0);
    // Flipping bit 4 of that byte makes the stated length disagree with the bytes present.
    lying[kFixedBlockSize + 4] ^= 0x10;  // the variant's record length
    // Each of the identifiers 5, 510, 83 and 999 must be refused, and the expected message names
    // the identifier.
    std::vector<std::uint8_t> reserved5 = MaskedType(5, 1).Record(), reserved510 = MaskedType(510, 1).Record();
    FileTypeDescriptor group = MaskedType(1301, 1);
    // Setting IsGroup turns an otherwise valid type into a group record, which import refuses.
    group.IsGroup = 1;
    // Each case gives the bytes to write and a substring of the single Error! box expected. The
    // 16384-byte case is one byte past the 16,383 limit.
    const Case cases[] = {
        {"missing file", {}, false, "' can't open!"},
        {"0 bytes", {}, true, "' is empty!"},
        {"one byte too many", longer, true, "' is damaged"},
        {"one byte short", shorter, true, "' is damaged"},
        {"a record length that lies", lying, true, "' is damaged"},
        {"more than 16,383 bytes", std::vector<std::uint8_t>(16384, 0), true, "' is too large"},
        {"a drive record's identifier", reserved5, true, "identifier 5, which is reserved"},
        {"a compound document's identifier", reserved510, true, "identifier 510, which is reserved"},
        {"the built-in JPEG type's identifier", MaskedType(83, 1).Record(), true, "identifier 83, which is reserved"},
        {"an identifier below the user ones", MaskedType(999, 1).Record(), true, "identifier 999, which is reserved"},
        {"a group", group.Record(), true, "describes a group"},
    };
    CRegistryStore store(dir.File("registry.db"));
    FileTypeCatalogue catalogue;
    catalogue.Load(store);
    // Both counts are taken once before the loop, and every refused import must leave the
    // catalogue and the store at these counts.
    const std::size_t types = catalogue.Types().size(), stored = StoredTypeCount(store);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File("bad.filesig");
        // The file is removed first, so a case that creates nothing does not see the previous
        // case's file.
        std::filesystem::remove(path);
        if (c.create) vmtest::WriteFile(path, c.bytes);
        // A fresh sink for each case, so exactly one box is expected from each refused import.
        BoxSink boxes;
        EXPECT_EQ(ImportSignatureFile(catalogue, store, path), nullptr);
        ASSERT_EQ(boxes.Boxes.size(), 1u);
        EXPECT_THAT(boxes.Boxes[0].Text, testing::HasSubstr(c.message));
        EXPECT_EQ(boxes.Boxes[0].Caption, "Error!");
        EXPECT_EQ(catalogue.Types().size(), types);
        EXPECT_EQ(StoredTypeCount(store), stored);
    }
}

TEST(SignatureFile, Base64AndTheMailUrl) {
    // Base64Lines pads the last group with '=' and breaks lines with CRLF.
    const auto b64 = [](std::string s) {
        return Base64Lines(std::vector<std::uint8_t>(s.begin(), s.end()));
    };
    EXPECT_EQ(b64("abc"), "YWJj");
    EXPECT_EQ(b64("ab"), "YWI=");
    EXPECT_EQ(b64("a"), "YQ==");
    EXPECT_EQ(b64(""), "");
    std::string plusses;
    // 19 groups of three bytes make 57 bytes, which encode to 19 × 4 = 76 characters, exactly one
    // full line.
    for (int i = 0; i < 19; ++i) plusses += "\xFB\xEF\xBE";
    EXPECT_EQ(b64(plusses), std::string(76, '+'));  // exactly one full line, no break after it
    // One more byte starts a second line after a CRLF; that single byte pads out to four
    // characters with two '='.
    EXPECT_EQ(b64(plusses + "\xFB"), std::string(76, '+') + "\r\n+w==");
    const FileTypeDescriptor type = MaskedType(1000, 1);
    // The 3032-byte record makes 1011 groups × 4 = 4044 characters. At 76 per line that is 54
    // lines, so 53 CRLF pairs add 106 characters, with no break after the last line.
    const std::string text = Base64Lines(type.Record());
    EXPECT_EQ(text.size(), 4044u + 53 * 2);
    EXPECT_EQ(text.substr(76, 2), "\r\n");
    EXPECT_NE(text.substr(text.size() - 2), "\r\n");

    std::string opened;
    // The callback receives the URL that SendSignature would open; it records the URL and returns
    // true, so SendSignature returns 1.
    ASSERT_EQ(SendSignature(type, [&](const std::string& url) { opened = url; return true; }), 1);
    const std::string prefix = std::string("mailto:") + SignatureMailbox() + "?subject=newsign&body=";
    ASSERT_EQ(opened.substr(0, prefix.size()), prefix);
    std::string body;
    // Decodes the body by hand, turning each %XX into its byte. From the body's start onward the
    // URL may hold no raw CR, LF, '+', '=' or space, so all of these must have been
    // percent-encoded.
    for (std::size_t i = prefix.size(); i < opened.size(); ++i) {
        ASSERT_EQ(opened.find_first_of("\r\n+= ", i), std::string::npos);
        if (opened[i] == '%') {
            body += char(std::stoi(opened.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            body += opened[i];
        }
    }
    // The decoded body is exactly the Base64 text, line breaks included.
    EXPECT_EQ(body, text);

    // 13 variants fit a stored value but not a mail: nothing is opened.
    bool called = false;
    // SendSignature returns 0 without calling the callback when the type is too large to mail.
    EXPECT_EQ(SendSignature(MaskedType(1000, 13), [&](const std::string&) { return called = true; }), 0);
    EXPECT_FALSE(called);
}

TEST(SignatureWizard, TheMaskKeepsOnlyWholeBytesThatEverySampleShares) {
    const auto sample = [](std::string name, std::vector<std::uint8_t> head) { return SampleFile{name, head}; };
    // Three 512-byte samples of 0x0F that share "ABC". a and b also share 'D' where c has 'E', and
    // byte 4 is 0x30 in a and c but 0x31 in b.
    std::vector<std::uint8_t> a(512, 0x0F), b(512, 0x0F), c(512, 0x0F);
    std::memcpy(a.data(), "ABCD", 4);
    std::memcpy(b.data(), "ABCD", 4);
    std::memcpy(c.data(), "ABCE", 4);  // 'D' and 'E' share most bits
    a[4] = 0x30, b[4] = 0x31, c[4] = 0x30;
    MaskedVariant two;
    AnalyseSamples({sample("a.dat", a), sample("b.dat", b)}, two);
    // With a and b, bytes 0 to 3 match and byte 4 does not, giving CompareCount 4. Later shared
    // bytes, such as byte 5, still get a full mask.
    EXPECT_EQ(two.CompareCount, 4u);
    EXPECT_EQ(std::memcmp(two.Data.data(), "ABCD", 4), 0);
    EXPECT_EQ(two.Mask[3], 0xFF);
    EXPECT_EQ(two.Mask[4], 0);  // 0x30 and 0x31 share seven bits: not a whole byte
    // A byte left out of the mask is also zeroed in Data.
    EXPECT_EQ(two.Data[4], 0);
    EXPECT_EQ(two.Mask[5], 0xFF);
    MaskedVariant three;
    AnalyseSamples({sample("a.dat", a), sample("b.dat", b), sample("c.dat", c)}, three);
    // Adding c, whose byte 3 differs, lowers the count to 3 and clears Mask[3].
    EXPECT_EQ(three.CompareCount, 3u);
    EXPECT_EQ(three.Mask[3], 0);
    // A short sample: nothing past its end is part of the signature.
    MaskedVariant shortOne;
    // With a 100-byte sample, bytes 0 to 99 stay masked but byte 100 onward is dropped, even
    // though a alone has those bytes.
    AnalyseSamples({sample("a.dat", a), sample("s.dat", std::vector<std::uint8_t>(a.begin(), a.begin() + 100))},
                   shortOne);
    EXPECT_EQ(shortOne.Mask[99], 0xFF);
    EXPECT_EQ(shortOne.Mask[100], 0);
    EXPECT_EQ(shortOne.Mask[511], 0);
}

// What cannot be read is said in the log and left out instead of counting as zeros; a short
// sample keeps only its own bytes in the signature.
TEST(SignatureWizard, UnreadableSamplesAreSaidAndLeftOut) {
    vmtest::TempDir dir;
    std::vector<std::uint8_t> head(600, 0x11);
    std::memcpy(head.data(), "ABCD", 4);
    vmtest::WriteFile(dir.File("a.abc"), head);
    // empty.abc exists but holds no bytes, and folder.abc is a directory; both count as unreadable
    // along with missing.abc.
    vmtest::WriteFile(dir.File("empty.abc"), {});
    vmtest::WriteFile(dir.File("short.abc"), std::vector<std::uint8_t>(head.begin(), head.begin() + 20));
    std::filesystem::create_directory(dir.File("folder.abc"));
    const std::vector<std::string> paths = {dir.File("a.abc"), dir.File("missing.abc"), dir.File("empty.abc"),
                                            dir.File("folder.abc"), dir.File("short.abc")};
    // done counts every path processed, unreadable ones included, so it ends at 5.
    std::atomic<std::size_t> done{0};
    const SampleAnalysis a = AnalyseSampleFiles(paths, &done);
    EXPECT_EQ(done.load(), paths.size());
    EXPECT_THAT(a.Unreadable, testing::ElementsAre(dir.File("missing.abc"), dir.File("empty.abc"), dir.File("folder.abc")));
    ASSERT_EQ(a.Samples.size(), 2u);
    // The 20-byte sample limits the compared bytes to 20, and Mask[20] is cleared.
    EXPECT_EQ(a.Variant.CompareCount, 20u);
    EXPECT_EQ(a.Variant.Mask[20], 0);
    // The missing file and the directory are logged with the system error text; the empty file
    // gets a fixed phrase.
    EXPECT_THAT(a.LogText, testing::HasSubstr("Sample '" + dir.File("missing.abc") + "' can't be read (No such file or directory)"));
    EXPECT_THAT(a.LogText, testing::HasSubstr("'" + dir.File("empty.abc") + "' can't be read (the file is empty)"));
    EXPECT_THAT(a.LogText, testing::HasSubstr("'" + dir.File("folder.abc") + "' can't be read (Is a directory)"));
    // Only the two readable samples are counted in the Begin and End lines, and log lines are
    // separated by CRLF.
    EXPECT_THAT(a.LogText, testing::HasSubstr("Begin Analyse 2 files.\r\nAnalyse: " + dir.File("a.abc")));
    EXPECT_THAT(a.LogText, testing::EndsWith("End Analyse 2 files."));

    // With stop already true the analysis reports Stopped; done may be null.
    const std::atomic<bool> stop{true};
    EXPECT_TRUE(AnalyseSampleFiles(paths, nullptr, &stop).Stopped);
}

TEST(SignatureWizard, TheTypeIsProposedAndRefusedWhereItCannotWork) {
    FileTypeCatalogue catalogue;
    catalogue.BuildDefaultGroups();
    catalogue.BuildDefaultTypes();
    // The proposed extension is the sample's extension in upper case. A name without one gives
    // "new", even when it sits under a dotted directory.
    EXPECT_EQ(ProposeDetails(catalogue, {SampleFile{"/x/scan.tif", {}}}).Extensions, "TIF");
    EXPECT_EQ(ProposeDetails(catalogue, {SampleFile{"/x.d/README", {}}}).Extensions, "new");
    // With 1000 now taken the proposal moves to 1001, and with no samples the group is the
    // catalogue's first group.
    catalogue.Register(std::make_unique<FileTypeDescriptor>(MaskedType(1000, 1)));
    TypeFields details = ProposeDetails(catalogue, {});
    EXPECT_EQ(details.TypeId, 1001);
    EXPECT_EQ(details.GroupId, catalogue.Groups().front()->GroupId);

    // One variant is reused for every case, with its CompareCount overwritten each time.
    MaskedVariant v;
    v.CompareCount = 4;
    struct Case {
        const char* what;
        std::int32_t id;
        std::size_t compare;
        std::size_t variants;
        const char* refusal;
    };
    // 13 variants are accepted but 14 exceed the 16383 limit, and the compare count must lie in 1
    // to 512.
    const Case cases[] = {
        {"fine", 1001, 4, 13, ""},
        {"an identifier below 1000", 999, 4, 1, "must lie between 1000"},
        {"an identifier in use", 1000, 4, 1, "already used"},
        {"nothing compared", 1001, 0, 1, "must compare from 1 to 512"},
        {"more than the pattern", 1001, 513, 1, "must compare from 1 to 512"},
        {"more variants than a stored value holds", 1001, 4, 14, "more than the 16383"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TypeFields d = details;
        d.TypeId = c.id;
        v.CompareCount = c.compare;
        FileTypeDescriptor type;
        const std::string refusal = BuildNewType(catalogue, d, std::vector<MaskedVariant>(c.variants, v), type);
        // An empty refusal means the type was accepted; on refusal the output type keeps TypeId 0.
        if (*c.refusal == 0) {
            EXPECT_EQ(refusal, "");
            EXPECT_EQ(type.SignatureCount(), int(c.variants));
            EXPECT_EQ(type.Signatures[0].Conditions[0].Length, c.compare);
        } else {
            EXPECT_THAT(refusal, testing::HasSubstr(c.refusal));
            EXPECT_EQ(type.TypeId, 0);
        }
    }
}

TEST(SignatureFile, OpeningASignatureFileStartsTheImportThroughTheDesktop) {
    vmtest::TempDir dir;
    // XDG_DATA_HOME points at the temp directory only around RegisterFileClass. It is restored, or
    // unset if it had been unset, before any assertion can return early.
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
    // The program path contains a space, a '$' and a '%' to test the escaping in the desktop
    // entry.
    const bool registered = RegisterFileClass("/opt/Vell $umark/100%/vellumark");
    if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1); else unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(registered);
    const auto text = [&](const std::string& rel) {
        const std::vector<std::uint8_t> b = vmtest::ReadFile(dir.File(rel));
        return std::string(b.begin(), b.end());
    };
    const std::string entry = text("applications/vellumark-filesig.desktop");
    // In the expected Exec line the path is in double quotes, the '$' is preceded by two
    // backslashes and the '%' is doubled, followed by /addsig and %f.
    EXPECT_THAT(entry, testing::HasSubstr("\nExec=\"/opt/Vell \\\\$umark/100%%/vellumark\" /addsig %f\n"));
    EXPECT_THAT(entry, testing::HasSubstr(std::string("\nMimeType=") + kSignatureFileMimeType + ";\n"));
    const std::string mime = text("mime/packages/vellumark-filesig.xml");
    EXPECT_THAT(mime, testing::HasSubstr("<glob pattern=\"*.filesig\"/>"));
    EXPECT_THAT(mime, testing::HasSubstr(std::string("type=\"") + kSignatureFileMimeType + "\""));
    // The globs2 check runs only where the update-mime-database tool is installed.
    if (vmtest::RunCommand("command -v update-mime-database >/dev/null") == 0) {
        EXPECT_TRUE(std::filesystem::exists(dir.File("mime/globs2")));
    }
}
