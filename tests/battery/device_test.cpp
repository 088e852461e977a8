#include "battery/device.h"

#include <gtest/gtest.h>

namespace bexo::battery {
namespace {

// The texts are what status.json, state.json and config.json hold: files written by earlier versions
// must still read, so none may change.
TEST(DeviceVocabulary, TypeTextsAreTheFileFormatAndReadBack) {
    using enum DeviceType;
    const std::pair<DeviceType, std::string_view> want[] = {
        {Mouse, "mouse"},     {Headset, "headset"}, {Earbuds, "earbuds"}, {Keyboard, "keyboard"}, {Gamepad, "gamepad"},
        {Speaker, "speaker"}, {Stylus, "stylus"},   {Laptop, "laptop"},   {Other, "other"},
    };
    // The picker offers the nine in this order, and never None.
    const auto all = AllDeviceTypes();
    ASSERT_EQ(all.size(), std::size(want));
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i], want[i].first) << i;
        EXPECT_EQ(DeviceTypeText(want[i].first), want[i].second);
        EXPECT_EQ(ParseDeviceType(want[i].second), want[i].first) << want[i].second;
    }
    EXPECT_EQ(DeviceTypeText(None), "");
    for (std::string_view text : {"", "Mouse", " mouse", "mouse ", "none", "controller"})
        EXPECT_EQ(ParseDeviceType(text), std::nullopt) << '"' << text << '"';
}

TEST(DeviceVocabulary, StateTextsAreTheFileFormat) {
    using enum ChargeState;
    const std::pair<ChargeState, std::string_view> want[] = {
        {Charging, "charging"}, {Full, "full"},       {Discharging, "discharging"},
        {Sleeping, "sleeping"}, {Offline, "offline"}, {Unknown, "unknown"},
    };
    for (const auto& [state, text] : want)
        EXPECT_EQ(ChargeStateText(state), text);
    EXPECT_EQ(ChargeStateText(None), "");
    EXPECT_EQ(DeviceBattery{}.State, None);
    EXPECT_EQ(DeviceBattery{}.Type, DeviceType::None);
}

}  // namespace
}  // namespace bexo::battery
