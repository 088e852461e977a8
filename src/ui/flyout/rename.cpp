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
    renameCursor = renameAnchor = int(renameBuf.size());
    renameBlink = true;
    renameHighSurrogate = 0;
    renameScrollX = 0;
    renameAtLimit = false;
    renameUndo.clear();
    renameTyping = false;
    // The keyboard focus is in the editor while it is open, and comes back to where it was.
    if (access.FocusKey != detailids::kRenameField) renameReturnFocus = access.FocusKey;
    access.FocusKey = detailids::kRenameField;
    host_.SetTimer(kTimerCaretBlink, 530);
    host_.Invalidate();
}

static void clearRename(Flyout& f) {
    f.renamingID.clear();
    f.renameBuf.clear();
    f.renameCursor = f.renameAnchor = 0;
    f.renameHighSurrogate = 0;
    f.renameScrollX = 0;
    f.renameAtLimit = false;
    f.renameUndo.clear();
    f.renameTyping = false;
}

void Flyout::cancelInlineRename() {
    if (renamingID.empty()) return;
    if (access.FocusKey == detailids::kRenameField) pendingFocus = renameReturnFocus;
    clearRename(*this);
    host_.KillTimer(kTimerCaretBlink);
    host_.Invalidate();
}

void Flyout::commitInlineRename() {
    if (renamingID.empty()) return;
    std::string name(unicode::TrimSpace(fromRunes(renameBuf)));
    std::string id = renamingID;
    if (access.FocusKey == detailids::kRenameField) pendingFocus = renameReturnFocus;
    clearRename(*this);
    host_.KillTimer(kTimerCaretBlink);
    // An empty name removes the custom name; a failed save keeps it in memory for the next one.
    if (cfg) (void)cfg->SetCustomName(id, name);
    if (mgr) mgr->TriggerRefresh();
    host_.Invalidate();
}

std::pair<int, int> Flyout::renameSelection() const {
    return {std::min(renameCursor, renameAnchor), std::max(renameCursor, renameAnchor)};
}

void Flyout::renameRemember(bool typing) {
    // A run of typed characters is one step back; every other edit is a step of its own.
    if (typing && renameTyping) return;
    renameTyping = typing;
    renameUndo.push_back({renameBuf, renameCursor, renameAnchor});
    if (renameUndo.size() > 64) renameUndo.erase(renameUndo.begin());
}

void Flyout::renameDeleteSelection() {
    auto [a, b] = renameSelection();
    renameBuf.erase(size_t(a), size_t(b - a));
    renameCursor = renameAnchor = a;
}

namespace {

bool isWordChar(char32_t c) {
    return c != U' ' && c != U'\t';
}

// Where Ctrl+Left and Ctrl+Backspace stop: the start of the word before pos (spaces before it skipped).
int wordStartBefore(const std::u32string& s, int pos) {
    while (pos > 0 && !isWordChar(s[size_t(pos - 1)]))
        pos--;
    while (pos > 0 && isWordChar(s[size_t(pos - 1)]))
        pos--;
    return pos;
}

// Where Ctrl+Right stops: past the word at pos and the spaces after it.
int wordEndAfter(const std::u32string& s, int pos) {
    const int n = int(s.size());
    while (pos < n && isWordChar(s[size_t(pos)]))
        pos++;
    while (pos < n && !isWordChar(s[size_t(pos)]))
        pos++;
    return pos;
}

}  // namespace

bool Flyout::handleRenameKeyDown(uint32_t vk) {
    if (renamingID.empty()) return false;
    renameBlink = true;
    const int len = int(renameBuf.size());
    renameCursor = std::clamp(renameCursor, 0, len);
    renameAnchor = std::clamp(renameAnchor, 0, len);
    const bool shift = host_.ShiftDown(), ctrl = host_.CtrlDown();
    const bool selected = renameCursor != renameAnchor;
    // A caret move; with Shift it stretches the selection, without it the selection goes.
    auto moveTo = [&](int pos) {
        renameCursor = std::clamp(pos, 0, len);
        if (!shift) renameAnchor = renameCursor;
        renameTyping = false;
        host_.Invalidate();
    };
    switch (vk) {
        case 8:  // Backspace
            if (selected) {
                renameRemember(false);
                renameDeleteSelection();
            } else if (renameCursor > 0) {
                renameRemember(false);
                renameBuf.erase(size_t(renameCursor - 1), 1);
                renameCursor = renameAnchor = renameCursor - 1;
            }
            renameAtLimit = false;
            host_.Invalidate();
            break;
        case 13:
            commitInlineRename();
            break;
        case 27:
            cancelInlineRename();
            break;
        case 35:  // End
            moveTo(len);
            break;
        case 36:  // Home
            moveTo(0);
            break;
        case 37:  // Left: one character, a word with Ctrl; without Shift a selection collapses to its start
            if (!shift && !ctrl && selected)
                moveTo(renameSelection().first);
            else
                moveTo(ctrl ? wordStartBefore(renameBuf, renameCursor) : renameCursor - 1);
            break;
        case 39:  // Right
            if (!shift && !ctrl && selected)
                moveTo(renameSelection().second);
            else
                moveTo(ctrl ? wordEndAfter(renameBuf, renameCursor) : renameCursor + 1);
            break;
        case 46:  // Delete
            if (selected) {
                renameRemember(false);
                renameDeleteSelection();
            } else if (renameCursor < len) {
                renameRemember(false);
                renameBuf.erase(size_t(renameCursor), 1);
            }
            renameAtLimit = false;
            host_.Invalidate();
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
        if (high) {
            renameRemember(true);
            insertRenameRunes(std::u32string(1, char32_t(0x10000 + ((high - 0xD800) << 10) + (ch - 0xDC00))));
        }
        return true;
    }
    auto selectedText = [&] {
        auto [a, b] = renameSelection();
        return fromRunes(std::u32string_view(renameBuf).substr(size_t(a), size_t(b - a)));
    };
    switch (ch) {
        case 1:  // Ctrl+A selects everything, the caret at the end
            renameAnchor = 0;
            renameCursor = int(renameBuf.size());
            host_.Invalidate();
            break;
        case 3:  // Ctrl+C
            if (renameCursor != renameAnchor) host_.WriteClipboardText(selectedText());
            break;
        case 24:  // Ctrl+X
            if (renameCursor != renameAnchor) {
                host_.WriteClipboardText(selectedText());
                renameRemember(false);
                renameDeleteSelection();
                renameAtLimit = false;
                host_.Invalidate();
            }
            break;
        case 22: {  // Ctrl+V
            std::string clip = readClipboardText();
            if (!clip.empty()) {
                renameRemember(false);
                insertRenameRunes(toRunes(clip));
            }
            break;
        }
        case 26:  // Ctrl+Z: one step back
            if (!renameUndo.empty()) {
                renameBuf = renameUndo.back().buf;
                renameCursor = renameUndo.back().cursor;
                renameAnchor = renameUndo.back().anchor;
                renameUndo.pop_back();
                renameTyping = false;
                renameAtLimit = false;
                host_.Invalidate();
            }
            break;
        case 127:  // Ctrl+Backspace: the word before the caret (or the selection)
            renameRemember(false);
            if (renameCursor != renameAnchor) {
                renameDeleteSelection();
            } else {
                const int from = wordStartBefore(renameBuf, renameCursor);
                renameBuf.erase(size_t(from), size_t(renameCursor - from));
                renameCursor = renameAnchor = from;
            }
            renameAtLimit = false;
            host_.Invalidate();
            break;
        default:
            // 8, 13 and 27 arrive as keys too and are handled there; other control codes insert nothing.
            if (ch > 31) {
                renameRemember(true);
                insertRenameRunes(std::u32string(1, char32_t(ch)));
            }
            break;
    }
    return true;
}

void Flyout::insertRenameRunes(std::u32string_view codes) {
    std::u32string kept;
    for (char32_t c : codes)
        if (insertable(c)) kept.push_back(c);
    if (kept.empty()) return;
    renameCursor = std::clamp(renameCursor, 0, int(renameBuf.size()));
    renameAnchor = std::clamp(renameAnchor, 0, int(renameBuf.size()));
    // Typed or pasted text replaces the selection.
    if (renameCursor != renameAnchor) renameDeleteSelection();
    int room = int(kRenameMaxRunes) - int(renameBuf.size());
    // A full field says so (its counter turns to the warning colour) instead of ignoring the key.
    renameAtLimit = room < int(kept.size());
    renameBlink = true;
    host_.Invalidate();
    if (room <= 0) return;
    size_t n = std::min(size_t(room), kept.size());
    renameBuf.insert(size_t(renameCursor), kept, 0, n);
    renameCursor += int(n);
    renameAnchor = renameCursor;
}

std::string Flyout::readClipboardText() {
    return host_.ReadClipboardText();
}

}  // namespace bexo::ui
