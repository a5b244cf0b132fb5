// The rig operations: the exports of the command families, and SETVFO's band and VFO
// selection that both families share.
#include "commands.h"
#include "exchange.h"
#include "rig.h"

namespace rig {
namespace {

// Families other than 1 and 4 send nothing: the selections report 0, the setters -1, and the
// frequency operations -1 as well, leaving Frequency as it was.
constexpr CommandSet kNoCommands = {
    .selectBand = [](RigControl *, Band, int16_t) -> int16_t { return 0; },
    .selectVfo = [](RigControl *, int16_t) -> int16_t { return 0; },
    .setFrequency = [](RigControl *, double, int16_t, int16_t) -> int16_t { return -1; },
    .getFrequency = [](RigControl *, int16_t, int16_t) -> int16_t { return -1; },
    .setMode = [](RigControl *, int16_t) -> int16_t { return 0; },
    .setVfoMode = [](RigControl *, int16_t) -> int16_t { return -1; },
    .setDuplexMode = [](RigControl *, int16_t) -> int16_t { return -1; },
    .setOffset = [](RigControl *, double) -> int16_t { return -1; },
    .lockDial = [](RigControl *, int16_t) -> int16_t { return 0; },
    .setMemoryMode = [](RigControl *) -> int16_t { return -1; },
};

// Looked up again from the record on each call, so a changed RigFamily takes effect with the next
// command. An unknown family gets a full table too, so callers can call through any entry without
// a null check.
const CommandSet &CommandsOf(const RigControl *rig) {
    switch (rig->RigFamily) {
        case kFramedFamily:
            return kFramedCommands;
        case kAsciiFamily:
            return kAsciiCommands;
        default:
            return kNoCommands;
    }
}

}  // namespace

// Also called by the framed family's frequency operations, which go on only when it returns 0. It
// takes no CallBound of its own and relies on the one its exporting caller holds.
int16_t SetVfo(RigControl *rig, int16_t vfo, int16_t bands) {
    const VfoSelection selection = SelectionOf(vfo);
    // A selection without a band sends nothing and counts as success, so a caller such as
    // SETRIGMODE carries on with whatever the transceiver has selected.
    if (!selection.band) return 0;
    const CommandSet &commands = CommandsOf(rig);
    // The band goes first and a failure there stops the VFO command. The framed selectBand returns
    // 0 unsent when bands is not kSelectBands, and the VFO is then still selected.
    if (const int16_t result = commands.selectBand(rig, *selection.band, bands); result != 0) {
        return result;
    }
    // A negative vfo marks a selection of the band alone.
    if (selection.vfo < 0) return 0;
    return commands.selectVfo(rig, selection.vfo);
}

}  // namespace rig

// Every export answers -1 and sends nothing while the port is not open; each holds a
// CallBound, so that all its reads together end within the call's wall-time bound.
using rig::CallBound;
using rig::CommandsOf;
using rig::PortIsOpen;

extern "C" {

RIG_API int16_t SETVFO(RigControl *rig, int16_t vfo, int16_t bands) {
    if (!PortIsOpen(rig)) return -1;
    // Must be a named local: it then lives until the return value has been computed, whereas an
    // unnamed temporary would drop the deadline before the first read.
    const CallBound bound(rig);
    return rig::SetVfo(rig, vfo, bands);
}

RIG_API int16_t SWITCHTOSUB(RigControl *rig, int16_t bands) {
    if (!PortIsOpen(rig)) return -1;
    const CallBound bound(rig);
    return CommandsOf(rig).selectBand(rig, rig::Band::kSub, bands);
}

RIG_API int16_t SWITCHTOMAIN(RigControl *rig, int16_t bands) {
    if (!PortIsOpen(rig)) return -1;
    const CallBound bound(rig);
    return CommandsOf(rig).selectBand(rig, rig::Band::kMain, bands);
}

RIG_API int16_t MAINTOSUB(RigControl *rig, int16_t bands) {
    if (!PortIsOpen(rig)) return -1;
    const CallBound bound(rig);
    return CommandsOf(rig).selectBand(rig, rig::Band::kMainToSub, bands);
}

// No SetVfo here, unlike SETRIGMODE: the framed setFrequency selects for itself, after encoding
// the frequency, so a refused value returns -1 before anything is sent.
RIG_API int16_t SETFREQUENCY(RigControl *rig, double frequency, int16_t vfo, int16_t bands) {
    if (!PortIsOpen(rig)) return -1;
    const CallBound bound(rig);
    return CommandsOf(rig).setFrequency(rig, frequency, vfo, bands);
}

// The return value is only a status; the framed family stores the reading in rig->Frequency, and
// only on success. There a negative bands skips the selection and reads what is currently
// selected.
RIG_API int16_t GETFREQUENCY(RigControl *rig, int16_t vfo, int16_t bands) {
    if (!PortIsOpen(rig)) return -1;
    const CallBound bound(rig);
    return CommandsOf(rig).getFrequency(rig, vfo, bands);
}

RIG_API int16_t SETRIGMODE(RigControl *rig, int16_t mode, int16_t vfo, int16_t bands) {
    if (!PortIsOpen(rig)) return -1;
    const CallBound bound(rig);
    // The selection comes first and its failure is returned as it is, so the mode is not sent to a
    // VFO that was not asked for. In the framed family an unknown mode then returns 0 without a
    // mode frame, though the selection has already gone out.
    if (const int16_t result = rig::SetVfo(rig, vfo, bands); result != 0) return result;
    return CommandsOf(rig).setMode(rig, mode);
}

RIG_API int16_t SETVFOMODE(RigControl *rig, int16_t setting) {
    if (!PortIsOpen(rig)) return -1;
    const CallBound bound(rig);
    // In the framed family 1 turns split on and every other value turns it off.
    return CommandsOf(rig).setVfoMode(rig, setting);
}

RIG_API int16_t SETDUPLEXMODE(RigControl *rig, int16_t duplex) {
    if (!PortIsOpen(rig)) return -1;
    const CallBound bound(rig);
    return CommandsOf(rig).setDuplexMode(rig, duplex);
}

RIG_API int16_t SETOFFSETFREQ(RigControl *rig, double offset) {
    if (!PortIsOpen(rig)) return -1;
    const CallBound bound(rig);
    // The framed family answers -1 without sending when the offset is negative, not finite or too
    // large to encode.
    return CommandsOf(rig).setOffset(rig, offset);
}

RIG_API int16_t LOCKDIAL(RigControl *rig, int16_t lock) {
    if (!PortIsOpen(rig)) return -1;
    const CallBound bound(rig);
    return CommandsOf(rig).lockDial(rig, lock);
}

// The second argument is unnamed and has no effect.
RIG_API int16_t SETMEMORYMODE(RigControl *rig, int16_t) {
    if (!PortIsOpen(rig)) return -1;
    const CallBound bound(rig);
    return CommandsOf(rig).setMemoryMode(rig);
}
}
