// The driver's entry: each rotor message onto the one session of the process.
#include <mutex>
#include <new>
#include <system_error>

#include "rotctld_driver.h"
#include "rotor_driver.h"
#include "session.h"

namespace {

std::mutex sessionLock;

// Never destroyed: azelgate's own unload sends its close messages after this library's
// static objects would have gone, at the end of the process.
rotctld::Session &TheSession() {
    static rotctld::Session *const session = new rotctld::Session;
    return *session;
}

int32_t Dispatch(uint16_t message, intptr_t param1, intptr_t param2) {
    rotctld::Session &session = TheSession();
    switch (message) {
        case ROTOR_MSG_OPEN:
            return session.Open();
        case ROTOR_MSG_CLOSE:
            return session.Close();
        case ROTOR_MSG_SET_POSITION:
            return session.SetPosition(param1, param2);
        case ROTOR_MSG_GET_POSITION:
        case ROTOR_MSG_GET_POSITION_AD:  // no converter behind a daemon: the position
            return session.GetPosition(reinterpret_cast<int32_t *>(param1),
                                       reinterpret_cast<int32_t *>(param2));
        default:
            return ROTCTLD_UNKNOWN_MESSAGE;
    }
}

}  // namespace

extern "C" int32_t RotorMessage(uint16_t device, uint16_t message, intptr_t param1,
                                intptr_t param2) {
    (void)device;  // always ROTOR_DEVICE
    try {
        const std::lock_guard lock(sessionLock);
        return Dispatch(message, param1, param2);
    } catch (const std::bad_alloc &) {
        return ROTCTLD_INTERNAL_ERROR;
    } catch (const std::system_error &) {  // no thread for a name lookup
        return ROTCTLD_INTERNAL_ERROR;
    }
}
