#include "ui/tray/toast.h"

#include <mutex>
#include <shared_mutex>
#include <thread>

#include "base/env.h"
#include "base/file.h"
#include "base/unicode.h"
#include "ui/draw/canvas.h"
#include "ui/draw/icons.h"

namespace bexo::ui {

std::string xmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string buildToastXML(const std::string& title, const std::string& body, const std::string& launch,
                          const std::vector<toastButton>& buttons) {
    std::string x = "<toast activationType=\"foreground\" launch=\"" + xmlEscape(launch) +
                    "\"><visual><binding template=\"ToastGeneric\"><text>" + xmlEscape(title) + "</text><text>" +
                    xmlEscape(body) + "</text></binding></visual>";
    if (!buttons.empty()) {
        x += "<actions>";
        for (const auto& b : buttons)
            x += "<action content=\"" + xmlEscape(b.content) + "\" arguments=\"" + xmlEscape(b.arguments) +
                 "\" activationType=\"foreground\"/>";
        x += "</actions>";
    }
    return x + "</toast>";
}

// Tags may only hold a few characters and are short: each character outside the set becomes one "_",
// and the walk stops once the tag is past 55 bytes.
std::string sanitizeToastTag(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t len = 1;
        if (c >= 0xF0)
            len = 4;
        else if (c >= 0xE0)
            len = 3;
        else if (c >= 0xC0)
            len = 2;
        const bool keep = len == 1 && (c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                                       (c >= 'A' && c <= 'Z'));
        out += keep ? static_cast<char>(c) : '_';
        i += len;
        if (out.size() > 55) break;
    }
    return out.empty() ? "bexo" : out;
}

std::pair<std::string, std::string> parseToastArguments(const std::string& text) {
    std::string t(unicode::TrimSpace(text));
    if (t.empty() || t == "open") return {"open", ""};
    const size_t colon = t.find(':');
    // Device IDs hold colons of their own: only the first one splits.
    if (colon == std::string::npos || colon == 0) return {t, ""};
    return {t.substr(0, colon), t.substr(colon + 1)};
}

std::string renderToastIconPNG() {
    auto c = newCanvas(nullptr, 64, 64);
    if (!c) return {};
    c->Clear({0, 0, 0, 0});
    DrawBexoLogo(*c, 4, 4, 56, {56, 189, 248, 255}, {6, 182, 212, 255});
    // ToImage writes what is left transparent as opaque: the mark stands on black.
    auto png = EncodePNG(c->ToImage());
    return png ? *png : std::string();
}

void registerToastAUMID(reg::UserRegistry& registry, const std::string& localAppData) {
    std::string iconPath;
    if (!localAppData.empty()) {
        const std::string dir = fs::Join(localAppData, "Bexo");
        const std::string path = fs::Join(dir, "bexo-toast.png");
        const std::string png = renderToastIconPNG();
        if (fs::CreateDirectories(dir) && !png.empty() && fs::WriteFile(path, png)) iconPath = path;
    }
    std::vector<reg::Value> values = {reg::Value::Str("DisplayName", "Bexo")};
    if (!iconPath.empty()) values.push_back(reg::Value::Str("IconUri", iconPath));
    (void)registry.CreateWithValues(kToastAUMIDKey, values);
}

void ensureToastAUMIDRegistered() {
    static std::once_flag once;
    std::call_once(once, [] { registerToastAUMID(reg::CurrentUser(), UserLocalDir()); });
}

namespace {
std::shared_mutex handlerMu;
ToastActionHandler& handlerSlot() {
    static ToastActionHandler h;
    return h;
}
}  // namespace

void SetToastActionHandler(ToastActionHandler handler) {
    std::unique_lock lock(handlerMu);
    handlerSlot() = std::move(handler);
}

ToastActionHandler CurrentToastActionHandler() {
    std::shared_lock lock(handlerMu);
    return handlerSlot();
}

void RetainedToasts::Retain(void* toast) {
    std::vector<void*> drop;
    {
        std::lock_guard lock(mu_);
        held_.push_back(toast);
        while (held_.size() > 8) {
            drop.push_back(held_.front());
            held_.erase(held_.begin());
        }
    }
    for (void* t : drop)
        release_(t);
}

void RetainedToasts::ReleaseAll() {
    std::vector<void*> drop;
    {
        std::lock_guard lock(mu_);
        drop.swap(held_);
    }
    for (void* t : drop)
        release_(t);
}

size_t RetainedToasts::Size() const {
    std::lock_guard lock(mu_);
    return held_.size();
}

RetainedToasts& ProcessRetainedToasts() {
    // Never freed: toasts may be released while the process ends.
    static auto* r = new RetainedToasts([](void* t) { winrt::Release(t); });
    return *r;
}
void retainToastObject(void* toast) {
    ProcessRetainedToasts().Retain(toast);
}
void releaseAllRetainedToasts() {
    ProcessRetainedToasts().ReleaseAll();
}

namespace toastcom {

using winrt::Call;
using winrt::kIIDAgileObject;
using winrt::kIIDUnknown;
using winrt::kNoInterface;
using winrt::kOK;

// {AB54DE2D-97D9-5528-B6AD-105AFE156530}: TypedEventHandler of a toast and an object.
const Guid kIIDActivatedHandler = {0xAB54DE2D, 0x97D9, 0x5528, {0xB6, 0xAD, 0x10, 0x5A, 0xFE, 0x15, 0x65, 0x30}};
// {E3BF92F3-C197-436F-8265-0625824F8DAC}: IToastActivatedEventArgs.
const Guid kIIDActivatedEventArgs = {0xE3BF92F3, 0xC197, 0x436F, {0x82, 0x65, 0x06, 0x25, 0x82, 0x4F, 0x8D, 0xAC}};

namespace {
std::mutex fnsMu;
winrt::StringFns stringFns;
std::function<void(std::function<void()>)> runOnTask = [](std::function<void()> f) {
    std::thread(std::move(f)).detach();
};

HRESULT queryInterface(void* self, const Guid* iid, void** out) {
    if (!iid || !out) return kNoInterface;
    if (*iid == kIIDUnknown || *iid == kIIDAgileObject || *iid == kIIDActivatedHandler) {
        *out = self;
        static_cast<Handler*>(self)->refs.fetch_add(1);
        return kOK;
    }
    *out = nullptr;
    return kNoInterface;
}
uint32_t addRef(void* self) {
    return static_cast<Handler*>(self)->refs.fetch_add(1) + 1;
}
uint32_t release(void* self) {
    return static_cast<Handler*>(self)->refs.fetch_sub(1) - 1;
}

// Windows calls this on a runtime thread of its choosing: read the arguments, hand them to a task.
HRESULT invoke(void*, void* /*sender*/, void* args) {
    if (!args) return kOK;
    void* ev = winrt::QueryInterface(args, kIIDActivatedEventArgs);
    if (!ev) return kOK;
    winrt::StringFns fns;
    std::function<void(std::function<void()>)> run;
    {
        std::lock_guard lock(fnsMu);
        fns = stringFns;
        run = runOnTask;
    }
    winrt::HString s = nullptr;
    if (Call<HRESULT>(ev, 6, &s) >= 0) {
        // Nothing may escape into the runtime's thread: a failed allocation only loses this click.
        try {
            const std::string text = winrt::ReadHString(fns, s);
            auto [action, id] = parseToastArguments(text);
            if (auto handler = CurrentToastActionHandler())
                run([handler, action = std::move(action), id = std::move(id)] { handler(action, id); });
        } catch (...) {
        }
        winrt::DeleteHString(fns, s);
    }
    winrt::Release(ev);
    return kOK;
}
}  // namespace

void SetStringFns(winrt::StringFns fns) {
    std::lock_guard lock(fnsMu);
    stringFns = fns;
}

void SetRunOnTask(std::function<void(std::function<void()>)> run) {
    std::lock_guard lock(fnsMu);
    runOnTask = std::move(run);
}

Handler* initToastHandler() {
    static void* table[4] = {reinterpret_cast<void*>(&queryInterface), reinterpret_cast<void*>(&addRef),
                             reinterpret_cast<void*>(&release), reinterpret_cast<void*>(&invoke)};
    static Handler* h = new Handler{table, {1}};
    return h;
}

}  // namespace toastcom
}  // namespace bexo::ui
