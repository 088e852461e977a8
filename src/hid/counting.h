#pragma once

// Counting what a query asks of its device: every request wakes a wireless device's radio. A
// CountingBackend wraps another backend; while a RequestCount lives on a thread, the writes, feature
// writes and reads and input-report requests made on that thread through the wrapper's devices add to
// it. Reads of input reports the device sent are not requests.

#include <cstdint>
#include <memory>

#include "hid/hid.h"

namespace bexo::hid {

class RequestCount {
public:
    RequestCount();
    ~RequestCount();
    RequestCount(const RequestCount&) = delete;
    RequestCount& operator=(const RequestCount&) = delete;
    uint32_t Count() const { return count_; }
    // The count so far, and start again from zero.
    uint32_t Take();

    static void Add();  // one request on this thread (nothing when no count lives)

private:
    uint32_t count_ = 0;
    RequestCount* outer_;
};

class CountingBackend final : public Backend {
public:
    explicit CountingBackend(Backend& inner) : inner_(inner) {}
    Result<Enumeration> EnumerateWithDiagnostics() override { return inner_.EnumerateWithDiagnostics(); }
    Result<DevicePtr> Open(const DeviceInfo& info) override;
    Result<DevicePtr> OpenReadOnly(const DeviceInfo& info) override;
    Result<DevicePtr> OpenFeature(const DeviceInfo& info) override;
    Result<ReportFrom> ReadAny(std::span<Device* const> devices, Millis timeout) override;

private:
    Backend& inner_;
};

}  // namespace bexo::hid
