// The outcome of one device command: success, or a failure with a short reason.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace gstation {

struct DeviceResult {
    // What went wrong, for callers that answer in codes of their own (the network daemons map
    // NotAvailable onto their "not available" code, NotAnswering onto a time-out).
    enum class Status : std::uint8_t {
        Ok,
        NotAnswering,  // the device did not reply within its bound
        NotAvailable,  // the device kind or the transceiver family cannot carry the command
        OutOfLimits,   // a target outside the device's limits; nothing was sent
        Cancelled,     // cancel() ended the command; the motors were stopped
        Failed,        // any other failure; the message says which
    };

    Status status = Status::Ok;
    std::string message;  // empty on success, else a short phrase: "not answering"

    bool ok() const { return status == Status::Ok; }
    explicit operator bool() const { return ok(); }

    static DeviceResult success() { return {}; }
    static DeviceResult failure(Status status, std::string message) {
        return {status, std::move(message)};
    }
    static DeviceResult notAnswering() { return failure(Status::NotAnswering, "not answering"); }
    static DeviceResult notAvailable() { return failure(Status::NotAvailable, "not available"); }
};

}  // namespace gstation
