// The daemons' answer for a device's result.
#pragma once

#include "daemons/hamlib_protocol.h"
#include "devices/device_result.h"

namespace gstation::daemons {

inline int hamlibCode(const DeviceResult &result) {
    switch (result.status) {
        case DeviceResult::Status::Ok:
            return hamlib::kOk;
        case DeviceResult::Status::NotAnswering:
            return hamlib::kTimeout;
        case DeviceResult::Status::NotAvailable:
            return hamlib::kNotAvailable;
        case DeviceResult::Status::OutOfLimits:
            return hamlib::kInvalid;
        case DeviceResult::Status::Cancelled:
            return hamlib::kRejected;
        case DeviceResult::Status::Failed:
            break;
    }
    return hamlib::kIoError;
}

}  // namespace gstation::daemons
