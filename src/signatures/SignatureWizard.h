#pragma once
// Teaching the catalogue a new file type from sample files: the bits all samples share in their
// first 512 bytes become a masked signature, which the user may edit and extend with further
// variants before the type is built with its identifier, group, texts and extensions. Nothing
// here needs a window; the wizard's pages drive these steps.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "signatures/FileTypeDescriptor.h"
#include "signatures/TypeFields.h"

namespace vm {

class FileTypeCatalogue;

inline constexpr std::size_t kSampleBytes = 512;

struct SampleFile {
    std::string Name;
    std::vector<std::uint8_t> Head;  // the first bytes of the file, at most kSampleBytes
};

// One variant of the new type: a masked condition at offset 0 comparing the first
// CompareCount bytes where the mask is not 0.
struct MaskedVariant {
    std::array<std::uint8_t, kSampleBytes> Data{};
    std::array<std::uint8_t, kSampleBytes> Mask;
    std::size_t CompareCount = 0;
    MaskedVariant() { Mask.fill(0xFF); }
};

// Reads the head of one file: false, with the reason in `why` (and a log line), when it cannot
// be opened or read or holds no byte.
bool ReadSample(const std::string& path, SampleFile& sample, std::string& why);
// Reads the head of every file in order. A file that cannot be read is logged, named in
// `unreadable` and left out: it would otherwise count as a sample of zeros.
std::vector<SampleFile> ReadSamples(const std::vector<std::string>& paths, std::vector<std::string>& unreadable);

// Keeps in the variant's mask only the bits every sample shares, with their value in the data.
// A byte that is not common in all its bits is cleared (the comparison takes whole bytes), and
// so is every position past the shortest sample's end. CompareCount becomes the length of the
// common prefix. → the analysis log ("Begin Analyse %d files." ...).
std::string AnalyseSamples(const std::vector<SampleFile>& samples, MaskedVariant& variant);

// The wizard's whole analysis of the files given: each file is read (`done`, when given, counts
// the files read, for a progress bar; `stop` ends the reading early), the files that cannot be
// read or hold no byte are left out with a log line saying so, and the rest are analysed.
struct SampleAnalysis {
    std::vector<SampleFile> Samples;      // the readable files, in the order given
    std::vector<std::string> Unreadable;  // the files left out
    MaskedVariant Variant;
    std::string LogText;                  // lines ended by CR LF, as the page shows them
    bool Stopped = false;
};
SampleAnalysis AnalyseSampleFiles(const std::vector<std::string>& paths, std::atomic<std::size_t>* done = nullptr,
                                  const std::atomic<bool>* stop = nullptr);

// The number of leading bytes whose mask is 0xFF.
std::size_t CommonPrefixLength(const MaskedVariant& variant);

// The proposals for what the wizard asks besides the signature: the smallest free identifier
// from 1000 on, the first group, and the first sample's extension upper-cased.
TypeFields ProposeDetails(const FileTypeCatalogue& catalogue, const std::vector<SampleFile>& samples);

// Builds the type. → an empty text, or why it is refused: a field CheckTypeFields refuses, a
// variant whose compared bytes CompareCountFault refuses, or a record too large for a stored
// value or a signature file.
std::string BuildNewType(const FileTypeCatalogue& catalogue, const TypeFields& details,
                         const std::vector<MaskedVariant>& variants, FileTypeDescriptor& type);
// The same for variants already made (the wizard edits them in place).
std::string BuildNewType(const FileTypeCatalogue& catalogue, const TypeFields& details,
                         const std::vector<SignatureVariant>& variants, FileTypeDescriptor& type);

}  // namespace vm
