#include "volume/VirtualRange.h"

#include <limits>

#include "app/Format.h"
#include "volume/Volume.h"

namespace vm {
namespace {

constexpr int kDecimals = 3;
constexpr std::uint64_t kDecimalScale = 1000;  // 10^kDecimals

}  // namespace

std::uint64_t RangeUnitBytes(RangeUnit unit) {
    switch (unit) {
        case RangeUnit::MB: return 1000 * 1000;
        case RangeUnit::KB: return 1000;
        case RangeUnit::GB: break;
    }
    return 1000 * 1000 * 1000;
}

std::uint64_t SectorFloor(std::uint64_t bytes) { return bytes / kSectorSize * kSectorSize; }

std::uint64_t PercentToBytes(int percent, std::uint64_t total) {
    if (percent <= 0) return 0;
    if (percent >= 100) return SectorFloor(total);
    // total / 100 * p + the remainder's share: no overflow for any 64-bit size.
    return SectorFloor(total / 100 * std::uint64_t(percent) + total % 100 * std::uint64_t(percent) / 100);
}

int BytesToPercent(std::uint64_t bytes, std::uint64_t total) {
    if (total == 0 || bytes == 0) return 0;
    if (bytes >= total) return 100;
    const long double share = static_cast<long double>(bytes) * 100 / static_cast<long double>(total);
    return int(share + 0.5L);
}

std::string FormatInUnit(std::uint64_t bytes, RangeUnit unit) {
    const std::uint64_t per = RangeUnitBytes(unit);
    std::uint64_t whole = bytes / per;
    // The fraction in thousandths of the unit, rounded to the nearest.
    std::uint64_t thousandths = ((bytes % per) * kDecimalScale + per / 2) / per;
    if (thousandths == kDecimalScale) {
        ++whole;
        thousandths = 0;
    }
    std::string text = Format("%I64d", whole);
    if (thousandths == 0) return text;
    std::string fraction = Format("%03d", int(thousandths));
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    return text + "." + fraction;
}

bool ParseInUnit(const std::string& text, RangeUnit unit, std::uint64_t& bytes) {
    std::size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
    if (first == std::string::npos) return false;
    const std::string t = text.substr(first, last - first + 1);
    std::uint64_t whole = 0, fraction = 0;
    int fractionDigits = 0;
    bool point = false, digits = false;
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    for (char c : t) {
        if (c == '.' || c == ',') {
            if (point) return false;
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return false;
        digits = true;
        const unsigned d = unsigned(c - '0');
        if (!point) {
            if (whole > (max - d) / 10) return false;
            whole = whole * 10 + d;
        } else if (fractionDigits < kDecimals) {
            fraction = fraction * 10 + d;
            ++fractionDigits;
        }  // further decimals are below what the fields show
    }
    if (!digits) return false;
    for (int i = fractionDigits; i < kDecimals; ++i) fraction *= 10;
    const std::uint64_t per = RangeUnitBytes(unit);
    if (whole > max / per) return false;
    const std::uint64_t part = fraction * per / kDecimalScale;
    if (whole * per > max - part) return false;
    bytes = SectorFloor(whole * per + part);
    return true;
}

std::string DriveSizeLabel(std::uint64_t total) {
    const std::uint64_t tenths = total / 1000 / 1000 / 100;
    return Format("%I64d.%d GB", tenths / 10, int(tenths % 10));
}

VirtualRangeFault CheckVirtualRange(std::uint64_t start, std::uint64_t size, std::uint64_t total) {
    if (start % kSectorSize || size % kSectorSize) return VirtualRangeFault::Unaligned;
    if (size == 0) return VirtualRangeFault::ZeroSize;
    if (start >= total || size > total - start) return VirtualRangeFault::PastEnd;
    return VirtualRangeFault::None;
}

std::string VirtualRangeFaultText(VirtualRangeFault fault, std::uint64_t total) {
    switch (fault) {
        case VirtualRangeFault::None: return {};
        case VirtualRangeFault::Unaligned: return "The start and the size must be whole sectors of 512 bytes.";
        case VirtualRangeFault::ZeroSize: return "The virtual drive needs a size of at least one sector (512 bytes).";
        case VirtualRangeFault::PastEnd:
            return Format("The range runs past the end of the drive, which holds %I64d bytes.", total);
    }
    return {};
}

}  // namespace vm
