/*
 * Shows and edits the signature variants of one type. The editor works on the caller's vector in
 * place: for a masked variant the shown pattern and mask are the condition's own bytes, so edits
 * land directly in it, while CompareCount is held aside and written into the condition's Length by
 * Commit, which every move between variants calls first. Other variants are shown as a picture of
 * their fixed bytes and are not changed here.
 */
#include "signatures/VariantEditor.h"

#include <algorithm>

#include "app/Format.h"
#include "signatures/TypeFields.h"

namespace vm {
namespace {

char LetterOf(std::uint32_t kind) {
    switch (kind) {
        case SC_BYTES: return 'b';
        case SC_BYTE: return '1';
        case SC_WORD: return '2';
        case SC_DWORD: return '4';
        case SC_QWORD: return '8';
        case SC_BYTE_RANGE: return 'r';
        case SC_WORD_RANGE: return 'w';
        case SC_SEARCH_NOCASE: return 's';
        case SC_SEARCH: return 'S';
        default: return '?';
    }
}

// Printable runs quoted, every other byte as two hexadecimal digits.
std::string DataNotation(const std::vector<std::uint8_t>& data, std::size_t length) {
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < length && i < data.size(); ++i) {
        const std::uint8_t b = data[i];
        // The quote character itself is shown in hex, so a quoted run never needs escaping: bytes
        // P K 03 04 print as "PK" 03 04.
        const bool printable = b >= 0x20 && b < 0x7F && b != '"';
        if (printable != quoted) {
            if (quoted) out += '"';
            else out += out.empty() ? "\"" : " \"";
            quoted = printable;
        }
        if (printable) out += char(b);
        else out += (out.empty() ? "" : " ") + Format("%02X", std::uint64_t(b));
    }
    if (quoted) out += '"';
    return out;
}

std::string ConditionNotation(const SignatureCondition& c) {
    if (IsMaskedKind(c.Kind)) return Format("m[%d] %d bytes", std::uint64_t(c.Offset), std::uint64_t(c.Length));
    std::string out(1, LetterOf(c.Kind));
    if (!IsSearchKind(c.Kind)) out += Format("[%d]", std::uint64_t(c.Offset));
    out += " " + DataNotation(c.Data, c.Length);
    if (c.Repeat) out += Format(" (and %d steps further)", std::uint64_t(c.Repeat));
    return out;
}

}  // namespace

SignatureVariant MakeMaskedVariant(const std::uint8_t* pattern, const std::uint8_t* mask, std::size_t count) {
    std::vector<std::uint8_t> area(pattern, pattern + kPatternBytes);
    area.insert(area.end(), mask, mask + kPatternBytes);
    SignatureVariant v;
    // The pattern comes first and the mask after it, the layout Pattern and Mask rely on; the
    // count is cut to the 16-bit Length.
    v.AddCondition(SC_MASKED, area, 0, 0, 0).Length = std::uint16_t(std::min<std::size_t>(count, 0xFFFF));
    return v;
}

bool IsEditableVariant(const SignatureVariant& v) {
    return !v.Conditions.empty() && v.Conditions.front().Kind == SC_MASKED &&
           v.Conditions.front().Data.size() == kMaskedAreaSize;
}

std::string VariantNotation(const SignatureVariant& v) {
    std::string out;
    for (const SignatureCondition& c : v.Conditions) out += (out.empty() ? "" : " & ") + ConditionNotation(c);
    return out;
}

CVariantEditor::CVariantEditor(std::vector<SignatureVariant>& variants) : Variants(variants) { Show(0); }

bool CVariantEditor::Editable() const { return MaskedCondition() != nullptr; }

SignatureCondition* CVariantEditor::MaskedCondition() {
    return Index < Variants.size() && IsEditableVariant(Variants[Index]) ? &Variants[Index].Conditions.front() : nullptr;
}

const SignatureCondition* CVariantEditor::MaskedCondition() const {
    return const_cast<CVariantEditor*>(this)->MaskedCondition();
}

std::uint8_t* CVariantEditor::Pattern() {
    SignatureCondition* c = MaskedCondition();
    // For a variant that is not editable this is the picture Show built, which Commit never
    // stores, so changes to it are lost.
    return c ? c->Data.data() : Picture.data();
}

std::uint8_t* CVariantEditor::Mask() { return Pattern() + kPatternBytes; }

std::string CVariantEditor::Notation() const {
    return Index < Variants.size() ? VariantNotation(Variants[Index]) : std::string();
}

void CVariantEditor::Show(std::size_t index) {
    Index = index;
    Picture.fill(0);
    if (const SignatureCondition* c = MaskedCondition()) {
        CompareCount = c->Length;
        return;
    }
    CompareCount = 0;
    if (Index >= Variants.size()) return;
    for (const SignatureCondition& c : Variants[Index].Conditions)
        c.ForEachFixedByte([&](std::size_t offset, std::uint8_t value) {
            // Fixed bytes beyond the pattern are left out; CompareCount becomes one past the last
            // fixed byte, so bytes at offsets 0, 1 and 8 give 9.
            if (offset >= kPatternBytes) return;
            Picture[offset] = value;
            Picture[kPatternBytes + offset] = 0xFF;
            CompareCount = std::max(CompareCount, offset + 1);
        });
}

void CVariantEditor::Commit() {
    if (SignatureCondition* c = MaskedCondition()) c->Length = std::uint16_t(std::min<std::size_t>(CompareCount, 0xFFFF));
}

bool CVariantEditor::Next() {
    // At either end nothing moves and the count is not committed.
    if (Index + 1 >= Variants.size()) return false;
    Commit();
    Show(Index + 1);
    return true;
}

bool CVariantEditor::Previous() {
    if (Index == 0) return false;
    Commit();
    Show(Index - 1);
    return true;
}

void CVariantEditor::Add() {
    Commit();
    std::array<std::uint8_t, kPatternBytes> pattern{}, mask;
    mask.fill(0xFF);
    // The new variant compares no byte yet, so Check refuses it until a count is set.
    Variants.push_back(MakeMaskedVariant(pattern.data(), mask.data(), 0));
    Show(Variants.size() - 1);
}

bool CVariantEditor::Remove() {
    // The first variant always stays, and so does any that is not masked.
    if (Index == 0 || !Editable()) return false;
    const std::size_t removed = Index;
    Previous();
    Variants.erase(Variants.begin() + std::ptrdiff_t(removed));
    Show(Index);  // the pattern of the shown variant may have moved with the list
    return true;
}

std::string CVariantEditor::Check() {
    Commit();
    for (std::size_t i = 0; i < Variants.size(); ++i) {
        if (!IsEditableVariant(Variants[i])) continue;
        const SignatureCondition& c = Variants[i].Conditions.front();
        if (std::string fault = CompareCountFault(c.Mask(), c.Length); !fault.empty()) {
            Show(i);
            // The first faulty variant is shown so the page displays it; its number is the
            // zero-based index and is given only when there are several variants.
            return Variants.size() > 1 ? Format("Variant %d: %s", std::uint64_t(i), fault) : fault;
        }
    }
    return {};
}

}  // namespace vm
