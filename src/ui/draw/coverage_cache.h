#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "ui/draw/canvas.h"

namespace bexo::ui {

// The coverage of one mark over its pixel box, as drawn at one place and size: the logo, the bolt and
// the brand marks are drawn at the same few places and sizes on every frame, and working their coverage
// out was most of what they cost.
struct CoverageMask {
    int X0 = 0, Y0 = 0, W = 0, H = 0;  // the box in canvas pixels, not clipped to any canvas
    std::vector<float> Cov;            // W * H, top row first; 0 leaves the pixel untouched
};

// Masks made on demand, kept for the process, the least recently used dropped past capacity. A key holds
// everything the coverage depends on, so a mask from here gives exactly the pixels the computation gives.
// Masks are shared read-only, so a caller blends without holding the lock.
template <class Key>
class CoverageCache {
public:
    explicit CoverageCache(size_t capacity) : cap_(capacity) {}

    template <class Make>
    std::shared_ptr<const CoverageMask> Get(const Key& k, Make make) {
        std::lock_guard lock(mu_);
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].first == k) {
                // Most recently used last.
                std::rotate(entries_.begin() + std::ptrdiff_t(i), entries_.begin() + std::ptrdiff_t(i) + 1,
                            entries_.end());
                return entries_.back().second;
            }
        }
        if (entries_.size() >= cap_) entries_.erase(entries_.begin());
        entries_.emplace_back(k, std::make_shared<const CoverageMask>(make()));
        return entries_.back().second;
    }

private:
    std::mutex mu_;
    std::vector<std::pair<Key, std::shared_ptr<const CoverageMask>>> entries_;
    size_t cap_;
};

// Blends the colour shade(j, i) over every pixel of the mask that lies on the canvas.
template <class Shade>
void blendCoverage(canvas& c, const CoverageMask& m, Shade shade) {
    const int j0 = std::max(m.X0, 0), j1 = std::min(m.X0 + m.W, c.w);
    const int i0 = std::max(m.Y0, 0), i1 = std::min(m.Y0 + m.H, c.h);
    for (int i = i0; i < i1; i++) {
        const float* cov = &m.Cov[size_t(i - m.Y0) * size_t(m.W) + size_t(j0 - m.X0)];
        uint8_t* row = &c.pixels[(size_t(i) * size_t(c.w) + size_t(j0)) * 4];
        for (int j = j0; j < j1; j++, cov++, row += 4)
            if (*cov > 0) blendAt(row, shade(j, i), *cov);
    }
}

}  // namespace bexo::ui
