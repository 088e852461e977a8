#include <windows.h>

#include "base/syslib.h"
#include "base/win32_util.h"
#include "ui/tray/toast.h"

namespace bexo::ui {
namespace {

using winrt::Call;
using winrt::Guid;
using winrt::HString;

using RoActivateInstanceFn = HRESULT WINAPI(HString cls, void** instance);
using RoGetActivationFactoryFn = HRESULT WINAPI(HString cls, const Guid* iid, void** factory);
using RoInitializeFn = HRESULT WINAPI(int type);
using CreateStringFn = HRESULT WINAPI(const wchar_t* s, UINT32 len, HString* out);
using DeleteStringFn = HRESULT WINAPI(HString s);
using RawBufferFn = const wchar_t* WINAPI(HString s, UINT32* len);

const Guid kIIDXmlDocumentIO = {0x6CD0E74E, 0xEE65, 0x4489, {0x9E, 0xBF, 0xCA, 0x43, 0xE8, 0x7B, 0xA6, 0x37}};
// The factory takes the document's IXmlDocument interface, not whatever activation handed back.
const Guid kIIDXmlDocument = {0xF7F3A506, 0x1E87, 0x42D6, {0xBC, 0xFB, 0xB8, 0xC8, 0x09, 0xFA, 0x54, 0x94}};
const Guid kIIDToastFactory = {0x04124B20, 0x82C6, 0x4229, {0xB1, 0x09, 0xFD, 0x9E, 0xD4, 0x66, 0x2B, 0x53}};
const Guid kIIDToast2 = {0x9DFB9FD1, 0x143A, 0x490E, {0x90, 0xBF, 0xB9, 0xFB, 0xA7, 0x13, 0x2D, 0xE7}};
const Guid kIIDManagerStatics = {0x50AC103F, 0xD235, 0x4598, {0xBB, 0xEF, 0x98, 0xFE, 0x4D, 0x1A, 0x3A, 0xD4}};

struct Runtime {
    RoActivateInstanceFn* activate = nullptr;
    RoGetActivationFactoryFn* factory = nullptr;
    RoInitializeFn* init = nullptr;
    CreateStringFn* create = nullptr;
    DeleteStringFn* del = nullptr;
    RawBufferFn* raw = nullptr;
};

// A runtime string that is deleted on every way out.
class HStr {
public:
    HStr(const Runtime& rt, std::string_view text) : rt_(rt) {
        const std::wstring w = win::Wide(text);
        if (rt_.create(w.c_str(), static_cast<UINT32>(w.size()), &s_) < 0) s_ = nullptr;
    }
    ~HStr() {
        if (s_) rt_.del(s_);
    }
    HStr(const HStr&) = delete;
    HStr& operator=(const HStr&) = delete;
    HString get() const { return s_; }
    bool ok() const { return s_ != nullptr; }

private:
    const Runtime& rt_;
    HString s_ = nullptr;
};

// An interface pointer released on every way out.
struct Ptr {
    void* p = nullptr;
    Ptr() = default;
    explicit Ptr(void* q) : p(q) {}
    ~Ptr() { winrt::Release(p); }
    Ptr(const Ptr&) = delete;
    Ptr& operator=(const Ptr&) = delete;
    void* release() {
        void* q = p;
        p = nullptr;
        return q;
    }
};

Runtime loadRuntime() {
    Runtime rt;
    rt.activate = SystemFunction<RoActivateInstanceFn>("combase.dll", "RoActivateInstance");
    rt.factory = SystemFunction<RoGetActivationFactoryFn>("combase.dll", "RoGetActivationFactory");
    rt.init = SystemFunction<RoInitializeFn>("combase.dll", "RoInitialize");
    rt.create = SystemFunction<CreateStringFn>("combase.dll", "WindowsCreateString");
    rt.del = SystemFunction<DeleteStringFn>("combase.dll", "WindowsDeleteString");
    rt.raw = SystemFunction<RawBufferFn>("combase.dll", "WindowsGetStringRawBuffer");
    return rt;
}

// The program's toast notifier (ToastNotificationManager.CreateToastNotifier with the AUMID).
void* newNotifier(const Runtime& rt) {
    HStr managerClass(rt, "Windows.UI.Notifications.ToastNotificationManager");
    if (!managerClass.ok()) return nullptr;
    Ptr statics;
    if (rt.factory(managerClass.get(), &kIIDManagerStatics, &statics.p) < 0 || !statics.p) return nullptr;
    HStr aumid(rt, kToastAUMID);
    void* notifier = nullptr;
    if (!aumid.ok() || Call<HRESULT>(statics.p, 7, aumid.get(), &notifier) < 0) return nullptr;
    return notifier;
}

}  // namespace

bool toastNotificationsEnabled() {
    const Runtime rt = loadRuntime();
    if (!rt.factory || !rt.init || !rt.create || !rt.del) return true;
    (void)rt.init(1);
    Ptr notifier(newNotifier(rt));
    int setting = 0;  // NotificationSetting: 0 enabled; 1 to 4 off for the program, the user, policy, manifest
    if (!notifier.p || Call<HRESULT>(notifier.p, 8, &setting) < 0) return true;
    return setting == 0;
}

bool showNativeWin11Toast(const std::string& tag, const std::string& title, const std::string& body,
                          const std::vector<toastButton>& buttons) {
    const Runtime rt = loadRuntime();
    if (!rt.activate || !rt.factory || !rt.init || !rt.create || !rt.del || !rt.raw) return false;

    ensureToastAUMIDRegistered();
    (void)rt.init(1);  // the multi-threaded apartment; already initialised is fine
    {
        // WCHAR is a 16-bit unit on Windows, so the system's signatures are ours.
        winrt::StringFns fns;
        fns.GetRawBuffer = reinterpret_cast<decltype(fns.GetRawBuffer)>(reinterpret_cast<void (*)()>(rt.raw));
        fns.Delete = reinterpret_cast<decltype(fns.Delete)>(reinterpret_cast<void (*)()>(rt.del));
        toastcom::SetStringFns(fns);
    }

    HStr docClass(rt, "Windows.Data.Xml.Dom.XmlDocument");
    if (!docClass.ok()) return false;
    Ptr doc;
    if (rt.activate(docClass.get(), &doc.p) < 0 || !doc.p) return false;
    Ptr io(winrt::QueryInterface(doc.p, kIIDXmlDocumentIO));
    if (!io.p) return false;
    HStr xml(rt, buildToastXML(title, body, "open", buttons));
    if (!xml.ok() || Call<HRESULT>(io.p, 6, xml.get()) < 0) return false;
    Ptr xmlDoc(winrt::QueryInterface(doc.p, kIIDXmlDocument));
    if (!xmlDoc.p) return false;

    HStr toastClass(rt, "Windows.UI.Notifications.ToastNotification");
    if (!toastClass.ok()) return false;
    Ptr factory;
    if (rt.factory(toastClass.get(), &kIIDToastFactory, &factory.p) < 0 || !factory.p) return false;
    Ptr toast;
    if (Call<HRESULT>(factory.p, 6, xmlDoc.p, &toast.p) < 0 || !toast.p) return false;

    if (!tag.empty()) {
        // A toast without tag or group still shows; these failures are ignored.
        Ptr toast2(winrt::QueryInterface(toast.p, kIIDToast2));
        if (toast2.p) {
            HStr t(rt, sanitizeToastTag(tag)), g(rt, kToastGroup);
            if (t.ok()) Call<HRESULT>(toast2.p, 6, t.get());
            if (g.ok()) Call<HRESULT>(toast2.p, 8, g.get());
        }
    }

    int64_t token = 0;
    if (Call<HRESULT>(toast.p, 11, static_cast<void*>(toastcom::initToastHandler()), &token) < 0) return false;

    Ptr notifier(newNotifier(rt));
    if (!notifier.p || Call<HRESULT>(notifier.p, 6, toast.p) < 0) return false;
    // The retained list keeps our reference, so the activation handler stays reachable.
    retainToastObject(toast.release());
    return true;
}

}  // namespace bexo::ui
