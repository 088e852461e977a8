// The inline rename editor fed arbitrary keys, WM_CHAR units (surrogate halves in any order) and
// clipboard bytes: the caret stays inside the buffer, the buffer holds only real characters within the
// length limit (or the starting name's length), and the name it would save is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/utf.h"
#include "support/fake_flyout_host.h"
#include "ui/flyout/device_detail.h"
#include "ui/flyout/flyout.h"

using namespace bexo;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void checkEditor(const ui::Flyout& f, size_t limit) {
    if (f.renamingID.empty()) return;
    check(f.renameCursor >= 0 && size_t(f.renameCursor) <= f.renameBuf.size());
    check(f.renameAnchor >= 0 && size_t(f.renameAnchor) <= f.renameBuf.size());
    check(f.renameBuf.size() <= limit);
    std::string text;
    for (char32_t c : f.renameBuf) {
        check(c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF));
        utf::Append(text, c);
    }
    check(utf::Valid(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    test::FakeFlyoutHost host;
    ui::Flyout fly(host, nullptr, nullptr, {});
    size_t pos = 0;
    auto next = [&]() -> uint8_t { return pos < size ? data[pos++] : 0; };
    // The starting name: a length byte and that many bytes, which need not be UTF-8.
    size_t n = next();
    battery::DeviceBattery d;
    d.ID = "bt:fuzz";
    d.Name.assign(reinterpret_cast<const char*>(data + pos), std::min(n, size - pos));
    pos += std::min(n, size - pos);
    fly.startInlineRename(d);
    const size_t limit = std::max(ui::kRenameMaxRunes, fly.renameBuf.size());
    checkEditor(fly, limit);
    while (pos < size) {
        switch (next() % 5) {
            case 0: {
                // A key with Shift and Ctrl held or not: the selection, word jumps and their undo steps.
                const uint8_t mods = next();
                host.shift = mods & 1;
                host.ctrl = mods & 2;
                fly.handleRenameKeyDown(next());
                break;
            }
            case 1: {
                uint32_t unit = next();
                unit |= uint32_t(next()) << 8;
                fly.handleRenameChar(unit);
                break;
            }
            case 2: {
                size_t len = next();
                host.clipboard.assign(reinterpret_cast<const char*>(data + pos), std::min(len, size - pos));
                pos += std::min(len, size - pos);
                fly.handleRenameChar(22);
                break;
            }
            case 3: {
                char32_t hi = next(), mid = next(), lo = next();
                fly.insertRenameRunes(std::u32string(1, hi << 16 | mid << 8 | lo));
                break;
            }
            default:
                if (fly.renamingID.empty()) fly.startInlineRename(d);
                break;
        }
        checkEditor(fly, limit);
    }
    return 0;
}
