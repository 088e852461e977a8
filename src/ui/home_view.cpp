#include "ui/flyout.h"
#include "ui/palette.h"

namespace bexo::ui {

// The home view is being built; until then it draws nothing.
void Flyout::renderToCanvas(canvas&, const std::vector<battery::DeviceBattery>&, Time, bool) {}
std::pair<int, bool> Flyout::pickHeroIndex(const std::vector<battery::DeviceBattery>& devices) const {
    return {devices.empty() ? -1 : 0, false};
}
void Flyout::renderHeroCard(canvas&, int, Time, float, float, float, float, const battery::DeviceBattery&,
                            const Palette&) {}
void Flyout::renderBentoTile(canvas&, int, Time, float, float, float, float, const battery::DeviceBattery&,
                             const Palette&) {}
DesiredHeight flyoutDesiredHeightEx(int, bool) { return {182, 0}; }
std::pair<std::string, Color> bentoTileBadge(const battery::DeviceBattery&, const Palette& p) { return {"", p.TextMuted}; }
std::string bentoTileSub(const battery::DeviceBattery&) { return {}; }

}  // namespace bexo::ui
