#include "hid/counting.h"

#include <vector>

namespace bexo::hid {
namespace {

thread_local RequestCount* current = nullptr;

class CountingDevice final : public Device {
public:
    explicit CountingDevice(DevicePtr inner) : Device(inner->Info()), inner_(std::move(inner)) {}
    Device& Inner() { return *inner_; }

    Result<size_t> Write(std::span<const uint8_t> data, Millis timeout) override {
        if (!data.empty()) RequestCount::Add();
        return inner_->Write(data, timeout);
    }
    Result<std::vector<uint8_t>> Read(Millis timeout) override { return inner_->Read(timeout); }
    Status SetFeature(std::span<const uint8_t> data) override {
        RequestCount::Add();
        return inner_->SetFeature(data);
    }
    Result<std::vector<uint8_t>> GetFeature(uint8_t reportID) override {
        RequestCount::Add();
        return inner_->GetFeature(reportID);
    }
    Result<std::vector<uint8_t>> GetInputReport(uint8_t reportID) override {
        RequestCount::Add();
        return inner_->GetInputReport(reportID);
    }
    void Flush() override { inner_->Flush(); }
    Status Close() override { return inner_->Close(); }
    Result<std::vector<ValueCap>> ValueCaps(ReportType type) override { return inner_->ValueCaps(type); }
    Result<uint32_t> UsageValue(const ValueCap& cap, std::span<const uint8_t> report) override {
        return inner_->UsageValue(cap, report);
    }

private:
    DevicePtr inner_;
};

Result<DevicePtr> wrap(Result<DevicePtr> opened) {
    if (!opened) return opened;
    return DevicePtr(new CountingDevice(std::move(*opened)));
}

}  // namespace

RequestCount::RequestCount() : outer_(current) {
    current = this;
}

RequestCount::~RequestCount() {
    current = outer_;
}

uint32_t RequestCount::Take() {
    const uint32_t n = count_;
    count_ = 0;
    return n;
}

void RequestCount::Add() {
    // Nested counts all see the request: a query counted per device inside a pass counted whole.
    for (RequestCount* c = current; c; c = c->outer_)
        ++c->count_;
}

Result<DevicePtr> CountingBackend::Open(const DeviceInfo& info) {
    return wrap(inner_.Open(info));
}

Result<DevicePtr> CountingBackend::OpenReadOnly(const DeviceInfo& info) {
    return wrap(inner_.OpenReadOnly(info));
}

Result<DevicePtr> CountingBackend::OpenFeature(const DeviceInfo& info) {
    return wrap(inner_.OpenFeature(info));
}

Result<ReportFrom> CountingBackend::ReadAny(std::span<Device* const> devices, Millis timeout) {
    // The devices were opened through this backend: the inner one reads its own.
    std::vector<Device*> inner;
    inner.reserve(devices.size());
    for (Device* d : devices)
        inner.push_back(&static_cast<CountingDevice*>(d)->Inner());
    return inner_.ReadAny(inner, timeout);
}

}  // namespace bexo::hid
