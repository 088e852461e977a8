// The flyout's real window: creation, placement on the work area, WM_PAINT through a fresh canvas, the
// pop-up menu and the clipboard, and no GDI or USER objects left behind by opening and closing it.
#include <windows.h>
#include <gtest/gtest.h>
#include <oleacc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "base/env.h"
#include "base/file.h"
#include "base/format.h"
#include "battery/manager.h"
#include "config/store.h"
#include "gallery/flyout_gallery.h"
#include "ui/flyout/flyout.h"
#include "ui/flyout/home_ids.h"

namespace bexo::wintest {
namespace {

using namespace std::chrono_literals;
using battery::DeviceBattery;

std::vector<DeviceBattery> fleet(int n) {
    std::vector<DeviceBattery> out;
    for (int i = 0; i < n; i++) {
        DeviceBattery d;
        d.ID = Sprintf("hid:%04X:0001", i);
        d.Name = Sprintf("Dev %02d", i);
        d.Type = battery::DeviceType::Mouse;
        d.Level = d.LastKnown = 90 - i;
        d.State = battery::ChargeState::Discharging;
        out.push_back(std::move(d));
    }
    return out;
}

// Runs the window's messages until cond holds or a deadline that only a broken run reaches.
template <class F>
bool pumpUntil(F cond) {
    auto end = std::chrono::steady_clock::now() + 60s;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        Sleep(1);
    }
    return true;
}

// Live GDI objects of this process. Wine's GetGuiResources is a stub that answers 0, so they are
// counted in the GDI handle table the process environment block points to, as on Windows: 24-byte
// entries whose type byte (offset 14) is cleared when the object is deleted.
size_t liveGdiObjects() {
    using GetPeb = void* WINAPI();
    static auto* getPeb = reinterpret_cast<GetPeb*>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetCurrentPeb")));
    if (!getPeb) return 0;
    auto* peb = static_cast<unsigned char*>(getPeb());
    auto* table = *reinterpret_cast<unsigned char**>(peb + 0xF8);  // GdiSharedHandleTable
    if (!table) return 0;
    MEMORY_BASIC_INFORMATION mbi{};
    if (!VirtualQuery(table, &mbi, sizeof mbi)) return 0;
    size_t bytes = size_t(static_cast<unsigned char*>(mbi.BaseAddress) + mbi.RegionSize - table);
    size_t n = std::min<size_t>(bytes / 24, 0x10000), live = 0;
    for (size_t i = 0; i < n; i++)
        live += table[i * 24 + 14] != 0;
    return live;
}

// The windows of these tests live on a virtual desktop of their own. On the bare X display of the
// test run every hide of a focused window waits two seconds for a window manager that is not there;
// inside a Wine virtual desktop it takes a few milliseconds, as on Windows.
HDESK testDesktop() {
    static HDESK desk = [] {
        const wchar_t size[] = L"1280x800";
        RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\Explorer\\Desktops", L"bexo-flyout-test", REG_SZ, size,
                        sizeof size);
        return CreateDesktopW(L"bexo-flyout-test", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    }();
    return desk;
}

// Runs fn on the one thread that lives on the test desktop: a thread that has used windows cannot change
// desktops, so every window test hands its body to it.
template <class F>
void onTestDesktop(F fn) {
    static std::mutex mu;
    static std::condition_variable cv;
    static std::function<void()> job;
    static bool done = false;
    static std::thread worker = [] {
        std::thread t([] {
            bool ok = SetThreadDesktop(testDesktop());
            for (;;) {
                std::unique_lock lock(mu);
                cv.wait(lock, [] { return bool(job); });
                auto j = std::move(job);
                job = nullptr;
                lock.unlock();
                if (ok)
                    j();
                else
                    ADD_FAILURE() << "SetThreadDesktop failed";
                lock.lock();
                done = true;
                cv.notify_all();
            }
        });
        t.detach();
        return std::thread();
    }();
    (void)worker;
    std::unique_lock lock(mu);
    done = false;
    job = [&] { fn(); };
    cv.notify_all();
    cv.wait(lock, [] { return done; });
}

class WinFlyout : public ::testing::Test {
protected:
    std::string dir;
    std::unique_ptr<config::Store> store;
    std::vector<DeviceBattery> devices = fleet(5);
    std::unique_ptr<battery::Manager> mgr;
    std::unique_ptr<ui::FlyoutWindow> win;
    HWND hwnd = nullptr;

    void SetUp() override {
        dir = fs::Join(TempDir(), "bexo-flyout-test");
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        (void)fs::CreateDirectories(dir);
        store = config::Store::LoadFrom(dir);
        battery::ManagerDeps deps;
        deps.sources = {};
        deps.sources.ReadSystemBattery = [this] { return devices; };
        deps.statusPath = fs::Join(dir, "status.json");
        deps.persistHistory = false;
        mgr = std::make_unique<battery::Manager>(store.get(), std::move(deps));
        mgr->Refresh();
    }
    // On the test desktop's thread.
    void create() {
        auto w = ui::newFlyout(nullptr, *mgr, *store, {});
        ASSERT_TRUE(w) << w.error().Message();
        win = std::move(*w);
        hwnd = FindWindowW(L"BexoFlyoutWnd", L"Bexo");
        ASSERT_NE(hwnd, nullptr);
    }
    void destroy() { win.reset(); }
    template <class F>
    void run(F body) {
        onTestDesktop([&] {
            create();
            if (!HasFatalFailure()) body();
            destroy();
        });
    }
    void TearDown() override {
        mgr.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    ui::Flyout& fly() { return win->flyout(); }
    void openFully() {
        fly().Show();
        ASSERT_TRUE(pumpUntil([&] { return !fly().animActive; }));
    }
    void paintNow() { RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }
};

TEST_F(WinFlyout, IsCreatedHiddenAsATopmostToolPopup) {
    run([&] {
        EXPECT_FALSE(IsWindowVisible(hwnd));
        LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE), ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
        EXPECT_TRUE(style & WS_POPUP);
        EXPECT_EQ(ex & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW), WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
    });
}

TEST_F(WinFlyout, ShowPlacesItInTheBottomRightCornerOfTheWorkAreaAndPaints) {
    run([&] {
        openFully();
        ASSERT_TRUE(IsWindowVisible(hwnd));
        RECT work{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        const float s = fly().scale;
        const int W = int(364 * s), H = int(428 * s), m = int(12 * s);
        RECT r{};
        GetWindowRect(hwnd, &r);
        EXPECT_EQ(r.right - r.left, W);
        EXPECT_EQ(r.bottom - r.top, H);
        EXPECT_EQ(r.left, work.right - W - m);
        EXPECT_EQ(r.top, work.bottom - H - m);
        // The open animation leaves the window opaque and no longer layered.
        EXPECT_FALSE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED);

        // WM_PAINT draws the home view: its hit areas are those of this frame, and the window shows it.
        fly().hitAreas.clear();
        paintNow();
        ASSERT_FALSE(fly().hitAreas.empty());
        EXPECT_EQ(fly().hitAreas.back().ID, "exit");
        EXPECT_EQ(fly().tileRects.size(), 5u);
        HDC dc = GetDC(hwnd);
        COLORREF corner = GetPixel(dc, 3, 3), card = GetPixel(dc, int(30 * s), int(120 * s));
        ReleaseDC(hwnd, dc);
        EXPECT_NE(corner, CLR_INVALID);
        EXPECT_NE(corner, card);  // the hero card is not the background

        // Losing activation hides it, once.
        int hides = 0;
        fly().onHide = [&] { hides++; };
        SendMessageW(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
        EXPECT_FALSE(IsWindowVisible(hwnd));
        EXPECT_EQ(hides, 1);
    });
}

TEST_F(WinFlyout, TheWindowProcedureHandsMessagesToTheFlyout) {
    run([&] {
        openFully();
        paintNow();
        const ui::rectF r = fly().tileRects[1];
        LPARAM at = MAKELPARAM(int(r.X + r.W / 2), int(r.Y + r.H / 2));
        SendMessageW(hwnd, WM_MOUSEMOVE, 0, at);
        EXPECT_EQ(fly().hoverID, "row:1");
        // The hand cursor over a card.
        EXPECT_EQ(SendMessageW(hwnd, WM_SETCURSOR, WPARAM(hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), 1);
        SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(hwnd, WM_LBUTTONUP, 0, at);
        EXPECT_EQ(fly().expandedID, devices[1].ID);
        EXPECT_EQ(SendMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0), 0);
        EXPECT_EQ(fly().expandedID, "");
        // Coordinates are signed: a point left of the window hits nothing.
        SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(-5, 20));
        EXPECT_EQ(fly().hoverID, "");
        EXPECT_EQ(SendMessageW(hwnd, WM_ERASEBKGND, 0, 0), 1);
        EXPECT_TRUE(IsWindowVisible(hwnd));
    });
}

TEST_F(WinFlyout, OpeningAndClosingLeavesNoGdiOrUserObjectsBehind) {
    run([&] {
        // The counter sees objects come and go.
        size_t base = liveGdiObjects();
        HBRUSH probe[5];
        for (auto& b : probe)
            b = CreateSolidBrush(RGB(1, 2, 3));
        ASSERT_EQ(liveGdiObjects(), base + 5);
        for (auto b : probe)
            DeleteObject(b);
        ASSERT_EQ(liveGdiObjects(), base);

        // Warm up: the first paint opens the fonts and decodes the brand images for good.
        openFully();
        paintNow();
        fly().Hide();
        size_t gdiBefore = liveGdiObjects();
        DWORD userBefore = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
        for (int i = 0; i < 200; i++) {
            fly().lastHideTime = {};  // the debounce is not what this measures
            fly().Show();
            paintNow();
            fly().finishOpenAnimation();
            paintNow();
            fly().Hide();
        }
        size_t gdiAfter = liveGdiObjects();
        DWORD userAfter = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
        std::printf(
            "after 200 open/close cycles: GDI objects %zu -> %zu, USER objects %lu -> %lu "
            "(GetGuiResources; Wine answers 0)\n",
            gdiBefore, gdiAfter, userBefore, userAfter);
        EXPECT_EQ(gdiAfter, gdiBefore);
        EXPECT_LE(userAfter, userBefore);
    });
}

TEST_F(WinFlyout, PopupMenusAnswerTheChosenCommandAndAreFreed) {
    run([&] {
        openFully();
        ui::Menu menu{{ui::MenuItem::Command(2001, "First"), ui::MenuItem::Separator(),
                       ui::MenuItem::Submenu("More", {ui::MenuItem::Command(2101, "Inner", true)}),
                       ui::MenuItem::Command(2002, "Second", true)}};
        // The keys wait in the thread's queue; the menu's modal loop takes every keyboard message there.
        auto choose = [&](std::vector<WPARAM> keys) {
            for (WPARAM k : keys)
                PostMessageW(hwnd, WM_KEYDOWN, k, 0);
            return fly().host().TrackMenu(menu);
        };
        // The menus shown are caught as they open (WM_INITMENUPOPUP carries each one) and must be gone
        // once TrackMenu returns.
        static std::vector<HMENU> shown;
        static WNDPROC base = nullptr;
        shown.clear();
        base = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(hwnd, GWLP_WNDPROC, LONG_PTR(+[](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
                                  if (msg == WM_INITMENUPOPUP) shown.push_back(reinterpret_cast<HMENU>(wp));
                                  return CallWindowProcW(base, h, msg, wp, lp);
                              })));
        auto before = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
        EXPECT_EQ(choose({VK_DOWN, VK_RETURN}), 2001u);
        EXPECT_EQ(choose({VK_DOWN, VK_DOWN, VK_RIGHT, VK_RETURN}), 2101u);  // the separator is skipped
        EXPECT_EQ(choose({VK_ESCAPE, VK_ESCAPE}), 0u);
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, LONG_PTR(base));
        EXPECT_GE(shown.size(), 4u);  // three menus and one submenu
        for (HMENU m : shown)
            EXPECT_FALSE(IsMenu(m));
        EXPECT_LE(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS), before);
    });
}

// Device names and brands reach menus as they are: an ampersand in one must show, not make the next
// letter the item's access key (a press of that letter would then choose the item).
TEST_F(WinFlyout, AnAmpersandInAMenuItemIsShownNotAnAccessKey) {
    run([&] {
        openFully();
        ui::Menu menu{{ui::MenuItem::Command(2001, "Keyboard"),
                       ui::MenuItem::Submenu("Tom&Jerry pad", {ui::MenuItem::Command(2101, "R&D Mouse (USB)")})}};
        static std::vector<std::wstring> texts;
        static WNDPROC base = nullptr;
        texts.clear();
        base = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(hwnd, GWLP_WNDPROC, LONG_PTR(+[](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
                                  if (msg == WM_INITMENUPOPUP) {
                                      HMENU m = reinterpret_cast<HMENU>(wp);
                                      for (int i = 0; i < GetMenuItemCount(m); i++) {
                                          wchar_t buf[64] = {};
                                          GetMenuStringW(m, UINT(i), buf, 64, MF_BYPOSITION);
                                          texts.push_back(buf);
                                      }
                                  }
                                  return CallWindowProcW(base, h, msg, wp, lp);
                              })));
        // "j" would open "Tom&Jerry pad" and "d" then choose "R&D Mouse": neither is an access key.
        PostMessageW(hwnd, WM_CHAR, 'j', 0);
        PostMessageW(hwnd, WM_CHAR, 'd', 0);
        PostMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
        PostMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
        PostMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_EQ(fly().host().TrackMenu(menu), 0u);
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, LONG_PTR(base));
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[0], L"Keyboard");
        EXPECT_EQ(texts[1], L"Tom&&Jerry pad");
    });
}

TEST_F(WinFlyout, ClipboardTextIsTrimmedAndReadWithinItsBlock) {
    run([&] {
        auto put = [&](const std::wstring& units, bool terminated) {
            ASSERT_TRUE(OpenClipboard(hwnd));
            EmptyClipboard();
            size_t n = units.size() + (terminated ? 1 : 0);
            HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, n * sizeof(wchar_t));
            auto* p = static_cast<wchar_t*>(GlobalLock(g));
            std::copy(units.begin(), units.end(), p);
            if (terminated) p[units.size()] = 0;
            GlobalUnlock(g);
            SetClipboardData(CF_UNICODETEXT, g);
            CloseClipboard();
        };
        put(L"  Mouse \u00e9l\u00e9gante\t\n", true);
        EXPECT_EQ(fly().host().ReadClipboardText(), "Mouse \xc3\xa9l\xc3\xa9gante");
        put(std::wstring(300, L'x'), true);
        EXPECT_EQ(fly().host().ReadClipboardText(), std::string(128, 'x'));
        // An emoji across the 128-unit limit is left out whole rather than cut in half.
        put(std::wstring(127, L'x') + L"\U0001F5B1" + L"y", true);
        EXPECT_EQ(fly().host().ReadClipboardText(), std::string(127, 'x'));
        ASSERT_TRUE(OpenClipboard(hwnd));
        EmptyClipboard();
        CloseClipboard();
        EXPECT_EQ(fly().host().ReadClipboardText(), "");
    });
}

// The home view as Windows draws it (GDI text), for looking at: tools/render-flyout.
TEST(WinFlyoutGallery, WritesTheHomeViewShots) {
    std::vector<std::string> written;
    auto st = gallery::WriteFlyoutShots(fs::Join(BEXO_GALLERY_DIR, "flyout-win64"), &written);
    ASSERT_TRUE(st) << st.error().Message();
    EXPECT_EQ(written.size(), 17u);
}

// The real WM_PAINT path at scale 1.5 with five devices: median of 200 paints. Run on demand
// (--gtest_also_run_disabled_tests); it measures, it does not judge.
// What Wine's UI Automation client can do: a node for a window and its properties. mingw-w64's headers
// leave the client functions out; their signatures are the platform's.
std::string narrow(BSTR b) {
    if (!b) return {};
    char out[512] = {};
    WideCharToMultiByte(CP_UTF8, 0, b, -1, out, sizeof out, nullptr, nullptr);
    return out;
}

// IID_IAccessible, and oleacc's function for reading a window, both taken from the system at run time
// (the import library's IID would clash with the one libuuid defines).
const IID kIIDIAccessible = {0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
HRESULT accessibleObjectFromWindow(HWND hwnd, IAccessible** out) {
    using Fn = HRESULT WINAPI(HWND, DWORD, REFIID, void**);
    static auto* fn = reinterpret_cast<Fn*>(
        reinterpret_cast<void*>(GetProcAddress(LoadLibraryW(L"oleacc.dll"), "AccessibleObjectFromWindow")));
    if (!fn) return E_NOTIMPL;
    return fn(hwnd, DWORD(OBJID_CLIENT), kIIDIAccessible, reinterpret_cast<void**>(out));
}

struct UiaClient {
    using Node = void*;
    using FromHandleFn = HRESULT WINAPI(HWND, Node*);
    using PropertyFn = HRESULT WINAPI(Node, int, VARIANT*);
    using ReleaseFn = BOOL WINAPI(Node);
    HMODULE lib = LoadLibraryW(L"uiautomationcore.dll");
    template <class F>
    F* get(const char* name) {
        return lib ? reinterpret_cast<F*>(reinterpret_cast<void*>(GetProcAddress(lib, name))) : nullptr;
    }
    struct Condition {
        int type;  // 0: true
    };
    struct CacheRequest {
        Condition* view;
        int scope;  // 1: the element
        int* properties;
        int propertyCount;
        int* patterns;
        int patternCount;
        int mode;  // 1: full
    };
    using NavigateFn = HRESULT WINAPI(Node, int, Condition*, CacheRequest*, SAFEARRAY**, BSTR*);
    using NodeFromVariantFn = HRESULT WINAPI(VARIANT*, Node*);
    FromHandleFn* fromHandle = get<FromHandleFn>("UiaNodeFromHandle");
    NavigateFn* navigate = get<NavigateFn>("UiaNavigate");
    NodeFromVariantFn* nodeFromVariant = get<NodeFromVariantFn>("UiaHUiaNodeFromVariant");
    PropertyFn* property = get<PropertyFn>("UiaGetPropertyValue");
    ReleaseFn* release = get<ReleaseFn>("UiaNodeRelease");

    // The node in a direction (1 next sibling, 3 first child), or null. The nodes live as long as the
    // test process; Wine frees them with it.
    Node step(Node from, int dir) {
        Condition all{0};
        CacheRequest req{&all, 1, nullptr, 0, nullptr, 0, 1};
        SAFEARRAY* data = nullptr;
        BSTR shape = nullptr;
        if (FAILED(navigate(from, dir, &all, &req, &data, &shape)) || !data) return nullptr;
        LONG at[2] = {0, 0};
        VARIANT v;
        VariantInit(&v);
        Node out = nullptr;
        if (SUCCEEDED(SafeArrayGetElement(data, at, &v))) nodeFromVariant(&v, &out);
        SafeArrayDestroy(data);
        SysFreeString(shape);
        return out;
    }
    std::string text(Node n, int prop) {
        VARIANT v;
        VariantInit(&v);
        std::string out;
        if (SUCCEEDED(property(n, prop, &v)) && v.vt == VT_BSTR) out = narrow(v.bstrVal);
        VariantClear(&v);
        return out;
    }
    long number(Node n, int prop) {
        VARIANT v;
        VariantInit(&v);
        long out = -1;
        if (SUCCEEDED(property(n, prop, &v)) && v.vt == VT_I4) out = v.lVal;
        VariantClear(&v);
        return out;
    }
};

// A screen reader's view of the real window: MSAA through AccessibleObjectFromWindow (the window
// answers WM_GETOBJECT with its own IAccessible), read with the platform's own interface declarations,
// and UI Automation's node for the window where Wine's client has one.
TEST_F(WinFlyout, ScreenReadersReadTheRealWindow) {
    run([&] {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        openFully();
        paintNow();
        IAccessible* acc = nullptr;
        ASSERT_EQ(accessibleObjectFromWindow(hwnd, &acc), S_OK);
        ASSERT_TRUE(acc);
        long count = 0;
        EXPECT_EQ(acc->get_accChildCount(&count), S_OK);
        EXPECT_EQ(size_t(count), fly().access.Nodes.size() - 1);
        std::map<std::string, std::pair<long, long>> seen;  // name -> role, state
        for (long i = 1; i <= count; i++) {
            VARIANT child;
            VariantInit(&child);
            child.vt = VT_I4;
            child.lVal = i;
            BSTR name = nullptr;
            acc->get_accName(child, &name);
            VARIANT role, state;
            VariantInit(&role);
            VariantInit(&state);
            acc->get_accRole(child, &role);
            acc->get_accState(child, &state);
            seen[narrow(name)] = {role.lVal, state.lVal};
            SysFreeString(name);
        }
        for (const auto& d : devices) {
            ASSERT_TRUE(seen.count(d.Name)) << d.Name;
            EXPECT_EQ(seen[d.Name].first, ROLE_SYSTEM_PUSHBUTTON);
            EXPECT_TRUE(seen[d.Name].second & STATE_SYSTEM_FOCUSABLE);
        }
        EXPECT_EQ(seen["Settings"].first, ROLE_SYSTEM_PUSHBUTTON);
        EXPECT_EQ(seen["Quit"].first, ROLE_SYSTEM_PUSHBUTTON);

        // A card's place on the screen is its hit area; its default action opens it.
        const long card = fly().access.IndexOf(ui::homeids::cardKey(devices[1].ID));
        ASSERT_GT(card, 0);
        VARIANT child;
        VariantInit(&child);
        child.vt = VT_I4;
        child.lVal = card;
        long l = 0, t = 0, w = 0, h = 0;
        EXPECT_EQ(acc->accLocation(&l, &t, &w, &h, child), S_OK);
        POINT o{0, 0};
        ClientToScreen(hwnd, &o);
        const ui::rectF& r = fly().tileRects[1];
        EXPECT_EQ(l, o.x + long(r.X));
        EXPECT_EQ(t, o.y + long(r.Y));
        EXPECT_EQ(acc->accDoDefaultAction(child), S_OK);
        EXPECT_EQ(fly().expandedID, devices[1].ID);
        acc->Release();

        // UI Automation: Wine's client reaches the window's provider through UiaReturnRawElementProvider
        // and walks the fragments with UiaNavigate.
        UiaClient uia;
        ASSERT_TRUE(uia.fromHandle && uia.property && uia.navigate && uia.nodeFromVariant) << "no UI Automation client";
        UiaClient::Node root = nullptr;
        ASSERT_EQ(uia.fromHandle(hwnd, &root), S_OK);
        EXPECT_EQ(uia.text(root, 30005), "Bexo");
        EXPECT_EQ(uia.number(root, 30003), 50032);  // a window
        // The detail screen of the card opened above, once painted.
        paintNow();
        std::vector<std::string> names;
        std::map<std::string, UiaClient::Node> byId;
        for (UiaClient::Node c = uia.step(root, 3); c; c = uia.step(c, 1)) {
            names.push_back(uia.text(c, 30005));
            byId[uia.text(c, 30011)] = c;
        }
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names.front(), "Back");  // reading order: the header first on this screen
        EXPECT_EQ(names.back(), "Quit");
        ASSERT_TRUE(byId.count("det:summary"));
        EXPECT_EQ(uia.text(byId["det:summary"], 30005).rfind(devices[1].Name + ", ", 0), 0u);
        EXPECT_EQ(uia.number(byId["det:summary"], 30003), 50020);  // text
        // The quick actions are a group of buttons. (Wine 8's client does not answer the bounding
        // rectangle; MSAA's accLocation above and the native tests check the rectangles.)
        ASSERT_TRUE(byId.count("det:actions"));
        UiaClient::Node bar = uia.step(byId["det:actions"], 3);
        ASSERT_TRUE(bar);
        EXPECT_EQ(uia.text(bar, 30005), "Bar");
        EXPECT_EQ(uia.number(bar, 30003), 50000);
        EXPECT_EQ(uia.text(uia.step(bar, 1), 30005), "Alert");
        CoUninitialize();
    });
}

TEST_F(WinFlyout, DISABLED_PaintTimes) {
    run([&] {
        openFully();
        fly().scale = 1.5f;
        SetWindowPos(hwnd, HWND_TOPMOST, 100, 100, 546, 642, SWP_NOACTIVATE);
        std::vector<double> ms;
        for (int i = 0; i < 200; i++) {
            auto t0 = std::chrono::steady_clock::now();
            paintNow();
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        std::sort(ms.begin(), ms.end());
        std::printf("WM_PAINT 546x642 at scale 1.5, 5 devices: median %.2f ms, p90 %.2f ms\n", ms[100], ms[180]);
    });
}

// Keeps the panel open on the test desktop for BEXO_HOLD_SECONDS (default 10), for looking at it with
// real input (xdotool) and a screenshot of the display. Run on demand.
TEST_F(WinFlyout, DISABLED_HoldOpen) {
    run([&] {
        fly().suppressHide = true;  // the pointer moving in from outside must not close it
        openFully();
        std::string secs = GetEnv("BEXO_HOLD_SECONDS");
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(secs.empty() ? 10 : std::stoi(secs));
        pumpUntil([&] { return std::chrono::steady_clock::now() > end; });
    });
}

}  // namespace
}  // namespace bexo::wintest
