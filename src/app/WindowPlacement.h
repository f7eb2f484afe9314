#pragma once
// Where a top-level window was: the 44-byte placement record that the settings keep for wizard
// mode (length, flags, show state, minimised and maximised positions, the normal rectangle; all
// little-endian 32-bit), and the rule that brings a stored rectangle onto the screens there are
// now, so that a window never opens where nobody can see it.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vm {

struct WindowRect {
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;  // Right and Bottom exclusive
    std::int64_t Width() const { return std::int64_t(Right) - Left; }
    std::int64_t Height() const { return std::int64_t(Bottom) - Top; }
    bool operator==(const WindowRect&) const = default;
};

struct WindowPlacement {
    static constexpr std::size_t kSize = 44;
    std::uint32_t Flags = 0;
    std::uint32_t ShowCmd = 1;  // 1 normal, 3 maximised
    std::int32_t MinX = -1, MinY = -1, MaxX = -1, MaxY = -1;
    WindowRect Normal;
};

// The stored record; nothing when its length field is not 44 or its rectangle is empty or
// inside out (a block that never held a placement is all zeros).
std::optional<WindowPlacement> DecodePlacement(const std::array<std::uint8_t, WindowPlacement::kSize>& bytes);
std::array<std::uint8_t, WindowPlacement::kSize> EncodePlacement(const WindowPlacement& placement);

// The rectangle moved (and shrunk where it is larger) so that it lies wholly on one screen: the
// screen it overlaps most, else the first one. `screens` are the screens' available areas; with
// none the rectangle is returned as it is.
WindowRect PlaceOnScreens(const WindowRect& window, const std::vector<WindowRect>& screens);

}  // namespace vm
