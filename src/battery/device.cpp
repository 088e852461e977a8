#include "battery/device.h"

#include <array>

#include "base/format.h"

namespace bexo::battery {
namespace {

constexpr std::array<std::string_view, 9> kTypes = {TypeMouse,   TypeHeadset, TypeEarbuds, TypeKeyboard, TypeGamepad,
                                                    TypeSpeaker, TypeStylus,  TypeLaptop,  TypeOther};

}  // namespace

std::string DeviceBattery::StatusLabel() const {
    if (State == StateFull) return "Carga completa";
    if (State == StateOffline) return LastKnown < 0 ? "Desligado / Em espera" : "Desconectado (última leitura)";
    if (State == StateCharging) return "Carregando";
    if (State == StateSleeping) return LastKnown < 0 ? "Em espera" : "Em espera (última leitura)";
    if (State == StateDischarging) {
        if (VoltageMV == 0) return "Em uso";
        return Sprintf("Em uso • %.2f V", static_cast<double>(VoltageMV) / 1000.0);
    }
    return Note.empty() ? "Dongle detectado" : Note;
}

std::optional<DeviceType> ParseDeviceType(std::string_view text) {
    for (auto t : kTypes)
        if (t == text) return DeviceType(t);
    return std::nullopt;
}

std::span<const std::string_view> AllDeviceTypes() {
    return kTypes;
}

std::pair<int64_t, bool> LowestEffectiveLevel(std::span<const DeviceBattery> devices) {
    int64_t lowest = -1;
    bool charging = false;
    for (const auto& d : devices) {
        const int64_t lvl = d.EffectiveLevel();
        if (lvl < 0) continue;
        if (lowest < 0 || lvl < lowest) lowest = lvl;
        if (d.State == StateCharging) charging = true;
    }
    return {lowest, charging};
}

int sortRank(const DeviceBattery& d) {
    if (d.Level >= 0) return 0;
    if (d.LastKnown >= 0) return 1;
    if (d.State == StateSleeping || d.State == StateOffline) return 2;
    return 3;
}

std::vector<Sample> cloneSamples(std::span<const Sample> samples) {
    return {samples.begin(), samples.end()};
}

}  // namespace bexo::battery
