#pragma once
// The range of a drive that a virtual drive covers, as the "Create Virtual Drive" dialog edits
// it: a start and a size in bytes, whole sectors, inside the drive. Its fields show the bytes in
// decimal gigabytes, megabytes or kilobytes, and its range control in whole per cent of the
// drive. No threads of its own; any thread.
#include <cstdint>
#include <string>

namespace vm {

// The units of the dialog's unit lists, in their order ("Gb", "Mb", "Kb"): decimal units, as
// drive makers count.
enum class RangeUnit { GB = 0, MB = 1, KB = 2 };
std::uint64_t RangeUnitBytes(RangeUnit unit);

// Whole sectors: rounded down to a multiple of 512.
std::uint64_t SectorFloor(std::uint64_t bytes);
// `percent` (0..100) of a drive of `total` bytes, rounded down to a sector.
std::uint64_t PercentToBytes(int percent, std::uint64_t total);
// The nearest whole per cent of the drive that `bytes` make, 0..100.
int BytesToPercent(std::uint64_t bytes, std::uint64_t total);
// The bytes in the unit with up to three decimals, without trailing zeros ("25", "12.5").
std::string FormatInUnit(std::uint64_t bytes, RangeUnit unit);
// A number typed in a field ("25", "12.5", "0,5") in the unit, as whole sectors. False for
// anything else (letters, signs, several points, more than three decimals' worth of digits
// beyond a byte, or a value too large).
bool ParseInUnit(const std::string& text, RangeUnit unit, std::uint64_t& bytes);
// The drive's size under the right end of the range control: tenths of a decimal gigabyte
// ("250.0 GB").
std::string DriveSizeLabel(std::uint64_t total);

enum class VirtualRangeFault { None, Unaligned, ZeroSize, PastEnd };
// A virtual drive needs whole sectors, at least one, inside a drive of `total` bytes.
VirtualRangeFault CheckVirtualRange(std::uint64_t start, std::uint64_t size, std::uint64_t total);
std::string VirtualRangeFaultText(VirtualRangeFault fault, std::uint64_t total);

}  // namespace vm
