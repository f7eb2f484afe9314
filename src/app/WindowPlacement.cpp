/*
 * Converts the 44-byte placement record to and from eleven little-endian 32-bit fields, and fits a
 * rectangle onto the screens there are now. DecodePlacement rejects a record whose first field is
 * not 44 or whose normal rectangle has no area. EncodePlacement always writes 44 first, so its
 * output passes that test. PlaceOnScreens picks the screen with the largest overlap area, computed
 * in 64 bits. It then shrinks the rectangle to that screen and moves it inside.
 */
#include "app/WindowPlacement.h"

#include <algorithm>

namespace vm {
namespace {

// Builds the value byte by byte, lowest byte first, so the result does not depend on the host's
// byte order.
std::uint32_t Get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

std::int64_t Overlap(const WindowRect& a, const WindowRect& b) {
    const std::int64_t w = std::min<std::int64_t>(a.Right, b.Right) - std::max<std::int64_t>(a.Left, b.Left);
    const std::int64_t h = std::min<std::int64_t>(a.Bottom, b.Bottom) - std::max<std::int64_t>(a.Top, b.Top);
    // Returns zero when the rectangles are apart or only share an edge, because Right and Bottom
    // are exclusive.
    return w > 0 && h > 0 ? w * h : 0;
}

// The start of a span of `length` moved into [low, high).
std::int64_t Fit(std::int64_t start, std::int64_t length, std::int64_t low, std::int64_t high) {
    // For example, start 1900, length 400 and span [0, 1920) give clamp(1900, 0, 1520), which is
    // 1520. When the length exceeds the span, max(low, …) keeps the upper bound at or above low,
    // as clamp requires, and the start becomes low.
    return std::clamp(start, low, std::max(low, high - length));
}

}  // namespace

std::optional<WindowPlacement> DecodePlacement(const std::array<std::uint8_t, WindowPlacement::kSize>& bytes) {
    const std::uint8_t* b = bytes.data();
    // The first field is the length. A block that never held a placement is all zeros, so it fails
    // here.
    if (Get32(b) != WindowPlacement::kSize) return std::nullopt;
    WindowPlacement p;
    p.Flags = Get32(b + 4);
    p.ShowCmd = Get32(b + 8);
    p.MinX = std::int32_t(Get32(b + 12));
    p.MinY = std::int32_t(Get32(b + 16));
    p.MaxX = std::int32_t(Get32(b + 20));
    p.MaxY = std::int32_t(Get32(b + 24));
    p.Normal = {std::int32_t(Get32(b + 28)), std::int32_t(Get32(b + 32)), std::int32_t(Get32(b + 36)),
                std::int32_t(Get32(b + 40))};
    // A zero or negative width or height is rejected, so a decoded rectangle always has area.
    if (p.Normal.Width() <= 0 || p.Normal.Height() <= 0) return std::nullopt;
    return p;
}

std::array<std::uint8_t, WindowPlacement::kSize> EncodePlacement(const WindowPlacement& p) {
    std::array<std::uint8_t, WindowPlacement::kSize> bytes{};
    // The order matches the decode offsets 0, 4, …, 40. Eleven fields of 4 bytes fill all 44
    // bytes.
    const std::uint32_t fields[] = {std::uint32_t(WindowPlacement::kSize), p.Flags, p.ShowCmd,
                                    std::uint32_t(p.MinX), std::uint32_t(p.MinY), std::uint32_t(p.MaxX),
                                    std::uint32_t(p.MaxY), std::uint32_t(p.Normal.Left), std::uint32_t(p.Normal.Top),
                                    std::uint32_t(p.Normal.Right), std::uint32_t(p.Normal.Bottom)};
    for (std::size_t i = 0; i < std::size(fields); ++i) Put32(bytes.data() + 4 * i, fields[i]);
    return bytes;
}

WindowRect PlaceOnScreens(const WindowRect& window, const std::vector<WindowRect>& screens) {
    if (screens.empty()) return window;
    const WindowRect* best = &screens.front();
    // The best overlap starts at zero, so a window that touches no screen stays on the first
    // screen.
    std::int64_t bestOverlap = 0;
    for (const WindowRect& s : screens)
        if (const std::int64_t o = Overlap(window, s); o > bestOverlap) {
            bestOverlap = o;
            best = &s;
        }
    const WindowRect& s = *best;
    // The size is clamped to the range from 1 to the screen's size. The inner max keeps that range
    // valid even for a screen with no area.
    const std::int64_t width = std::clamp<std::int64_t>(window.Width(), 1, std::max<std::int64_t>(1, s.Width()));
    const std::int64_t height = std::clamp<std::int64_t>(window.Height(), 1, std::max<std::int64_t>(1, s.Height()));
    const std::int64_t left = Fit(window.Left, width, s.Left, s.Right);
    const std::int64_t top = Fit(window.Top, height, s.Top, s.Bottom);
    // The narrowing to 32 bits is in range, because the width is at most the screen's width and
    // Fit keeps left + width within the screen.
    return {std::int32_t(left), std::int32_t(top), std::int32_t(left + width), std::int32_t(top + height)};
}

}  // namespace vm
