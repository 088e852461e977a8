#include "battery/device.h"

#include "base/format.h"

namespace bexo::battery {
namespace {

#define BEXO_TYPE_ENTRY(name, text) DeviceType::name,
constexpr DeviceType kTypes[] = {BEXO_DEVICE_TYPES(BEXO_TYPE_ENTRY)};
#undef BEXO_TYPE_ENTRY

}  // namespace

std::string DeviceBattery::StatusLabel() const {
    if (State == ChargeState::Full) return "Carga completa";
    if (State == ChargeState::Offline) return LastKnown < 0 ? "Desligado / Em espera" : "Desconectado (última leitura)";
    if (State == ChargeState::Charging) return "Carregando";
    if (State == ChargeState::Sleeping) return LastKnown < 0 ? "Em espera" : "Em espera (última leitura)";
    if (State == ChargeState::Discharging) {
        if (VoltageMV == 0) return "Em uso";
        return Sprintf("Em uso • %.2f V", static_cast<double>(VoltageMV) / 1000.0);
    }
    return Note.empty() ? "Dongle detectado" : Note;
}

std::optional<DeviceType> ParseDeviceType(std::string_view text) {
    for (DeviceType t : kTypes)
        if (DeviceTypeText(t) == text) return t;
    return std::nullopt;
}

std::span<const DeviceType> AllDeviceTypes() {
    return kTypes;
}

std::pair<int64_t, bool> LowestEffectiveLevel(std::span<const DeviceBattery> devices) {
    int64_t lowest = -1;
    bool charging = false;
    for (const auto& d : devices) {
        const int64_t lvl = d.EffectiveLevel();
        if (lvl < 0) continue;
        if (lowest < 0 || lvl < lowest) lowest = lvl;
        if (d.State == ChargeState::Charging) charging = true;
    }
    return {lowest, charging};
}

int sortRank(const DeviceBattery& d) {
    if (d.Level >= 0) return 0;
    if (d.LastKnown >= 0) return 1;
    if (d.State == ChargeState::Sleeping || d.State == ChargeState::Offline) return 2;
    return 3;
}

std::vector<Sample> cloneSamples(std::span<const Sample> samples) {
    return {samples.begin(), samples.end()};
}

}  // namespace bexo::battery
