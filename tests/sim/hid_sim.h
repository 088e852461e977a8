#pragma once

// The HID simulator: simulated collections behind the HID port, so the real protocol code runs against
// them. Each collection is described once: what enumeration shows (its DeviceInfo), the model that
// answers at the byte level, the ways it lets the host down, and what the host did to it. A model sees
// every output and feature report the host sends (padded to the collection's lengths, as Windows does)
// and answers only what it understands in its family's framing.
//
// Time is the test's: a read that waits moves the clock by its time-out, an answer arrives at its own
// time, and the context's pause moves the clock too, so a test can check that a query ends within its
// waits. Every operation takes the bus's lock, so a test may read on other threads (the arrival
// listener) while it pushes reports.
//
// A model may serve several collections of one device (add it to each). Every report reaches the host
// through one place (Bus::deliver), as Windows delivers it: to the collection of the device that carries
// its report ID (a collection that names its IDs takes only those; the answer to a request written on
// one collection may so arrive on a sibling), and there a copy to every open handle that reads, each
// with its own queue. A report for a collection with no open handle is lost, as on Windows.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hid/hid.h"
#include "support/fake_clock.h"

namespace bexo::sim {

using Bytes = std::vector<uint8_t>;

// One thing a streaming device does when it is read: send a report, let the read time out, or fail as an
// unplugged device does.
struct StreamItem {
    enum class Kind { Report, Timeout, Error } What = Kind::Report;
    Bytes Report;
};
StreamItem Report(Bytes r);
StreamItem TimeoutItem();
StreamItem ErrorItem();

// What a device says. The base model answers nothing and declares no values: a collection whose device
// never speaks.
class Model {
public:
    virtual ~Model() = default;
    // The input reports that answer an output report, in order.
    virtual std::vector<Bytes> OnOutput(std::span<const uint8_t> /*report*/) { return {}; }
    // The answer that a feature write prepares for the next feature read; nullopt leaves the buffer as is.
    virtual std::optional<Bytes> OnSetFeature(std::span<const uint8_t> /*report*/) { return std::nullopt; }
    // A feature report the device answers by its ID when the host reads it (what reading it may also
    // change in the device is the model's); nullopt: the buffer as the last feature write left it.
    virtual std::optional<Bytes> OnGetFeature(uint8_t /*reportID*/) { return std::nullopt; }
    // Whether the collection declares a feature report of that ID; reading one it does not declare fails,
    // as HidD_GetFeature does.
    virtual bool DeclaresFeature(uint8_t /*reportID*/) { return true; }
    // What the device sends by itself when nothing is queued; nullopt: nothing (the read times out).
    virtual std::optional<StreamItem> Streamed() { return std::nullopt; }
    // The value capabilities the HID parser finds in the collection, and the raw value of one of them in
    // a report of its ID (nullopt: the parser finds no such usage).
    virtual std::vector<hid::ValueCap> Caps(hid::ReportType) { return {}; }
    virtual std::optional<uint32_t> Value(const hid::ValueCap&) { return std::nullopt; }
};

// Ways a device lets the host down.
struct Misbehaviour {
    bool FailOpen = false;
    bool WriteRefused = false;  // the system grants read access only
    bool FailWrite = false;
    bool FailSetFeature = false;
    bool FailGetFeature = false;
    bool Silent = false;        // requests are taken and never answered
    hid::Millis ReplyDelay{0};  // answers come this late: past the read time-out they arrive late
    int ReadErrorAt = 0;        // the Nth read (from 1) fails with a device error
    int GoneFromRead = 0;       // unplugged during the Nth read: it and every later read fail
};

// What the host did to one collection.
struct IoLog {
    int Opens = 0;         // attempts, refused ones too
    std::string OpenMode;  // of the last open: "rw", "ro" or "feature"
    int OpenHandles = 0;   // opened and not yet closed
    int Flushes = 0;
    int Reads = 0;
    int FeatureReads = 0;
    std::vector<Bytes> Writes;         // after padding
    std::vector<Bytes> FeatureWrites;  // after padding
};

class Handle;

// One simulated collection: one path, one top-level collection of a device.
class Collection {
public:
    Collection(hid::DeviceInfo info, std::shared_ptr<sim::Model> model)
        : Info(std::move(info)), Model(std::move(model)) {}

    hid::DeviceInfo Info;
    std::shared_ptr<sim::Model> Model;
    // The input report IDs the collection carries; empty: every report its model sends. A report with
    // another ID goes to the sibling (a collection of the same model) that carries it.
    std::vector<uint8_t> ReportIDs;
    Misbehaviour Bad;
    IoLog Log;

private:
    friend class Bus;
    friend class Handle;
    struct Pending {
        Bytes Report;
        Time ReadyAt;
    };
    std::vector<Handle*> handles_;  // open, in the order they were opened
    Bytes featureBuffer_;           // what a feature read returns now
    std::optional<Pending> featureNext_;
};

// A bus of simulated collections behind the HID port, on the test's clock.
class Bus final : public hid::Backend {
public:
    explicit Bus(test::FakeClock& clock) : clock_(clock) {}

    // The collection's address stays valid for the bus's life. A collection without a path gets one.
    Collection& Add(hid::DeviceInfo info, std::shared_ptr<sim::Model> model);
    // The context a query gets: this bus, its clock, and a pause that moves the clock.
    hid::Context Context();

    // A report the device sends now by itself (to c or the sibling that carries its ID), for readers on
    // other threads.
    void Push(Collection& c, Bytes report);
    // Reports on their way to the open handles of c that no read has taken yet.
    size_t Waiting(const Collection& c) const;
    // What the host did to every collection together, and the most handles that were open at once.
    struct Counts {
        int Opens = 0, Writes = 0, Reads = 0, Flushes = 0, OpenHandles = 0, MaxOpenHandles = 0;
    };
    Counts Totals() const;

    bool EnumerationFails = false;
    // A read that finds nothing waits up to this long on real time for a pushed report before it times
    // out (0: at once); tests whose readers run on threads set it so that they do not spin.
    hid::Millis RealWait{0};

    Result<hid::Enumeration> EnumerateWithDiagnostics() override;
    Result<hid::DevicePtr> Open(const hid::DeviceInfo& info) override;
    Result<hid::DevicePtr> OpenReadOnly(const hid::DeviceInfo& info) override;
    Result<hid::DevicePtr> OpenFeature(const hid::DeviceInfo& info) override;
    Result<hid::ReportFrom> ReadAny(std::span<hid::Device* const> devices, hid::Millis timeout) override;

private:
    friend class Handle;
    Result<hid::DevicePtr> open(const hid::DeviceInfo& info, std::string mode);
    // Every input report reaches the host here: to the collection that carries its report ID (c or a
    // sibling), a copy into the queue of each of its open handles that reads, read from time `at` on.
    // The caller holds the lock.
    void deliver(Collection& c, Bytes report, Time at);
    Collection& route(Collection& c, const Bytes& report);
    // The read of Read and ReadAny; called with the bus locked, it unlocks on return.
    Result<hid::ReportFrom> readAny(std::span<Handle* const> handles, hid::Millis timeout);
    // Moves the clock forward to t; never back (readers on several threads each wait to their own time).
    void moveTo(Time t);

    mutable std::mutex mu_;
    std::condition_variable pushed_;
    test::FakeClock& clock_;
    std::deque<Collection> collections_;  // stable addresses
    int openNow_ = 0, maxOpenNow_ = 0;
};

// A DeviceInfo with the given identity and report lengths.
hid::DeviceInfo Interface(uint16_t vid, uint16_t pid, uint16_t usagePage, uint16_t usage, uint16_t inLen,
                          uint16_t outLen, uint16_t featureLen = 0, std::string manufacturer = "",
                          std::string product = "");

}  // namespace bexo::sim
