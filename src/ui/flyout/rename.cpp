#include "base/unicode.h"
#include "base/utf.h"
#include "battery/manager.h"
#include "config/store.h"
#include "ui/flyout/detail_ids.h"
#include "ui/flyout/device_detail.h"
#include "ui/flyout/flyout.h"

namespace bexo::ui {

namespace {

std::u32string toRunes(std::string_view s) {
    std::u32string out;
    for (size_t pos = 0; pos < s.size();)
        out.push_back(utf::Decode(s, pos));
    return out;
}

std::string fromRunes(std::u32string_view runes) {
    std::string out;
    for (char32_t r : runes)
        utf::Append(out, r);
    return out;
}

bool isHighSurrogate(uint32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(uint32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Printable for the editor: no control codes, no DEL, and only real characters. A surrogate half on its
// own, or a value past U+10FFFF, has no UTF-8 form: kept, it would write broken bytes into config.json.
bool insertable(char32_t c) {
    return c > 31 && c != 127 && !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF;
}

}  // namespace

void Flyout::startInlineRename(const battery::DeviceBattery& d) {
    renamingID = d.ID;
    renameBuf = toRunes(d.Name);
    renameCursor = int(renameBuf.size());
    renameBlink = true;
    renameHighSurrogate = 0;
    // The keyboard focus is in the editor while it is open, and comes back to where it was.
    if (access.FocusKey != detailids::kRenameField) renameReturnFocus = access.FocusKey;
    access.FocusKey = detailids::kRenameField;
    host_.SetTimer(kTimerCaretBlink, 530);
    host_.Invalidate();
}

void Flyout::cancelInlineRename() {
    if (renamingID.empty()) return;
    if (access.FocusKey == detailids::kRenameField) pendingFocus = renameReturnFocus;
    renamingID.clear();
    renameBuf.clear();
    renameCursor = 0;
    renameHighSurrogate = 0;
    host_.KillTimer(kTimerCaretBlink);
    host_.Invalidate();
}

void Flyout::commitInlineRename() {
    if (renamingID.empty()) return;
    std::string name(unicode::TrimSpace(fromRunes(renameBuf)));
    std::string id = renamingID;
    if (access.FocusKey == detailids::kRenameField) pendingFocus = renameReturnFocus;
    renamingID.clear();
    renameBuf.clear();
    renameCursor = 0;
    renameHighSurrogate = 0;
    host_.KillTimer(kTimerCaretBlink);
    // An empty name removes the custom name; a failed save keeps it in memory for the next one.
    if (cfg) (void)cfg->SetCustomName(id, name);
    if (mgr) mgr->TriggerRefresh();
    host_.Invalidate();
}

bool Flyout::handleRenameKeyDown(uint32_t vk) {
    if (renamingID.empty()) return false;
    renameBlink = true;
    int len = int(renameBuf.size());
    renameCursor = std::clamp(renameCursor, 0, len);
    switch (vk) {
        case 8:  // Backspace
            if (renameCursor > 0) {
                renameBuf.erase(size_t(renameCursor - 1), 1);
                renameCursor--;
                host_.Invalidate();
            }
            break;
        case 13:
            commitInlineRename();
            break;
        case 27:
            cancelInlineRename();
            break;
        case 35:  // End
            renameCursor = len;
            host_.Invalidate();
            break;
        case 36:  // Home
            renameCursor = 0;
            host_.Invalidate();
            break;
        case 37:  // Left
            if (renameCursor > 0) {
                renameCursor--;
                host_.Invalidate();
            }
            break;
        case 39:  // Right
            if (renameCursor < len) {
                renameCursor++;
                host_.Invalidate();
            }
            break;
        case 46:  // Delete
            if (renameCursor < len) {
                renameBuf.erase(size_t(renameCursor), 1);
                host_.Invalidate();
            }
            break;
        default:
            break;
    }
    return true;
}

bool Flyout::handleRenameChar(uint32_t ch) {
    if (renamingID.empty()) return false;
    // WM_CHAR hands over UTF-16 units: a character beyond the basic plane (most emoji) arrives as a high
    // half and then a low half, which only together make the code point.
    if (isHighSurrogate(ch)) {
        renameHighSurrogate = char16_t(ch);
        return true;
    }
    char16_t high = renameHighSurrogate;
    renameHighSurrogate = 0;
    if (isLowSurrogate(ch)) {
        if (high) insertRenameRunes(std::u32string(1, char32_t(0x10000 + ((high - 0xD800) << 10) + (ch - 0xDC00))));
        return true;
    }
    switch (ch) {
        case 1:  // Ctrl+A
            renameCursor = int(renameBuf.size());
            host_.Invalidate();
            break;
        case 22: {  // Ctrl+V
            std::string clip = readClipboardText();
            if (!clip.empty()) insertRenameRunes(toRunes(clip));
            break;
        }
        case 127:  // Ctrl+Backspace
            renameBuf.clear();
            renameCursor = 0;
            host_.Invalidate();
            break;
        default:
            // 8, 13 and 27 arrive as keys too and are handled there; other control codes insert nothing.
            if (ch > 31) insertRenameRunes(std::u32string(1, char32_t(ch)));
            break;
    }
    return true;
}

void Flyout::insertRenameRunes(std::u32string_view codes) {
    std::u32string kept;
    for (char32_t c : codes)
        if (insertable(c)) kept.push_back(c);
    if (kept.empty()) return;
    int room = int(kRenameMaxRunes) - int(renameBuf.size());
    if (room <= 0) return;
    size_t n = std::min(size_t(room), kept.size());
    renameCursor = std::clamp(renameCursor, 0, int(renameBuf.size()));
    renameBuf.insert(size_t(renameCursor), kept, 0, n);
    renameCursor += int(n);
    renameBlink = true;
    host_.Invalidate();
}

std::string Flyout::readClipboardText() {
    return host_.ReadClipboardText();
}

}  // namespace bexo::ui
