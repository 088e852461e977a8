#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "ui/draw/canvas.h"

namespace bexo::ui {

// A canvas of the given size cleared to bg (transparent black by default); a failed creation fails the
// test that asked for it.
inline canvas blankCanvas(int w, int h, Color bg = {0, 0, 0, 0}) {
    auto c = newCanvas(nullptr, w, h);
    EXPECT_TRUE(c.has_value());
    c->Clear(bg);
    return std::move(*c);
}

}  // namespace bexo::ui
