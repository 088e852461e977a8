#include <algorithm>

#include "battery/manager.h"
#include "ui/flyout/detail_ids.h"
#include "ui/flyout/flyout.h"
#include "ui/flyout/home_ids.h"
#include "ui/flyout/panel_ids.h"
#include "ui/flyout/settings_ids.h"

namespace bexo::ui {

namespace {

constexpr uint32_t kVkTab = 9, kVkReturn = 13, kVkEscape = 27, kVkSpace = 32, kVkLeft = 37, kVkUp = 38, kVkRight = 39,
                   kVkDown = 40, kVkApps = 0x5D, kVkF5 = 116, kVkF10 = 121;

}  // namespace

bool Flyout::OnKeyDown(uint32_t vk, bool shift) {
    if (handleRenameKeyDown(vk)) return true;
    // Escape in the middle of a drag drops nothing and leaves the panel as it is.
    if (vk == kVkEscape && dragRow >= 0) {
        cancelDrag();
        return true;
    }
    auto reposition = [&] {
        repositionAndResize(false);
        host_.Invalidate();
    };
    switch (vk) {
        case kVkTab:
            moveFocus(shift ? -1 : 1);
            return true;
        case kVkF5:
            refreshing = true;
            host_.Invalidate();
            if (mgr) mgr->TriggerRefreshAll();
            return true;
        case kVkReturn:
        case kVkSpace:
            activateFocus();
            return true;
        case kVkApps:
        case kVkF10:
            // The context menu key (or Shift+F10) opens the focused card's menu, as a right-click does.
            if (vk == kVkF10 && !shift) return false;
            if (auto row = homeids::parseRow(access.Find(access.FocusKey) ? access.Find(access.FocusKey)->HitID : ""))
                if (*row >= 0 && *row < int(snapshot().Devices.size())) showDeviceRowMenu(*row);
            return true;
        case kVkLeft:
        case kVkUp:
        case kVkRight:
        case kVkDown:
            if (arrowKey(vk)) return true;
            break;
        default:
            break;
    }

    if (inSettings()) {
        switch (vk) {
            case kVkEscape:
                if (focusCues) pendingFocus = view == View::HiddenList ? settingsids::kOpenHidden : homeids::kConfig;
                if (!expandedID.empty()) {
                    // A detail left open behind the settings closes; the settings screen stays.
                    setDetail("");
                    reposition();
                } else {
                    showView(view == View::HiddenList ? View::Settings : cardsView());
                }
                return true;
            case kVkLeft:
            case kVkRight:
                if (view == View::HiddenList) return true;
                settingsTab = (settingsTab + (vk == kVkLeft ? 2 : 1)) % 3;
                showView(View::Settings);
                // The keyboard stays with the tab strip, on the tab now shown.
                if (focusCues) setFocus(settingsids::tab(settingsTab));
                return true;
            case kVkUp:
            case kVkDown:
                if (maxScrollY > 0) {
                    if (vk == kVkUp)
                        scrollY = std::max(0.0f, scrollY - 36 * scale);
                    else
                        scrollY = std::min(maxScrollY, scrollY + 36 * scale);
                    host_.Invalidate();
                }
                return true;
            default:
                return false;
        }
    }

    switch (vk) {
        case kVkEscape:
            if (view == View::Detail) {
                if (focusCues) pendingFocus = homeids::cardKey(expandedID);
                setDetail("");
                reposition();
            } else {
                Hide();
            }
            return true;
        case kVkLeft:
        case kVkUp:
        case kVkRight:
        case kVkDown:
            return true;  // no card to move to
        default:
            return false;
    }
}

void Flyout::OnUIState(bool hideFocus) {
    if (focusCues == !hideFocus) return;
    focusCues = !hideFocus;
    host_.Invalidate();
}

bool Flyout::OnChar(uint32_t ch) {
    return handleRenameChar(ch);
}

void Flyout::OnTimer(int id) {
    if (id == kTimerOpenAnimation) {
        stepOpenAnimation();
    } else if (id == kTimerCaretBlink) {
        if (!renamingID.empty()) {
            renameBlink = !renameBlink;
            host_.Invalidate();
        } else {
            host_.KillTimer(kTimerCaretBlink);
        }
    }
}

void Flyout::OnMouseMove(float x, float y) {
    if (!tracking) {
        host_.TrackMouseLeave();
        tracking = true;
    }
    if (dragRow < 0) {
        std::string id = hitTest(x, y);
        if (id != hoverID) {
            hoverID = std::move(id);
            host_.Invalidate();
        }
        return;
    }
    float dx = x - dragStartX, dy = y - dragStartY, th = 7 * scale;
    if (!dragMoved && dx * dx + dy * dy > th * th) {
        // Dragging from a detail screen goes back to the cards, where the drop targets are.
        if (!expandedID.empty()) {
            setDetail("");
            repositionAndResize(false);
        }
        dragMoved = true;
    }
    if (dragMoved) {
        int t = findDragTarget2D(x, y);
        if (t != dragTarget) {
            dragTarget = t;
            host_.Invalidate();
        }
    }
}

bool Flyout::beginDrag(float x, float y) {
    auto row = homeids::parseRow(hitTest(x, y));
    if (!row) return false;
    dragRow = dragTarget = *row;
    dragStartX = x;
    dragStartY = y;
    dragMoved = false;
    host_.SetCapture(true);
    return true;
}

void Flyout::OnLButtonDown(float x, float y) {
    beginDrag(x, y);
}

void Flyout::cancelDrag() {
    if (dragRow < 0 && !dragMoved) return;
    // Cleared before the capture goes, so that the capture-change message it sends finds no drag.
    dragRow = dragTarget = -1;
    dragMoved = false;
    host_.SetCapture(false);
    host_.Invalidate();
}

void Flyout::OnCaptureLost() {
    // A drag whose button-up went to another window would otherwise stay open: the next time the panel
    // opens the drop ring follows the bare pointer, hover stops, and the next click anywhere reorders.
    if (dragRow < 0) return;
    dragRow = dragTarget = -1;
    dragMoved = false;
    host_.Invalidate();
}

void Flyout::OnCancelMode() {
    cancelDrag();
}

void Flyout::OnLButtonUp(float x, float y) {
    if (dragRow >= 0) {
        int row = dragRow, target = dragTarget;
        bool moved = dragMoved;
        dragRow = dragTarget = -1;
        dragMoved = false;
        host_.SetCapture(false);
        if (moved) {
            if (row != target && target >= 0) {
                if (mgr) mgr->Reorder(row, target);
                if (cb.onWidgetRefresh) cb.onWidgetRefresh();
            }
            host_.Invalidate();
            return;
        }
    }
    std::string id = hitTest(x, y);
    if (!id.empty()) handleClick(id);
}

void Flyout::OnRButtonUp(float x, float y) {
    auto row = homeids::parseRow(hitTest(x, y));
    if (!row) return;
    if (*row < 0 || *row >= int(snapshot().Devices.size())) return;
    showDeviceRowMenu(*row);
}

void Flyout::OnMouseWheel(int delta) {
    if (maxScrollY <= 0) return;
    scrollY = std::clamp(scrollY - 0.35f * float(delta) * scale, 0.0f, maxScrollY);
    host_.Invalidate();
}

void Flyout::OnMouseLeave() {
    tracking = false;
    if (!hoverID.empty()) {
        hoverID.clear();
        host_.Invalidate();
    }
}

std::string Flyout::hitTest(float x, float y) const {
    for (auto it = hitAreas.rbegin(); it != hitAreas.rend(); ++it)
        if (it->contains(x, y)) return it->ID;
    return {};
}

int Flyout::findDragTarget2D(float x, float y) const {
    if (tileRects.empty()) return dragTarget;
    for (const auto& [i, r] : tileRects)
        if (x >= r.X && x <= r.X + r.W && y >= r.Y && y <= r.Y + r.H) return i;
    double best = 1e18;
    int bestIdx = dragTarget;
    for (const auto& [i, r] : tileRects) {
        double cx = r.X + r.W / 2 - x, cy = r.Y + r.H / 2 - y;
        double d = cx * cx + cy * cy;
        if (d < best) {
            best = d;
            bestIdx = i;
        }
    }
    return bestIdx;
}

void Flyout::ensureRowVisible(int i, const std::vector<battery::DeviceBattery>& devices) {
    if (maxScrollY <= 0 || i < 0 || i >= int(devices.size())) return;
    const float s = scale;
    float top, height;
    if (auto it = tileRects.find(i); it != tileRects.end()) {
        top = it->second.Y + scrollY - 52 * s;
        height = it->second.H;
    } else {
        int hero = pickHeroIndex(devices).first;
        if (i == hero) {
            top = 0;
            height = 90 * s;
        } else {
            int k = 0;
            for (int j = 0; j < i; j++)
                if (j != hero) k++;
            top = float(k / 2 * 120 + 100) * s;
            height = 110 * s;
        }
    }
    if (top < scrollY) {
        scrollY = top;
    } else {
        float viewport = float(host_.ClientHeight()) - 98 * s;
        if (top + height > scrollY + viewport) scrollY = top + height - viewport;
    }
    scrollY = std::clamp(scrollY, 0.0f, maxScrollY);
}

void Flyout::handleClick(const std::string& id) {
    if (id.size() < 4) return;
    if (id.starts_with(settingsids::kPrefix)) {
        handleSettingsClick(id);
        return;
    }
    if (id.starts_with(detailids::kActionPrefix)) {
        handleDetailAction(id);
        return;
    }
    if (id == panelids::kExit) {
        Hide();
        if (cb.onQuit) cb.onQuit();
    } else if (id == homeids::kConfig) {
        showView(View::Settings);
    } else if (id == homeids::kRefresh) {
        refreshing = true;
        host_.Invalidate();
        if (mgr) mgr->TriggerRefreshAll();
    } else if (id == detailids::kBack) {
        cancelRenameIfActive();
        setDetail("");
        showView(view);
    } else if (id == detailids::kBrand) {
        for (const auto& d : snapshot().Devices) {
            if (d.ID == expandedID) {
                showBrandPickerMenu(d);
                break;
            }
        }
    } else if (id == detailids::kRenameSave) {
        commitInlineRename();
    } else if (id == detailids::kRenameCancel) {
        cancelInlineRename();
    } else if (auto row = homeids::parseRow(id)) {
        toggleExpandRow(*row);
    }
}

}  // namespace bexo::ui
