#pragma once

#include <span>
#include <string>
#include <string_view>

// The interface speaks Portuguese or English. Every user-visible text of the interface comes from a
// catalogue entry; entries with printf-style placeholders are format strings filled at run time.
namespace bexo::i18n {

// The catalogue keys, in catalogue order.
#define BEXO_CATALOGUE_KEYS(X)     \
    X(NoDevices)                   \
    X(StateCharging)               \
    X(StateFull)                   \
    X(StateStandby)                \
    X(StateSleeping)               \
    X(StateDisconnected)           \
    X(StatePoweredOff)             \
    X(StateNoTelemetry)            \
    X(TabBar)                      \
    X(TabStartup)                  \
    X(TabSettings)                 \
    X(TabQuit)                     \
    X(ChargedNow)                  \
    X(ChargedMinutesAgo)           \
    X(ChargedHoursAgo)             \
    X(ChargedDaysAgo)              \
    X(StateActive)                 \
    X(LastReading)                 \
    X(ActiveCount)                 \
    X(LowestBattery)               \
    X(DetailsHeader)               \
    X(ClickCardHint)               \
    X(MenuShowOnBar)               \
    X(MenuMuteAlerts)              \
    X(MenuRename)                  \
    X(MenuHideDevice)              \
    X(MenuAlertThreshold)          \
    X(MenuThresholdDefault)        \
    X(MenuThresholdMuted)          \
    X(MenuChangeIcon)              \
    X(MenuIconAutomatic)           \
    X(MenuChangeBrand)             \
    X(MenuBrandAutomatic)          \
    X(MenuNoBrand)                 \
    X(BrandLabel)                  \
    X(MenuLinkWith)                \
    X(MenuUnlinkDualMode)          \
    X(DualModeBadge)               \
    X(ActionBar)                   \
    X(ActionAlert)                 \
    X(ActionIcon)                  \
    X(ActionRename)                \
    X(ActionLink)                  \
    X(ActionUnlink)                \
    X(ActionHide)                  \
    X(CollectingCurve)             \
    X(AgeJustNow)                  \
    X(AgeSecondsAgo)               \
    X(AgeMinutesAgo)               \
    X(AgeHoursAgo)                 \
    X(DrainRateFormat)             \
    X(Calibrating)                 \
    X(DischargeCurve)              \
    X(DrainLabel)                  \
    X(LastChargeLabel)             \
    X(VoltageReadLabel)            \
    X(RadioCountsFormat)           \
    X(ProtocolLabel)               \
    X(QuickActions)                \
    X(TypeMouse)                   \
    X(TypeHeadset)                 \
    X(TypeEarbuds)                 \
    X(TypeKeyboard)                \
    X(TypeController)              \
    X(TypeSpeaker)                 \
    X(TypeStylus)                  \
    X(TypeLaptop)                  \
    X(TypeOther)                   \
    X(RenameTitle)                 \
    X(Save)                        \
    X(Cancel)                      \
    X(SettingsTitle)               \
    X(SettingsTabGeneral)          \
    X(SettingsTabAlerts)           \
    X(SettingsTabSystem)           \
    X(SectionTaskbar)              \
    X(SectionAppearance)           \
    X(SectionNotifications)        \
    X(SectionBatteryNotifications) \
    X(SectionFocusGaming)          \
    X(SectionSystem)               \
    X(SectionMonitoring)           \
    X(SectionDevicesUpdates)       \
    X(RowTaskbarWidget)            \
    X(RowCompactMode)              \
    X(RowCompactModeSub)           \
    X(RowMonitor)                  \
    X(MonitorPrimary)              \
    X(MonitorAll)                  \
    X(MonitorN)                    \
    X(RowBarPosition)              \
    X(ResetButton)                 \
    X(RowLowBatteryAlert)          \
    X(RowLowBatteryAlertSub)       \
    X(RowAlertThreshold)           \
    X(RowFullChargeAlert)          \
    X(RowFullChargeAlertSub)       \
    X(RowGameMode)                 \
    X(RowGameModeSub)              \
    X(GameModeNote)                \
    X(RowTheme)                    \
    X(ThemeAuto)                   \
    X(ThemeDark)                   \
    X(ThemeLight)                  \
    X(RowCheckUpdates)             \
    X(RowUpdates)                  \
    X(UpdateCheck)                 \
    X(UpdateChecking)              \
    X(UpdateUpToDate)              \
    X(UpdateInstallVersion)        \
    X(UpdateAvailable)             \
    X(UpdateClickToCheck)          \
    X(UpdateDownloading)           \
    X(UpdateInstalling)            \
    X(UpdateFailedRetry)           \
    X(UpdateCheckFailed)           \
    X(TrademarksNote)              \
    X(RowPollInterval)             \
    X(RowHideOffline)              \
    X(RowLaptopBattery)            \
    X(RowStartWithWindows)         \
    X(RowHiddenDevices)            \
    X(RowUnpairedEarbuds)          \
    X(RowUnpairedEarbudsAuto)      \
    X(RowUnpairedEarbudsChosen)    \
    X(HiddenCountN)                \
    X(HiddenCountOne)              \
    X(ItemsCountN)                 \
    X(ItemsCountOne)               \
    X(HiddenByYou)                 \
    X(RestoreAll)                  \
    X(ShowButton)                  \
    X(HiddenBadge)                 \
    X(NoHiddenDevices)             \
    X(HiddenRestoreNote)           \
    X(HiddenBreadcrumb)            \
    X(NoneLabel)                   \
    X(RestoreCountN)               \
    X(RowInstallation)             \
    X(InstallOnPC)                 \
    X(UpdateInstallButton)         \
    X(UninstallButton)             \
    X(RowLanguage)                 \
    X(LanguageAuto)                \
    X(OpenJSON)                    \
    X(Diagnostics)                 \
    X(Back)                        \
    X(ToastSnooze)                 \
    X(ToastMute)                   \
    X(TrayLoading)                 \
    X(TrayNoDevices)               \
    X(CtxOpenPanel)                \
    X(CtxRefreshNow)               \
    X(CtxShowTaskbarBar)           \
    X(CtxUltraCompactBar)          \
    X(CtxResetBarPosition)         \
    X(CtxTaskbarSettings)          \
    X(CtxLowBatteryAlert)          \
    X(CtxFullChargeAlert)          \
    X(CtxHideOfflineAfter)         \
    X(CtxHideOfflineAfter15)       \
    X(CtxSettings)                 \
    X(LowTitle)                    \
    X(LowBody)                     \
    X(CriticalTitle)               \
    X(CriticalBody)                \
    X(EmergencyTitle)              \
    X(EmergencyBody)               \
    X(FullTitle)                   \
    X(FullBody)                    \
    X(DelayedReading)              \
    X(SubLeft)                     \
    X(SubRight)                    \
    X(SubCase)                     \
    X(InstalledTitle)              \
    X(InstalledBody)               \
    X(UninstallConfirmTitle)       \
    X(UninstallConfirmBody)        \
    X(UninstalledTitle)            \
    X(UninstalledBody)             \
    X(InstallErrorTitle)           \
    X(UninstallErrorTitle)         \
    X(AppTitle)                    \
    X(AccToggleSwitch)             \
    X(AccTimeLeft)                 \
    X(AccDecrease)                 \
    X(AccIncrease)

struct Catalogue {
#define BEXO_CATALOGUE_FIELD(key) std::string_view key;
    BEXO_CATALOGUE_KEYS(BEXO_CATALOGUE_FIELD)
#undef BEXO_CATALOGUE_FIELD
};

extern const Catalogue English;
extern const Catalogue Portuguese;

// One key and its field, for code that walks the whole catalogue.
struct CatalogueKey {
    std::string_view name;
    std::string_view Catalogue::*field;
};
std::span<const CatalogueKey> CatalogueKeys();

// "pt" when the user's Windows display language is Portuguese (any country), "en" otherwise.
std::string detectSystemLang();
// Sets the current language from a setting ("en", "pt", their regional spellings, or anything else
// for the system language) and returns it.
std::string Apply(std::string_view setting);
// The current language, "en" or "pt".
std::string Current();
// The catalogue of the current language (both live as long as the program).
const Catalogue& T();

}  // namespace bexo::i18n
