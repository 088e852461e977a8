#include "autostart/autostart.h"

#include "updater/launch.h"

namespace bexo::autostart {

bool IsEnabled(reg::UserRegistry& r) {
    const auto size = r.ValueSize(RunKey, ValueName);
    return size && *size > 0;
}

Status SetEnabled(reg::UserRegistry& r, bool on) {
    auto exe = launch::ExecutablePath();
    if (!exe) return Fail(exe.error());
    return SetEnabledForPath(r, *exe, on);
}

Status SetEnabledForPath(reg::UserRegistry& r, const std::string& path, bool on) {
    // The quotes keep a path with blanks one command at logon.
    if (on) return r.Update(RunKey, {reg::Value::Str(ValueName, "\"" + path + "\"")}, {});
    return r.Update(RunKey, {}, {ValueName});
}

bool IsEnabled() {
    return IsEnabled(reg::CurrentUser());
}
Status SetEnabled(bool on) {
    return SetEnabled(reg::CurrentUser(), on);
}
Status SetEnabledForPath(const std::string& path, bool on) {
    return SetEnabledForPath(reg::CurrentUser(), path, on);
}

}  // namespace bexo::autostart
