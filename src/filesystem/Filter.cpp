/*
 * Holds the settings that decide which found items the list hides, and keeps them in one
 * fixed-size binary value under the program's filter key. Rejects tests an item against the
 * deleted-only, name pattern, creation date and type settings. Stored keeps the whole last-loaded
 * or default value: StoredForm writes the known fields over a copy of it, so bytes no field reads
 * pass through unchanged. LoadOrCreate resets first, then takes a valid stored value or falls back
 * to the defaults.
 */
#include "filesystem/Filter.h"

#include <algorithm>
#include <ctime>

#include "app/Log.h"
#include "app/RegistryStore.h"
#include "filesystem/TypeLookup.h"
#include "filesystem/Wildcard.h"
#include "platform/FileTime.h"
#include "platform/Utf16.h"

namespace vm {
namespace {

// Places of the fields in the stored form.
enum : std::size_t {
    // Byte offsets in the stored form; the pattern fills the bytes between kMask and kDateFrom as
    // kMaskUnits two-byte units.
    kDeletedOnly = 20,
    kMaskOn = 52,
    kDateOn = 56,
    kTimeOfDay = 60,
    kSizeOn = 64,
    kTypeMode = 80,
    kMask = 120,
    kDateFrom = 632,
    kDateTo = 640,
};

// Little-endian of any width up to 8: bytes 0x34 0x12 read with width 2 give 0x1234.
std::uint64_t ReadLe(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void WriteLe(std::uint8_t* p, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i, v >>= 8) p[i] = std::uint8_t(v);
}

// The default value for bytes no field reads; StoredForm writes only the known fields over it, so
// these values persist.
std::array<std::uint8_t, CFilter::kStoredSize> DefaultReserved() {
    std::array<std::uint8_t, CFilter::kStoredSize> b{};
    WriteLe(&b[8], 1, 4);
    WriteLe(&b[48], 1, 4);
    WriteLe(&b[656], ~std::uint64_t(0), 8);
    WriteLe(&b[672], ~std::uint64_t(0), 8);
    return b;
}

// The pattern as at most 255 UTF-16 units, never ending inside a surrogate pair.
std::u16string StoredMask(const std::string& mask) {
    std::u16string units = Utf8ToUtf16(mask);
    // Truncated to one unit below kMaskUnits so a terminating zero always remains; a high
    // surrogate left at the end is dropped: 300 units give 255, or 254 if the last kept unit began
    // a pair.
    if (units.size() >= CFilter::kMaskUnits) {
        units.resize(CFilter::kMaskUnits - 1);
        if (!units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();
    }
    return units;
}

std::uint64_t ToLocal(std::uint64_t fileTime) {
    const std::time_t t = FileTimeToTimespec(fileTime).tv_sec;
    std::tm local{};
    if (!localtime_r(&t, &local)) return fileTime;
    // The local offset in 100-nanosecond units: UTC+2 adds 72,000,000,000.
    const std::int64_t shift = std::int64_t(local.tm_gmtoff) * 10000000;
    // A negative offset larger than the time clamps to 0 rather than wrapping.
    if (shift < 0 && fileTime < std::uint64_t(-shift)) return 0;
    return fileTime + std::uint64_t(shift);
}

std::string FilterKey() { return std::string(kProgramKey) + "\\Filter"; }

}  // namespace

CFilter::CFilter() { Reset(); }

void CFilter::Reset() {
    DeletedOnly = MaskOn = DateOn = TimeOfDay = SizeOn = 0;
    TypeMode = FILTER_ALL_TYPES;
    Mask = "*";
    MaskIsList = false;
    MaskCase = WildcardCase::Exact;
    DateFrom = 0;
    DateTo = kNoUpperBound;
    Stored = DefaultReserved();
}

bool CFilter::Rejects(const FoundItem& item) const {
    // Synthetic items have negative ids.
    if (item.SignedId() < 0) return false;  // synthetic folders are always shown
    if (DeletedOnly && !item.Is(FI_DELETED) && !item.Is(FI_HAS_DELETED)) return true;
    const bool folder = item.Is(FI_FOLDER) || item.Is(FI_DRIVE);
    const char* name = item.NameOrEmpty();
    // The pattern applies only to named files; folders, drives and empty names pass.
    if (MaskOn && !folder && *name &&
        !(MaskIsList ? WildcardMatchList(Mask, name, MaskCase) : WildcardMatch(Mask, name, MaskCase)))
        return true;
    if (DateOn && RejectsByDate(item)) return true;
    // Folders and drives are never hidden by type.
    return !folder && RejectsByType(item);
}

bool CFilter::RejectsByDate(const FoundItem& item) const {
    // Items without a creation time are never hidden by date.
    if (item.CreateTime == 0) return false;  // no time known
    // Unsigned: the open upper bound is all ones.
    const std::uint64_t t = TimeOfDay ? ToLocal(item.CreateTime) : item.CreateTime;
    return t > DateTo || t < DateFrom;
}

bool CFilter::RejectsByType(const FoundItem& item) const {
    if (TypeMode != FILTER_KNOWN_TYPES && TypeMode != FILTER_CUSTOM_TYPES) return false;
    FoundItem probe = item;  // the lookup may write the type it found into the record
    const TypeInfo* type = pTypes ? pTypes->TypeOfItem(probe) : nullptr;
    // Known-types mode hides what the lookup cannot type, which is everything when no lookup is
    // set; custom mode hides only typed items whose type is unchecked.
    if (TypeMode == FILTER_KNOWN_TYPES) return type == nullptr;
    return type && !type->FilterChecked;
}

std::vector<std::uint8_t> CFilter::StoredForm() const {
    std::vector<std::uint8_t> b(Stored.begin(), Stored.end());
    WriteLe(&b[kDeletedOnly], std::uint32_t(DeletedOnly), 4);
    WriteLe(&b[kMaskOn], std::uint32_t(MaskOn), 4);
    WriteLe(&b[kDateOn], std::uint32_t(DateOn), 4);
    WriteLe(&b[kTimeOfDay], std::uint32_t(TimeOfDay), 4);
    WriteLe(&b[kSizeOn], std::uint32_t(SizeOn), 4);
    WriteLe(&b[kTypeMode], std::uint32_t(TypeMode), 4);
    const std::u16string mask = StoredMask(Mask);
    // Unused units are written as zeros, which also ends the pattern.
    for (std::size_t i = 0; i < kMaskUnits; ++i) WriteLe(&b[kMask + 2 * i], i < mask.size() ? mask[i] : 0, 2);
    WriteLe(&b[kDateFrom], DateFrom, 8);
    WriteLe(&b[kDateTo], DateTo, 8);
    return b;
}

bool CFilter::FromStoredForm(std::span<const std::uint8_t> b, std::string& why) {
    if (b.size() != kStoredSize) {
        why = Format("it has %I64d bytes, not %I64d", std::uint64_t(b.size()), std::uint64_t(kStoredSize));
        return false;
    }
    bool terminated = false;
    // The pattern must end with a zero unit within its span, or reading it could run into the date
    // fields.
    for (std::size_t i = 0; i < kMaskUnits && !terminated; ++i) terminated = ReadLe(&b[kMask + 2 * i], 2) == 0;
    if (!terminated) {
        why = "its pattern has no end";
        return false;
    }
    const auto typeMode = std::int32_t(ReadLe(&b[kTypeMode], 4));
    // Both checks run before any member changes, so a rejected value leaves the filter as it was.
    if (typeMode < FILTER_ALL_TYPES || typeMode > FILTER_CUSTOM_TYPES) {
        why = Format("its type choice %d is unknown", typeMode);
        return false;
    }
    std::copy(b.begin(), b.end(), Stored.begin());
    DeletedOnly = std::int32_t(ReadLe(&b[kDeletedOnly], 4));
    MaskOn = std::int32_t(ReadLe(&b[kMaskOn], 4));
    DateOn = std::int32_t(ReadLe(&b[kDateOn], 4));
    TimeOfDay = std::int32_t(ReadLe(&b[kTimeOfDay], 4));
    SizeOn = std::int32_t(ReadLe(&b[kSizeOn], 4));
    TypeMode = typeMode;
    Mask = Utf16LeToUtf8(&b[kMask], kMaskUnits);
    DateFrom = ReadLe(&b[kDateFrom], 8);
    DateTo = ReadLe(&b[kDateTo], 8);
    return true;
}

int CFilter::Save(CRegistryStore& store) const {
    // The value is written under the key's default (empty) name; 1 on success.
    return store.SetValue(FilterKey(), "", REG_BINARY, StoredForm()) ? 1 : 0;
}

int CFilter::LoadOrCreate(CRegistryStore& store) {
    Reset();
    const std::string key = FilterKey();
    const auto value = store.KeyExists(key) ? store.GetValue(key, "") : std::nullopt;
    // A missing value is replaced by the defaults, written back; the result is 0 since nothing was
    // loaded.
    if (!value) {
        if (!Save(store)) Log().Error("CFilter::LoadOrCreate: can't store the filter under %s", key);
        return 0;
    }
    std::string why = "it is not binary";
    // 1 only when a binary value of the right form was loaded; a damaged value gets the defaults
    // in memory but is not overwritten.
    if (value->Type == REG_BINARY && FromStoredForm(value->Data, why)) return 1;
    Reset();
    Log().Error("CFilter::LoadOrCreate: the stored filter is damaged (%s); the defaults are used", why);
    return 0;
}

int CFilter::LoadOrCreate() { return LoadOrCreate(CRegistryStore::Default()); }

}  // namespace vm
