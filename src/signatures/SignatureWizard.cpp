/*
 * Turns sample files into a new file type: the heads of the files are read, the bits they all
 * share become a masked variant, and BuildNewType checks the details and variants before handing
 * over a finished descriptor. AnalyseSampleFiles chains the reading and AnalyseSamples, while
 * ProposeDetails fills the identifier, group and extension shown first. Both BuildNewType
 * overloads end in the one taking made variants, so every path runs the same checks.
 */
#include "signatures/SignatureWizard.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "app/Format.h"
#include "app/Log.h"
#include "signatures/FileTypeCatalogue.h"
#include "signatures/VariantEditor.h"

namespace vm {
namespace {

// Up to kSampleBytes from the start of the file; false when it cannot be opened or read.
bool ReadHead(const std::string& path, std::vector<std::uint8_t>& head, int& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return false;
    }
    // The buffer is sized to a whole sample and cut back to the bytes got at the end; a read that
    // fails midway keeps the bytes before it, though the result is false.
    head.assign(kSampleBytes, 0);
    std::size_t got = 0;
    bool ok = true;
    while (got < head.size()) {
        const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
        // A read interrupted by a signal is retried; a short read just continues, and 0 (end of
        // file) ends the loop, so a 100-byte file yields a 100-byte head.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            ok = false;
        }
        if (n <= 0) break;
        got += std::size_t(n);
    }
    ::close(fd);
    head.resize(got);
    return ok;
}

std::string ExtensionOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // No extension for a name without a dot, with only a leading dot (".bashrc") or with a
    // trailing dot; "dir/a.tar.gz" gives "GZ", the part after the last dot.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

bool ReadSample(const std::string& path, SampleFile& sample, std::string& why) {
    sample = SampleFile{path, {}};
    int error = 0;
    if (ReadHead(path, sample.Head, error) && !sample.Head.empty()) return true;
    // error stays 0 when the file opened and read without fault, so the only reason left is that
    // it held no byte.
    why = error ? std::strerror(error) : "the file is empty";
    Log().Error("Sample file '%s' can't be read (%s); it is left out of the analysis", path, why);
    return false;
}

std::vector<SampleFile> ReadSamples(const std::vector<std::string>& paths, std::vector<std::string>& unreadable) {
    std::vector<SampleFile> samples;
    for (const std::string& path : paths) {
        SampleFile sample;
        std::string why;
        if (ReadSample(path, sample, why))
            samples.push_back(std::move(sample));
        else
            unreadable.push_back(path);
    }
    return samples;
}

std::string AnalyseSamples(const std::vector<SampleFile>& samples, MaskedVariant& v) {
    std::string log = Format("Begin Analyse %d files.", std::int64_t(samples.size()));
    // shortest starts at the full sample length and falls to the shortest head; with no samples it
    // is 0, which clears every mask byte below and keeps the front sample from being touched.
    std::size_t shortest = samples.empty() ? 0 : kSampleBytes;
    for (const SampleFile& a : samples) {
        log += Format("\r\nAnalyse: %s", a.Name);
        shortest = std::min(shortest, a.Head.size());
        // Every sample against the first: a bit is common to all exactly when it is common to
        // each with the first one.
        const SampleFile& b = samples.front();
        const std::size_t n = std::min(a.Head.size(), b.Head.size());
        // ~(a ^ b) has a 1 wherever the two bytes agree: 0x4D against 0x4F gives 0xFD, dropping
        // bit 1 from the mask. The first sample against itself leaves the mask unchanged.
        for (std::size_t p = 0; p < n; ++p) v.Mask[p] &= std::uint8_t(~(a.Head[p] ^ b.Head[p]));
    }
    for (std::size_t p = 0; p < kSampleBytes; ++p) {
        // The search compares whole bytes wherever the mask is not 0, so a byte the samples
        // share only partly cannot be kept; nor can a byte that some sample does not have.
        if (v.Mask[p] != 0xFF || p >= shortest) v.Mask[p] = 0;
        v.Data[p] = p < shortest ? std::uint8_t(samples.front().Head[p] & v.Mask[p]) : 0;
    }
    // A mask of FF FF 00 FF gives a CompareCount of 2: the fourth byte stays in the mask but lies
    // past the compared prefix.
    v.CompareCount = CommonPrefixLength(v);
    log += Format("\r\nEnd Analyse %d files.", std::int64_t(samples.size()));
    return log;
}

SampleAnalysis AnalyseSampleFiles(const std::vector<std::string>& paths, std::atomic<std::size_t>* done,
                                  const std::atomic<bool>* stop) {
    SampleAnalysis result;
    for (const std::string& path : paths) {
        // Checked before each file, so a stop returns before any analysis: the variant keeps its
        // default all-0xFF mask with CompareCount 0, and the log holds only read failures.
        if (stop && *stop) {
            result.Stopped = true;
            return result;
        }
        SampleFile sample;
        std::string why;
        if (ReadSample(path, sample, why)) {
            result.Samples.push_back(std::move(sample));
        } else {
            result.Unreadable.push_back(path);
            result.LogText += Format("Sample '%s' can't be read (%s); it is left out.\r\n", path, why);
        }
        // Counted for unreadable files too, so the count reaches the number of paths given.
        if (done) ++*done;
    }
    result.LogText += AnalyseSamples(result.Samples, result.Variant);
    return result;
}

std::size_t CommonPrefixLength(const MaskedVariant& v) {
    std::size_t n = 0;
    while (n < kSampleBytes && v.Mask[n] == 0xFF) ++n;
    return n;
}

TypeFields ProposeDetails(const FileTypeCatalogue& catalogue, const std::vector<SampleFile>& samples) {
    TypeFields d;
    // The lowest identifier from 1000 up that no descriptor holds; with no groups GroupId stays 0,
    // and with no extension the default text is kept.
    d.TypeId = kFirstUserTypeId;
    while (catalogue.FindDescriptor(d.TypeId)) ++d.TypeId;
    if (!catalogue.Groups().empty()) d.GroupId = catalogue.Groups().front()->GroupId;
    if (!samples.empty())
        if (const std::string ext = ExtensionOf(samples.front().Name); !ext.empty()) d.Extensions = ext;
    return d;
}

std::string BuildNewType(const FileTypeCatalogue& catalogue, const TypeFields& details,
                         const std::vector<MaskedVariant>& variants, FileTypeDescriptor& type) {
    std::vector<SignatureVariant> made;
    for (const MaskedVariant& v : variants) made.push_back(MakeMaskedVariant(v.Data.data(), v.Mask.data(), v.CompareCount));
    return BuildNewType(catalogue, details, made, type);
}

std::string BuildNewType(const FileTypeCatalogue& catalogue, const TypeFields& details,
                         const std::vector<SignatureVariant>& variants, FileTypeDescriptor& type) {
    if (FieldRefusal refusal = CheckTypeFields(catalogue, details, nullptr)) return refusal.Text;
    if (variants.empty()) return "The type has no signature";
    for (std::size_t i = 0; i < variants.size(); ++i) {
        const SignatureVariant& v = variants[i];
        if (!IsEditableVariant(v))
            return Format("Variant %d is not a masked signature", std::int64_t(i));
        const SignatureCondition& c = v.Conditions.front();
        if (std::string fault = CompareCountFault(c.Mask(), c.Length); !fault.empty())
            return Format("Variant %d: %s", std::int64_t(i), fault);
    }
    FileTypeDescriptor built;
    StoreTypeFields(details, built, nullptr);
    built.Signatures = variants;
    if (const std::size_t size = built.Serialize({}); size > kMaxStoredRecord)
        return Format("The type's record would take %d bytes, more than the %d a stored type may hold; "
                      "remove variants",
                      std::int64_t(size), std::int64_t(kMaxStoredRecord));
    // type is written only after every check passed, so a refusal leaves the caller's descriptor
    // untouched.
    type = std::move(built);
    return {};
}

}  // namespace vm
