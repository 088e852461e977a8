// The Windows HID adapter: enumeration, and the overlapped read and write with their time-outs against a
// real handle that never answers (a named pipe opened like a device).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/win32_util.h"
#include "hid/hid.h"

namespace bexo::hid {
namespace {

TEST(WinHID, EnumerationSucceeds) {
    // Wine has no HID hardware to show; the enumeration itself must still work.
    auto en = PlatformBackend().EnumerateWithDiagnostics();
    ASSERT_TRUE(en) << en.error().Message();
    for (const auto& d : en->Devices)
        EXPECT_FALSE(d.Path.empty());
}

// The server end of a pipe that reads and writes only when the test says so.
struct Pipe {
    std::string path;
    win::Handle server;
    Pipe(const char* name, DWORD bufferSize) {
        path = std::string("\\\\.\\pipe\\bexo-hid-test-") + name + "-" + std::to_string(GetCurrentProcessId());
        server = win::Handle(CreateNamedPipeW(win::Wide(path).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                              1, bufferSize, bufferSize, 0, nullptr));
    }
    DeviceInfo info(uint16_t in, uint16_t out) const {
        DeviceInfo d;
        d.Path = path;
        d.InputReportLen = in;
        d.OutputReportLen = out;
        return d;
    }
    void send(const std::string& bytes) {
        DWORD n = 0;
        ASSERT_TRUE(WriteFile(server.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
    }
    std::string receive(size_t len) {
        std::string buf(len, '\0');
        DWORD n = 0;
        if (!ReadFile(server.get(), buf.data(), static_cast<DWORD>(len), &n, nullptr)) return "";
        buf.resize(n);
        return buf;
    }
};

TEST(WinHID, ReadTimesOutAndTheNextReadGetsTheReport) {
    Pipe pipe("read", 4096);
    ASSERT_TRUE(pipe.server.valid());
    auto dev = PlatformBackend().Open(pipe.info(8, 4));
    ASSERT_TRUE(dev) << dev.error().Message();
    // Nothing is sent: every read is cancelled after its wait and reports the time-out.
    for (int i = 0; i < 3; ++i) {
        auto r = (*dev)->Read(Millis(30));
        ASSERT_FALSE(r);
        EXPECT_TRUE(IsTimeout(r.error())) << r.error().Message();
        EXPECT_EQ(r.error().Message(), "hid read timeout");
    }
    // The cancelled reads took nothing: the report that comes late goes to the next read, whole.
    pipe.send(std::string("\x11\x01\x02\x03\x04\x05\x06\x07", 8));
    auto r = (*dev)->Read(Millis(2000));
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(*r, (std::vector<uint8_t>{0x11, 1, 2, 3, 4, 5, 6, 7}));
    // Writes are padded to the output report length.
    const uint8_t small[] = {0xAB};
    auto w = (*dev)->Write(small, Millis(2000));
    ASSERT_TRUE(w) << w.error().Message();
    EXPECT_EQ(*w, 4u);
    EXPECT_EQ(pipe.receive(4), std::string("\xAB\0\0\0", 4));
    EXPECT_EQ((*dev)->Write({}, Millis(10)).value(), 0u);
    EXPECT_TRUE((*dev)->Close());
    EXPECT_TRUE((*dev)->Close());
    EXPECT_FALSE((*dev)->Read(Millis(10)));
}

TEST(WinHID, WriteThatNobodyTakesTimesOut) {
    Pipe pipe("write", 0);
    ASSERT_TRUE(pipe.server.valid());
    auto dev = PlatformBackend().Open(pipe.info(8, 0));
    ASSERT_TRUE(dev) << dev.error().Message();
    // A pipe without buffer space holds a write until the other end reads; nobody does here.
    const std::vector<uint8_t> big(256 * 1024, 0x5A);
    bool timedOut = false;
    for (int i = 0; i < 4 && !timedOut; ++i) {
        auto w = (*dev)->Write(big, Millis(30));
        if (!w) {
            EXPECT_TRUE(IsTimeout(w.error())) << w.error().Message();
            timedOut = true;
        }
    }
    EXPECT_TRUE(timedOut) << "the pipe took every write";
    // The device still works after the cancelled write, and closing it waits for nothing left behind.
    auto r = (*dev)->Read(Millis(20));
    ASSERT_FALSE(r);
    EXPECT_TRUE(IsTimeout(r.error()));
    EXPECT_TRUE((*dev)->Close());
}

// The collections of one device each carry their own reports: one wait covers both handles, and a
// report the losing read took meanwhile waits for that handle's next read instead of being lost.
TEST(WinHID, ReadAnyTakesTheFirstReportAndKeepsTheOther) {
    Pipe a("any-a", 4096), b("any-b", 4096);
    ASSERT_TRUE(a.server.valid() && b.server.valid());
    auto da = PlatformBackend().Open(a.info(7, 7));
    auto db = PlatformBackend().Open(b.info(20, 20));
    ASSERT_TRUE(da && db);
    Device* both[] = {da->get(), db->get()};

    auto r = PlatformBackend().ReadAny(both, Millis(30));
    ASSERT_FALSE(r);
    EXPECT_TRUE(IsTimeout(r.error())) << r.error().Message();

    b.send(std::string("\x11\x01\x06\x1a\x2a", 5));
    r = PlatformBackend().ReadAny(both, Millis(2000));
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->Index, 1u);
    EXPECT_EQ(r->Report, (std::vector<uint8_t>{0x11, 0x01, 0x06, 0x1A, 0x2A}));

    // Both have a report: the first device's comes first, the second's stays for its next read.
    a.send(std::string("\x10\x03\x8f\x00\x1a\x09\x00", 7));
    b.send(std::string("\x11\x02\x06\x1a\x33", 5));
    Sleep(50);
    r = PlatformBackend().ReadAny(both, Millis(2000));
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->Index, 0u);
    EXPECT_EQ(r->Report[2], 0x8F);
    auto held = (*db)->Read(Millis(10));
    ASSERT_TRUE(held) << held.error().Message();
    EXPECT_EQ(*held, (std::vector<uint8_t>{0x11, 0x02, 0x06, 0x1A, 0x33}));

    // A flush drops what a handle kept.
    a.send(std::string("\x10\x04\x8f\x00\x1a\x09\x00", 7));
    b.send(std::string("\x11\x04\x06\x1a\x44", 5));
    Sleep(50);
    r = PlatformBackend().ReadAny(both, Millis(2000));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Index, 0u);
    (*db)->Flush();
    auto none = (*db)->Read(Millis(20));
    ASSERT_FALSE(none);
    EXPECT_TRUE(IsTimeout(none.error()));
    EXPECT_TRUE((*da)->Close());
    EXPECT_TRUE((*db)->Close());
}

TEST(WinHID, OpenFailures) {
    DeviceInfo missing;
    missing.Path = "\\\\.\\pipe\\bexo-no-such-pipe";
    auto d = PlatformBackend().Open(missing);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().Message().rfind("CreateFile(\\\\.\\pipe\\bexo-no-such-pipe): ", 0), 0u) << d.error().Message();
    d = PlatformBackend().OpenReadOnly(missing);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().Message().rfind("CreateFile(ro \\\\.\\pipe\\bexo-no-such-pipe): ", 0), 0u);
    d = PlatformBackend().OpenFeature(missing);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().Message().rfind("CreateFile(feature \\\\.\\pipe\\bexo-no-such-pipe): ", 0), 0u);
    DeviceInfo nul;
    nul.Path = std::string("\\\\.\\pipe\\a\0b", 12);
    EXPECT_FALSE(PlatformBackend().Open(nul));
}

TEST(WinHID, FeatureCallsOnAHandleThatIsNoDeviceFailCleanly) {
    Pipe pipe("feature", 4096);
    ASSERT_TRUE(pipe.server.valid());
    auto dev = PlatformBackend().OpenFeature(pipe.info(0, 0));
    ASSERT_TRUE(dev) << dev.error().Message();
    EXPECT_FALSE((*dev)->GetFeature(0));
    EXPECT_FALSE((*dev)->ValueCaps(ReportType::Feature));
    (*dev)->Flush();
    EXPECT_EQ(ReadGenericBatteryStrength(PlatformBackend(), pipe.info(0, 0)), std::nullopt);
}

}  // namespace
}  // namespace bexo::hid
