#include <windows.h>

#include "base/syslib.h"
#include "base/utf.h"
#include "ui/access/uia.h"
#include "ui/access/window_access.h"

namespace bexo::ui {

namespace {

using uia::Variant;

constexpr LONG kUiaRootObjectId = -25;
constexpr int kNotificationKindOther = 4, kNotificationProcessingImportantAll = 0;

// The system functions, each looked up once; a missing one switches its part off.
struct Functions {
    using ReturnProviderFn = LRESULT WINAPI(HWND, WPARAM, LPARAM, void*);
    using HostFromHwndFn = HRESULT WINAPI(HWND, void**);
    using RaiseEventFn = HRESULT WINAPI(void*, int);
    using RaisePropertyFn = HRESULT WINAPI(void*, int, Variant, Variant);
    using RaiseNotificationFn = HRESULT WINAPI(void*, int, int, wchar_t*, wchar_t*);
    using ListeningFn = BOOL WINAPI();
    using LresultFromObjectFn = LRESULT WINAPI(const uia::Guid*, WPARAM, void*);
    using StdAccessibleFn = HRESULT WINAPI(HWND, LONG, const uia::Guid*, void**);
    using AllocStringFn = wchar_t* WINAPI(const wchar_t*, UINT);
    using FreeStringFn = void WINAPI(wchar_t*);
    using ArrayCreateFn = void* WINAPI(uint16_t, LONG, ULONG);
    using ArrayPutFn = HRESULT WINAPI(void*, LONG*, void*);

    ReturnProviderFn* returnProvider =
        SystemFunction<ReturnProviderFn>("uiautomationcore.dll", "UiaReturnRawElementProvider");
    HostFromHwndFn* hostFromHwnd = SystemFunction<HostFromHwndFn>("uiautomationcore.dll", "UiaHostProviderFromHwnd");
    RaiseEventFn* raiseEvent = SystemFunction<RaiseEventFn>("uiautomationcore.dll", "UiaRaiseAutomationEvent");
    RaisePropertyFn* raiseProperty =
        SystemFunction<RaisePropertyFn>("uiautomationcore.dll", "UiaRaiseAutomationPropertyChangedEvent");
    RaiseNotificationFn* raiseNotification =
        SystemFunction<RaiseNotificationFn>("uiautomationcore.dll", "UiaRaiseNotificationEvent");
    ListeningFn* listening = SystemFunction<ListeningFn>("uiautomationcore.dll", "UiaClientsAreListening");
    LresultFromObjectFn* lresultFromObject = SystemFunction<LresultFromObjectFn>("oleacc.dll", "LresultFromObject");
    StdAccessibleFn* stdAccessible = SystemFunction<StdAccessibleFn>("oleacc.dll", "CreateStdAccessibleObject");
    AllocStringFn* allocString = SystemFunction<AllocStringFn>("oleaut32.dll", "SysAllocStringLen");
    FreeStringFn* freeString = SystemFunction<FreeStringFn>("oleaut32.dll", "SysFreeString");
    ArrayCreateFn* arrayCreate = SystemFunction<ArrayCreateFn>("oleaut32.dll", "SafeArrayCreateVector");
    ArrayPutFn* arrayPut = SystemFunction<ArrayPutFn>("oleaut32.dll", "SafeArrayPutElement");
};

const Functions& fns() {
    static const Functions f;
    return f;
}

class Win32Platform final : public uia::Platform {
public:
    HWND hwnd = nullptr;

    char16_t* NewString(std::u16string_view s) override {
        // WCHAR is a 16-bit unit on Windows: the system's strings are ours.
        if (!fns().allocString) return nullptr;
        return reinterpret_cast<char16_t*>(
            fns().allocString(reinterpret_cast<const wchar_t*>(s.data()), UINT(s.size())));
    }
    void* NewIntArray(std::span<const int32_t> v) override {
        if (!fns().arrayCreate || !fns().arrayPut) return nullptr;
        void* a = fns().arrayCreate(uia::kVtI4, 0, ULONG(v.size()));
        for (LONG i = 0; a && i < LONG(v.size()); ++i) {
            int32_t x = v[size_t(i)];
            fns().arrayPut(a, &i, &x);
        }
        return a;
    }
    void* NewUnknownArray(std::span<void* const> items) override {
        void* a =
            fns().arrayCreate && fns().arrayPut ? fns().arrayCreate(uia::kVtUnknown, 0, ULONG(items.size())) : nullptr;
        for (LONG i = 0; i < LONG(items.size()); ++i) {
            // The array takes its own reference; ours goes either way.
            if (a) fns().arrayPut(a, &i, items[size_t(i)]);
            winrt::Release(items[size_t(i)]);
        }
        return a;
    }
    void* HostProvider() override {
        void* p = nullptr;
        if (fns().hostFromHwnd && FAILED(fns().hostFromHwnd(hwnd, &p))) p = nullptr;
        return p;
    }
    void* WindowAccessible() override {
        void* p = nullptr;
        if (fns().stdAccessible && FAILED(fns().stdAccessible(hwnd, OBJID_WINDOW, &uia::kIIDAccessible, &p)))
            p = nullptr;
        return p;
    }
    rectF ClientOnScreen() override {
        RECT r{};
        GetClientRect(hwnd, &r);
        POINT o{0, 0};
        ClientToScreen(hwnd, &o);
        return {float(o.x), float(o.y), float(r.right - r.left), float(r.bottom - r.top)};
    }
};

// A BSTR freed on every way out.
struct Bstr {
    wchar_t* p = nullptr;
    explicit Bstr(std::string_view s) {
        const std::u16string w = utf::ToUtf16(s);
        if (fns().allocString) p = fns().allocString(reinterpret_cast<const wchar_t*>(w.data()), UINT(w.size()));
    }
    ~Bstr() {
        if (p && fns().freeString) fns().freeString(p);
    }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
};

}  // namespace

struct WindowAccess::Impl {
    HWND hwnd;
    AccessTree& tree;
    Win32Platform platform;
    uia::Provider provider;
    // Set by the first WM_GETOBJECT: until a reader has asked for the tree, the UI Automation library
    // is not loaded for events nobody can be waiting for.
    bool asked = false;
    Impl(HWND h, AccessTree& t) : hwnd(h), tree(t), provider(t, platform) { platform.hwnd = h; }
};

WindowAccess::WindowAccess(void* hwnd, AccessTree& tree)
    : impl_(std::make_unique<Impl>(static_cast<HWND>(hwnd), tree)) {}

WindowAccess::~WindowAccess() {
    // UI Automation lets go of what it holds of this window.
    if (impl_->asked && fns().returnProvider) fns().returnProvider(impl_->hwnd, 0, 0, nullptr);
}

std::optional<intptr_t> WindowAccess::OnGetObject(uintptr_t wparam, intptr_t lparam) {
    const LONG objid = LONG(lparam);
    if (objid == kUiaRootObjectId || objid == OBJID_CLIENT) impl_->asked = true;
    if (objid == kUiaRootObjectId && fns().returnProvider) {
        void* root = impl_->provider.Root();
        const LRESULT r = fns().returnProvider(impl_->hwnd, wparam, lparam, root);
        winrt::Release(root);
        return r;
    }
    if (objid == OBJID_CLIENT && fns().lresultFromObject) {
        void* acc = impl_->provider.Accessible();
        const LRESULT r = fns().lresultFromObject(&uia::kIIDAccessible, wparam, acc);
        winrt::Release(acc);
        return r;
    }
    return std::nullopt;
}

void WindowAccess::Raise(const std::vector<AccEvent>& events) {
    if (events.empty()) return;
    const Functions* f = impl_->asked ? &fns() : nullptr;
    const bool uiaListening = f && f->listening && f->raiseEvent && f->raiseProperty && f->listening();
    for (const AccEvent& e : events) {
        const LONG child = impl_->provider.ChildID(e.Key);
        DWORD winEvent = 0;
        switch (e.Kind) {
            case AccEventKind::Focus:
                winEvent = EVENT_OBJECT_FOCUS;
                break;
            case AccEventKind::Name:
                winEvent = EVENT_OBJECT_NAMECHANGE;
                break;
            case AccEventKind::Value:
            case AccEventKind::Range:
                winEvent = EVENT_OBJECT_VALUECHANGE;
                break;
            case AccEventKind::Toggle:
                winEvent = EVENT_OBJECT_STATECHANGE;
                break;
            case AccEventKind::Selected:
                winEvent = EVENT_OBJECT_SELECTION;
                break;
            case AccEventKind::Structure:
                winEvent = EVENT_OBJECT_REORDER;
                break;
        }
        NotifyWinEvent(winEvent, impl_->hwnd, OBJID_CLIENT, e.Kind == AccEventKind::Structure ? CHILDID_SELF : child);
        if (!uiaListening || e.Kind == AccEventKind::Structure) continue;
        void* elem = impl_->provider.Element(e.Key);
        const AccessNode* n = impl_->tree.Find(e.Key);
        if (!elem || !n) {
            winrt::Release(elem);
            continue;
        }
        Variant oldV, newV;
        switch (e.Kind) {
            case AccEventKind::Focus:
                f->raiseEvent(elem, uia::event::FocusChanged);
                break;
            case AccEventKind::Selected:
                f->raiseEvent(elem, uia::event::ElementSelected);
                break;
            case AccEventKind::Toggle:
                oldV.vt = newV.vt = uia::kVtI4;
                oldV.i4 = e.OldOn ? 1 : 0;
                newV.i4 = (n->Flags & kAccOn) ? 1 : 0;
                f->raiseProperty(elem, uia::prop::ToggleToggleState, oldV, newV);
                break;
            case AccEventKind::Range:
                oldV.vt = newV.vt = uia::kVtR8;
                oldV.r8 = e.OldNumber;
                newV.r8 = n->Range.Value;
                f->raiseProperty(elem, uia::prop::RangeValueValue, oldV, newV);
                break;
            case AccEventKind::Name:
            case AccEventKind::Value: {
                Bstr before(e.OldText), after(e.Kind == AccEventKind::Name ? n->Name : n->Value);
                oldV.vt = newV.vt = uia::kVtBstr;
                oldV.ptr = before.p;
                newV.ptr = after.p;
                f->raiseProperty(elem, e.Kind == AccEventKind::Name ? uia::prop::Name : uia::prop::ValueValue, oldV,
                                 newV);
                break;
            }
            case AccEventKind::Structure:
                break;
        }
        winrt::Release(elem);
    }
}

bool WindowAccess::Notify(std::string_view text, std::string_view activity) {
    const Functions& f = fns();
    if (!f.raiseNotification || !f.allocString) return false;
    void* root = impl_->provider.Root();
    Bstr display(text), id(activity);
    const HRESULT hr =
        f.raiseNotification(root, kNotificationKindOther, kNotificationProcessingImportantAll, display.p, id.p);
    winrt::Release(root);
    return SUCCEEDED(hr);
}

}  // namespace bexo::ui
