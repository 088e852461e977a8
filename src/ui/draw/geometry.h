#pragma once

#include <cstdint>
#include <string>

// The window geometry every custom-drawn window shares: rectangles, monitors, hit areas and the window
// placement flags.
namespace bexo::ui {

// A monitor as the platform names it (HMONITOR on Windows); null is "the primary work area".
using MonitorRef = void*;

struct rectF {
    float X = 0, Y = 0, W = 0, H = 0;
    bool operator==(const rectF&) const = default;
};

// A named clickable region of the last painted frame, in client pixels.
struct hitArea {
    std::string ID;
    rectF R;
    // All four edges count as inside.
    bool contains(float x, float y) const { return x >= R.X && x <= R.X + R.W && y >= R.Y && y <= R.Y + R.H; }
};

struct RectI {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const RectI&) const = default;
};

// SetWindowPos flags the flyout passes through its host (the Win32 values).
inline constexpr uint32_t kPosNoSize = 0x01;
inline constexpr uint32_t kPosNoActivate = 0x10;
inline constexpr uint32_t kPosShowWindow = 0x40;

}  // namespace bexo::ui
