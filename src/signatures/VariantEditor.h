#pragma once
// Editing the signature variants of one file type, one variant at a time, as the "Signature"
// page of the format properties and the new-signature wizard show them: a 512-byte pattern and
// a 512-byte mask, the count of leading bytes compared, and the steps to the next or previous
// variant, to a new one and away from one.
//
// Only masked variants (SC_MASKED with its 1,024-byte area) can be edited; their pattern and
// mask are edited in place. Any other variant (all built-in ones) is shown as a picture of the
// bytes it fixes and its notation, and is never rewritten. Window thread only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "signatures/Signature.h"

namespace vm {

inline constexpr std::size_t kPatternBytes = kMaskedAreaSize / 2;

// A variant with one masked condition at offset 0 comparing `count` bytes.
SignatureVariant MakeMaskedVariant(const std::uint8_t* pattern, const std::uint8_t* mask, std::size_t count);
bool IsEditableVariant(const SignatureVariant& variant);
// The variant in the notation of the built-in table ("4[0] FF D8 FF E1 & b[6] "JFIF""); a
// masked condition shows as "m[OFFSET] N bytes".
std::string VariantNotation(const SignatureVariant& variant);

class CVariantEditor {
public:
    // Edits `variants` (which must outlive the editor) and shows variant 0.
    explicit CVariantEditor(std::vector<SignatureVariant>& variants);

    std::size_t Shown() const { return Index; }
    std::size_t Count() const { return Variants.size(); }
    bool Editable() const;
    // The shown variant's pattern and mask, 512 bytes each: the variant's own bytes when it can
    // be edited, else a picture of the bytes it fixes (mask 0xFF there). Valid until the shown
    // variant or the list changes.
    std::uint8_t* Pattern();
    std::uint8_t* Mask();
    std::string Notation() const;

    // "Compare byte count from begin:" of the shown variant; Commit writes it into the variant.
    std::size_t CompareCount = 0;
    void Commit();

    // ">" and "<": commit, then show the next or previous variant. False when there is none.
    bool Next();
    bool Previous();
    // "+": commit, then append a masked variant (pattern 0, mask 0xFF, nothing compared yet) and
    // show it.
    void Add();
    // "-": removes the shown variant and shows the one before it. Variant 0 and variants that
    // cannot be edited stay. False when nothing was removed.
    bool Remove();

    // Commits, then checks every editable variant's compared bytes; the first refused one is
    // shown. → why it is refused, or an empty text.
    std::string Check();

private:
    void Show(std::size_t index);
    SignatureCondition* MaskedCondition();
    const SignatureCondition* MaskedCondition() const;

    std::vector<SignatureVariant>& Variants;
    std::size_t Index = 0;
    std::array<std::uint8_t, kMaskedAreaSize> Picture{};
};

}  // namespace vm
