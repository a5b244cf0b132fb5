/*
 * rig: a radio transceiver on a serial port.
 *
 * The host owns a RigControl record, fills PortNumber, BaudIndex, RigFamily, RigAddress and
 * RigModel in a zero-filled record, calls INITRIGCONTROL to open the port and STOPRIGCONTROL to
 * close it. The library keeps no state of its own: the open port, the description last applied
 * and the last frequency read all live in the record. Every export returns 0 for success and -1
 * for failure or for nothing done, or passes on a negative code of the serial port layer.
 *
 * The record layout is fixed byte for byte: packed, little-endian, IEEE doubles. Bytes named
 * host_* belong to the host and are never read or written; nothing past byte 269 is touched.
 *
 * Serial ports. PortName "COMn" opens the device named by the environment variable RIG_COM<n>
 * when it is set (RIG_COM1=/dev/ttyUSB0), else /dev/ttyS<n-1>. The device must be a terminal; it
 * is opened without becoming the controlling terminal and without waiting for carrier, taken
 * exclusively (an advisory flock, which also holds against root, and TIOCEXCL), and put into raw
 * 8-bit mode without flow control at the speed, parity, data and stop bits of InitString.
 *
 * Negative codes of the serial port layer (CommId after a failed open, results of
 * INITRIGCONTROL and STOPRIGCONTROL):
 *   -1  no such port (invalid name, missing device, not a terminal), or an invalid CommId
 *   -2  the port is in use by another program (or by another record of this one)
 *   -3  the port is not open
 *   -4  the descriptor does not fit the 16-bit CommId
 *   -5  the description could not be applied
 *  -10  any other device error (permission denied, for one: see the dialout group)
 *  -11  unsupported number of data bits
 *  -12  unsupported speed
 *
 * Dcb, 25 bytes, filled from DcbString: bytes 0-3 the speed in bit/s (little-endian), byte 4
 * the parity letter (N, O, E, M or S), byte 5 the data bits, byte 6 the stop bits, byte 7 1 when
 * the text was understood (else the block is zero and cannot be applied), bytes 8-24 zero.
 *
 * Port numbers: 1 to 4 give COM1 to COM4, 64 to 162 give COM1 to COM99; every other number
 * (0, negative, 5 to 63, and 163 and above, whose name would not fit PortName) makes
 * MAKEINITSTR return -1 and leaves PortName as it was.
 *
 * Waits: the library waits in PC timer ticks (65536/1193182 s, about 54.925 ms) on the
 * monotonic clock, sleeping until the tick boundary rather than spinning; the tick count has no
 * midnight restart. Reads time out after 500000 empty polls of the receive queue per byte,
 * after 55 ticks (about 3 s) for one whole reply, and once one export call has spent 110 ticks
 * (about 6 s); a read that ends on a bound is a time-out. Both bounds grow by the time 64
 * bytes take at the line's speed (once for a reply, twice for a call): 2 ticks at 9600 bit/s,
 * 117 ticks (6.4 s) at 110 bit/s.
 *
 * No export writes to a record whose port is not open (PortOpen 0 or CommId negative).
 */
#ifndef RIG_H
#define RIG_H

#include <stdint.h>

#if defined(RIG_BUILD)
#define RIG_API __attribute__((visibility("default")))
#else
#define RIG_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

typedef struct RigControl {
    int16_t InQueueSize;     /*   0 receive queue size (128 once opened) */
    int16_t OutQueueSize;    /*   2 transmit queue size (128 once opened) */
    int16_t CommId;          /*   4 open descriptor; negative code after a failed open */
    double Frequency;        /*   6 MHz, last frequency read by GETFREQUENCY */
    int16_t RigAddress;      /*  14 bus address of the framed family; 4 selects 4-byte frames */
    int16_t PortNumber;      /*  16 1 to 4, or 64 to 162 for COM1 to COM99 */
    int16_t BaudIndex;       /*  18 0 to 8: 110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200 */
    int16_t RigFamily;       /*  20 1 framed binary, 4 ASCII; 3 accepted by MAKEINITSTR only */
    uint8_t host_22[2];      /*  22 host area */
    int16_t PortOpen;        /*  24 -1 while the port is open, 0 otherwise */
    char InitString[65];     /*  26 port description, "COM2: 9600,N,8,1" */
    char LastInitString[65]; /*  91 description the port was last opened with */
    char DcbString[81];      /* 156 copy of InitString that Dcb was filled from */
    char PortName[6];        /* 237 "COM1" to "COM99" */
    uint8_t Dcb[25];         /* 243 port settings, see above */
    int16_t RigModel;        /* 268 model variant of the ASCII family */
} RigControl;

#pragma pack(pop)

/* Builds PortName and InitString from PortNumber, BaudIndex and RigFamily. Returns 0 when all
 * three are valid, else -1; InitString then holds the valid parts only. */
RIG_API int16_t MAKEINITSTR(RigControl *rig);

/* Opens and configures the port, or re-opens it when the description has changed. Returns 0,
 * -1 (invalid settings, port already open with this description, or the open failed: tell them
 * apart by PortOpen and CommId) or the negative code of applying the settings (the port then
 * stays open). */
RIG_API int16_t INITRIGCONTROL(RigControl *rig);

/* Closes the port. Returns the result of closing it, or -1 when no port was open. */
RIG_API int16_t STOPRIGCONTROL(RigControl *rig);

/*
 * Transceiver commands. RigFamily 1 speaks the framed binary protocol (FE FE aa E0 ... FD,
 * aa the low byte of RigAddress), RigFamily 4 the ASCII protocol (";"-terminated commands,
 * variants by RigModel); other families send nothing. Every export returns -1 and sends
 * nothing while the port is not open, and -1 when the line does not take a command (a line
 * that died: an unplugged adapter).
 *
 * vfo: 0 and 1 are VFO A and B on the sub band, 2 and 3 VFO A and B on the main band, 15 keeps
 * the current band and VFO; other values select the sub band and VFO byte vfo (family 1), and
 * negative values the sub band only. bands: the band is selected only when it is 2.
 * mode: 0 USB, 1 LSB, 2 CW, 3 FM, 4 wide FM, 5 AM, 6 CW (the alternate CW code); any other
 * value sends no mode command and is not an error. Frequencies and offsets are in MHz.
 *
 * Choices where the protocols are silent:
 *  - A frequency or offset that is not finite, negative, or above 2147.483647 MHz gives -1
 *    before anything is sent.
 *  - SETFREQUENCY and GETFREQUENCY of families other than 1 and 4 return -1, send nothing and
 *    leave Frequency as it was.
 *  - Family 4 has no frequency letter for vfo 15: SETFREQUENCY and GETFREQUENCY return -1 and
 *    send nothing.
 *  - GETFREQUENCY of family 1 recognises the NG answer FE FE E0 aa FA FD and recovers (jam, one
 *    tick, flush, the read frame again) up to three times, then returns -1. A frame with the
 *    reply header that is too short for its data (under 11 bytes, 10 with RigAddress 4) is not
 *    the reply, and the search skips at most 64 frames that are not the reply before it
 *    returns -1, so a bus that chatters without end cannot hold the caller.
 */
RIG_API int16_t SETVFO(RigControl *rig, int16_t vfo, int16_t bands);
RIG_API int16_t SWITCHTOSUB(RigControl *rig, int16_t bands);
RIG_API int16_t SWITCHTOMAIN(RigControl *rig, int16_t bands);
/* Family 1 only (07 B0); family 4 has no such command and returns 0. */
RIG_API int16_t MAINTOSUB(RigControl *rig, int16_t bands);
RIG_API int16_t SETFREQUENCY(RigControl *rig, double frequency, int16_t vfo, int16_t bands);
/* Sets Frequency (MHz) from the transceiver's answer and returns 0; -1 on a time-out or an
 * answer that is no reading, with Frequency unchanged. Family 4 reads only the command's own
 * two letters, 1 to 11 decimal digits and ";"; family 1 only decimal nibbles (0 to 9). A
 * negative bands reads without selecting band or VFO. */
RIG_API int16_t GETFREQUENCY(RigControl *rig, int16_t vfo, int16_t bands);
RIG_API int16_t SETRIGMODE(RigControl *rig, int16_t mode, int16_t vfo, int16_t bands);
/* Family 1: split on when setting is 1, else off. Family 4: auto-information and scan off. */
RIG_API int16_t SETVFOMODE(RigControl *rig, int16_t setting);
/* Family 1: 0F and the low byte of duplex. Family 4: -1. */
RIG_API int16_t SETDUPLEXMODE(RigControl *rig, int16_t duplex);
/* Family 1: the offset to 100 Hz, up to the 10 MHz digit. Family 4: -1. */
RIG_API int16_t SETOFFSETFREQ(RigControl *rig, double offset);
/* Family 4: LK1 when the low byte of lock is nonzero, else LK0. Family 1 has no dial lock: 0. */
RIG_API int16_t LOCKDIAL(RigControl *rig, int16_t lock);
/* Family 1: memory mode (08 00 0F), whatever the argument. Family 4: -1. */
RIG_API int16_t SETMEMORYMODE(RigControl *rig, int16_t ignored);

/* Exit procedure; does nothing (an open port stays open) and returns 1. */
RIG_API int16_t WEP(int16_t exitType);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
#define RIG_AT(field, pos) static_assert(offsetof(RigControl, field) == (pos), #field " offset")
#define RIG_SIZE(n) static_assert(sizeof(RigControl) == (n), "RigControl size")
#else
#include <stddef.h>
#define RIG_AT(field, pos) _Static_assert(offsetof(RigControl, field) == (pos), #field " offset")
#define RIG_SIZE(n) _Static_assert(sizeof(RigControl) == (n), "RigControl size")
#endif
RIG_AT(InQueueSize, 0);
RIG_AT(OutQueueSize, 2);
RIG_AT(CommId, 4);
RIG_AT(Frequency, 6);
RIG_AT(RigAddress, 14);
RIG_AT(PortNumber, 16);
RIG_AT(BaudIndex, 18);
RIG_AT(RigFamily, 20);
RIG_AT(host_22, 22);
RIG_AT(PortOpen, 24);
RIG_AT(InitString, 26);
RIG_AT(LastInitString, 91);
RIG_AT(DcbString, 156);
RIG_AT(PortName, 237);
RIG_AT(Dcb, 243);
RIG_AT(RigModel, 268);
RIG_SIZE(270);
#undef RIG_AT
#undef RIG_SIZE

#endif /* RIG_H */
