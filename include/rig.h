/**
 * @file rig.h
 * @brief rig: a radio transceiver on a serial port.
 *
 * The host owns a RigControl record, fills PortNumber, BaudIndex, RigFamily, RigAddress and
 * RigModel in a zero-filled record, calls INITRIGCONTROL to open the port, the command exports
 * while it is open and STOPRIGCONTROL to close it. The library keeps no state of its own: the
 * open port, the description last applied and the last frequency read all live in the record.
 * Every export returns #RIG_OK for success and #RIG_FAILED for failure or for nothing done, or
 * passes on a negative code of the serial port layer (#RIG_PORT_IN_USE and the others below).
 *
 * The record layout is fixed byte for byte: packed, little-endian, IEEE doubles. Bytes named
 * host_* belong to the host and are never read or written; nothing past byte 269 is touched.
 * No export writes to a record whose port is not open (PortOpen 0 or CommId negative).
 *
 * @par Serial ports
 * PortName "COMn" is the port number n of the machine.
 * - Linux: the device named by the environment variable RIG_COM<n> when it is set
 *   (RIG_COM1=/dev/ttyUSB0), else /dev/ttyS<n-1>. The device must be a terminal; it is opened
 *   without becoming the controlling terminal and without waiting for carrier, taken
 *   exclusively (an advisory flock, which also holds against root, and TIOCEXCL), and put into
 *   raw 8-bit mode without flow control at the speed, parity, data and stop bits of InitString.
 *   Serial devices belong to the group dialout; without it the open fails with
 *   #RIG_DEVICE_ERROR.
 * - Windows: the communications device \\\\.\\COMn, opened for exclusive use, with the line
 *   settings that BuildCommDCB reads from the description text itself ("COM2: 9600,N,8,1"),
 *   no flow control, and reads that return at once with what has arrived.
 *
 * @par Port numbers
 * 1 to 4 give COM1 to COM4, 64 to 162 give COM1 to COM99; every other number (0, negative,
 * 5 to 63, and 163 and above, whose name would not fit PortName) makes MAKEINITSTR return
 * #RIG_FAILED and leaves PortName as it was.
 *
 * @par Dcb
 * 25 bytes, filled from DcbString: bytes 0-3 the speed in bit/s (little-endian), byte 4 the
 * parity letter (N, O, E, M or S), byte 5 the data bits, byte 6 the stop bits, byte 7 1 when
 * the text was understood (else the block is zero and cannot be applied), bytes 8-24 zero.
 *
 * @par Waits
 * The library waits in PC timer ticks (65536/1193182 s, about 54.925 ms) on the monotonic
 * clock (the performance counter on Windows), sleeping until the tick boundary rather than
 * spinning; the tick count has no midnight restart. Every command waits one tick after each
 * frame or command it writes. A write that the line does not take for 2 s is abandoned, and
 * the export fails with #RIG_FAILED (a line that died: an unplugged adapter). Discarding
 * input stops after 64 reads of 255 bytes.
 *
 * @par Reply and call bounds
 * Every read of a reply ends as a time-out, whichever comes first:
 * - after 500000 empty polls of the receive queue between two bytes (its length in time
 *   follows the speed of the machine: a fraction of a second on a current PC);
 * - after 4096 bytes without the terminator;
 * - after 55 ticks (about 3 s) for the whole reply, from its first poll (the reply bound);
 * - once 110 ticks (about 6 s) have passed since the export call began (the call bound), so
 *   that the several reads of one call together cannot hold the caller for longer.
 *
 * Both wall-time bounds grow by the time 64 bytes take at the line's speed (11 bits a byte;
 * once for the reply bound, twice for the call bound), so that a slow line still carries a
 * status reply: by 2 ticks at 9600 bit/s (57 and 114 ticks), by 117 ticks (6.4 s) at 110
 * bit/s (172 ticks, about 9.4 s, and 344 ticks, about 18.9 s). A peer that trickles bytes
 * without a terminator therefore holds an export for at most the call bound plus the writes
 * and ticks of its commands.
 */
#ifndef RIG_H
#define RIG_H

#include <stdint.h>

/* RIG_VERSION_MAJOR, _MINOR and _PATCH: the version of the library (also its SONAME / DLL
 * version), made from the project's version when it is built. */
#include "rig_version.h"

/** @cond INTERNAL */
#if defined(_WIN32)
#define RIG_API /* exported by name and ordinal as rig/exports.txt lists them */
#elif defined(RIG_BUILD)
#define RIG_API __attribute__((visibility("default")))
#else
#define RIG_API
#endif
/** @endcond */

#ifdef __cplusplus
extern "C" {
#endif

/** @name Results
 * 0 and -1 are the library's own; the others are passed on from the serial port layer, as
 * CommId after a failed open and as results of INITRIGCONTROL and STOPRIGCONTROL. */
/** @{ */
#define RIG_OK 0 /**< success */
#define RIG_FAILED                                                              \
    -1 /**< failure or nothing done; from the port layer: no such port (invalid \
            name, missing device, not a terminal), or an invalid CommId */
#define RIG_PORT_IN_USE -2 /**< the port is in use by another program (or another record) */
#define RIG_NOT_OPEN -3    /**< the port is not open */
#define RIG_DESCRIPTOR_TOO_LARGE -4 /**< the descriptor does not fit the 16-bit CommId */
#define RIG_CANNOT_APPLY -5         /**< the description could not be applied */
#define RIG_DEVICE_ERROR -10        /**< any other device error (permission denied, for one) */
#define RIG_BAD_DATA_BITS -11       /**< unsupported number of data bits */
#define RIG_BAD_SPEED -12           /**< unsupported speed */
/** @} */

#pragma pack(push, 1)

/** The transceiver record, 270 bytes; the comment of each field starts with its offset. */
typedef struct RigControl {
    int16_t InQueueSize;     /**<   0 receive queue size (128 once opened) */
    int16_t OutQueueSize;    /**<   2 transmit queue size (128 once opened) */
    int16_t CommId;          /**<   4 open descriptor; negative code after a failed open */
    double Frequency;        /**<   6 MHz, last frequency read by GETFREQUENCY */
    int16_t RigAddress;      /**<  14 bus address of the framed family; 4 selects 4-byte frames */
    int16_t PortNumber;      /**<  16 1 to 4, or 64 to 162 for COM1 to COM99 */
    int16_t BaudIndex;       /**<  18 0 to 8: 110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200 */
    int16_t RigFamily;       /**<  20 1 framed binary, 4 ASCII; 3 accepted by MAKEINITSTR only */
    uint8_t host_22[2];      /**<  22 host area */
    int16_t PortOpen;        /**<  24 -1 while the port is open, 0 otherwise */
    char InitString[65];     /**<  26 port description, "COM2: 9600,N,8,1" */
    char LastInitString[65]; /**<  91 description the port was last opened with */
    char DcbString[81];      /**< 156 copy of InitString that Dcb was filled from */
    char PortName[6];        /**< 237 "COM1" to "COM99" */
    uint8_t Dcb[25];         /**< 243 port settings, see above */
    int16_t RigModel;        /**< 268 model variant of the ASCII family */
} RigControl;

#pragma pack(pop)

/**
 * @brief Builds the port name and description from the port number, speed and family.
 *
 * @param rig the host's record
 * @par Reads
 * PortNumber, BaudIndex, RigFamily.
 * @par Writes
 * PortName ("COM1" to "COM99"; left as it was for an invalid PortNumber) and InitString
 * (PortName, ": ", the speed and the framing "N,8,1" for family 1, "N,8,2" for families 3 and
 * 4; the valid parts only when one is invalid).
 * @retval RIG_OK all three inputs are valid
 * @retval RIG_FAILED at least one is not
 * @par Blocks
 * Never.
 */
RIG_API int16_t MAKEINITSTR(RigControl *rig);

/**
 * @brief Opens and configures the port, or re-opens it when the description has changed.
 *
 * @param rig the host's record
 * @par Reads
 * What MAKEINITSTR reads; PortOpen, CommId and LastInitString of an open port.
 * @par Writes
 * What MAKEINITSTR writes; InQueueSize and OutQueueSize (128); CommId (the open port, or the
 * negative code of a failed open); then DcbString, Dcb, LastInitString and PortOpen (-1).
 * A port open with another description is closed first.
 * @retval RIG_OK the port is open and configured
 * @retval RIG_FAILED invalid settings, the port already open with this description, or the
 *         open failed (tell them apart by PortOpen and CommId, which holds the open's code)
 * @retval RIG_NOT_OPEN,RIG_CANNOT_APPLY,RIG_DEVICE_ERROR,RIG_BAD_DATA_BITS,RIG_BAD_SPEED
 *         applying the settings failed; the port stays open
 * @par Blocks
 * On the open and the configuration of the device, which do not wait for carrier: no
 * wait of the library's own.
 */
RIG_API int16_t INITRIGCONTROL(RigControl *rig);

/**
 * @brief Closes the port.
 *
 * @param rig the host's record
 * @par Reads
 * PortOpen, CommId.
 * @par Writes
 * PortOpen (0).
 * @retval RIG_OK the port was closed
 * @retval RIG_FAILED no port was open, or CommId named none
 * @par Blocks
 * On the close of the device only.
 */
RIG_API int16_t STOPRIGCONTROL(RigControl *rig);

/**
 * @name Transceiver commands
 *
 * RigFamily 1 speaks the framed binary protocol (FE FE aa E0 ... FD, aa the low byte of
 * RigAddress; each frame is written once after an input flush and followed by one tick),
 * RigFamily 4 the ASCII protocol (";"-terminated commands, variants by RigModel; each command
 * written after an input flush, the receiver command without, and followed by one tick);
 * other families send nothing.
 *
 * Every command export reads RigFamily, RigAddress, RigModel, PortOpen and CommId, writes
 * nothing to the record but Frequency (GETFREQUENCY only), returns #RIG_FAILED and sends
 * nothing while the port is not open, and returns #RIG_FAILED at once when the line does not
 * take a command (a line that died: an unplugged adapter). It blocks on the writes (each
 * bounded by 2 s of a stalled line) and one tick (about 55 ms) after each frame or command;
 * the exports that read a reply (the status query IF; of family 4, the frequency of
 * GETFREQUENCY) wait for each reply at most the reply bound (about 3 s) and for all of them
 * together at most the call bound (about 6 s), both longer on slow lines as the file's Reply
 * and call bounds say.
 *
 * @p vfo: 0 and 1 are VFO A and B on the sub band, 2 and 3 VFO A and B on the main band, 15
 * keeps the current band and VFO; other values select the sub band and VFO byte vfo (family
 * 1), and negative values the sub band only. @p bands: the band is selected only when it is 2.
 * @p mode: 0 USB, 1 LSB, 2 CW, 3 FM, 4 wide FM, 5 AM, 6 CW (the alternate CW code: family 4
 * sends MD3; for RigModel 2, 3 and 5, MD7; for the others); any other value sends no mode
 * command and is not an error. Frequencies and offsets are in MHz; one that is not finite,
 * negative, or above 2147.483647 MHz gives #RIG_FAILED before anything is sent.
 */
/** @{ */

/**
 * @brief Selects band and VFO.
 * @param rig the host's record
 * @param vfo the VFO, see above
 * @param bands 2 to select the band as well
 * @par Sends
 * Family 1: the band frame (07 D0 main, 07 D1 sub; @p bands 2), then 07 00 (A) or 07 01 (B).
 * Family 4: the receiver command DC0; or DC1; (@p bands 2), IF;, the VFO command if needed
 * (FRn; and FTn; for RigModel 4, FNn; for the others; always for model 1), AI0;, LT0;.
 * @retval RIG_OK sent, or nothing to send (vfo 15, other families)
 * @retval RIG_FAILED the port is not open, the line did not take a frame or command, or
 *         (family 4) the status reply to IF; timed out or is no status: only IF, a digit as
 *         its 30th (mode) and 31st (VFO) character and its ";" after them is one, so the busy
 *         answer "?;", an echo "IF;" or a reply cut short sends nothing more
 * @par Blocks
 * Up to two frames or five commands, each with its tick: about 0.3 s. Family 4 also waits
 * for the status reply, at most the reply bound (about 3 s; 9.4 s at 110 bit/s).
 */
RIG_API int16_t SETVFO(RigControl *rig, int16_t vfo, int16_t bands);

/**
 * @brief Switches to the sub band.
 * @param rig the host's record
 * @param bands the switch is sent only when it is 2
 * @par Sends
 * Family 1: 07 D1. Family 4: DC1;.
 * @retval RIG_OK sent, or nothing to send
 * @retval RIG_FAILED the port is not open, or the line did not take the frame or command
 * @par Blocks
 * One frame or command and its tick; no reply is read.
 */
RIG_API int16_t SWITCHTOSUB(RigControl *rig, int16_t bands);

/**
 * @brief Switches to the main band.
 * @param rig the host's record
 * @param bands the switch is sent only when it is 2
 * @par Sends
 * Family 1: 07 D0. Family 4: DC0;.
 * @retval RIG_OK sent, or nothing to send
 * @retval RIG_FAILED the port is not open, or the line did not take the frame or command
 * @par Blocks
 * One frame or command and its tick; no reply is read.
 */
RIG_API int16_t SWITCHTOMAIN(RigControl *rig, int16_t bands);

/**
 * @brief Copies the main band to the sub band (family 1 only).
 * @param rig the host's record
 * @param bands the frame is sent only when it is 2
 * @par Sends
 * Family 1: 07 B0. Family 4 has no such command.
 * @retval RIG_OK sent, or nothing to send (family 4 and other families)
 * @retval RIG_FAILED the port is not open, or the line did not take the frame
 * @par Blocks
 * One frame and its tick; no reply is read.
 */
RIG_API int16_t MAINTOSUB(RigControl *rig, int16_t bands);

/**
 * @brief Selects band and VFO as SETVFO does, then sets the frequency.
 * @param rig the host's record
 * @param frequency MHz, 0 to 2147.483647
 * @param vfo the VFO, see above
 * @param bands 2 to select the band as well
 * @par Sends
 * Family 1: SETVFO's frames, then 05 and 5 BCD bytes (4 with RigAddress 4).
 * Family 4: SETVFO's commands, then FA or FB, 11 digits of hertz and ";".
 * @retval RIG_OK sent
 * @retval RIG_FAILED the port is not open, the frequency is out of range, the family is
 *         neither 1 nor 4, or family 4 with vfo 15 (no frequency letter): nothing is sent;
 *         or the line did not take a command, or SETVFO's status reply timed out or is
 *         no status (see SETVFO): the frequency command is then not sent
 * @par Blocks
 * SETVFO's frames or commands and one more, each with its tick: about 0.4 s; family 4 also
 * waits for SETVFO's status reply, at most the reply bound (about 3 s; 9.4 s at 110 bit/s).
 */
RIG_API int16_t SETFREQUENCY(RigControl *rig, double frequency, int16_t vfo, int16_t bands);

/**
 * @brief Reads the frequency of a VFO into Frequency.
 * @param rig the host's record
 * @param vfo the VFO, see above
 * @param bands 2 to select the band as well; negative reads without selecting band or VFO
 * @par Sends
 * Family 1: SETVFO's frames (unless @p bands is negative), one tick, a flush and 03; the NG
 * answer FE FE E0 aa FA FD is met with the recovery (jam, one tick, flush, 03 again) up to
 * three times. A frame with the reply header too short for its data (under 11 bytes, 10 with
 * RigAddress 4) is not the reply, and at most 64 frames that are not the reply are skipped.
 * Family 4: SETVFO's commands (unless @p bands is negative), then FA; or FB;.
 * Only a reading is taken: family 4 the command's own two letters, 1 to 11 decimal digits and
 * ";" (the busy answer "?;", an echo "FA;", a sign or a line cut short is none); family 1 a
 * reply frame whose data bytes hold decimal nibbles (0 to 9) only.
 * @par Writes
 * Frequency (MHz) from the answer; unchanged on every failure.
 * @retval RIG_OK Frequency holds the answer
 * @retval RIG_FAILED the port is not open, the line did not take a command, a time-out, an
 *         answer that is no reading, no reply among 64 frames, four NG answers, the family is
 *         neither 1 nor 4, or family 4 with vfo 15
 * @par Blocks
 * SETVFO's commands, then the reply: every read bounded as the file's Reply and call bounds
 * say; family 1 reads at most 69 frames (64 skipped, four NG answers, the reply), each NG
 * recovery adding a tick. All the reads of the call together end within the call bound
 * (about 6 s; 18.9 s at 110 bit/s), however the peer trickles its bytes.
 */
RIG_API int16_t GETFREQUENCY(RigControl *rig, int16_t vfo, int16_t bands);

/**
 * @brief Selects band and VFO as SETVFO does, then sets the operating mode.
 * @param rig the host's record
 * @param mode 0 to 6, see above; other values send no mode command
 * @param vfo the VFO, see above
 * @param bands 2 to select the band as well
 * @par Sends
 * Family 1: SETVFO's frames, then 06 and the mode byte. Family 4: SETVFO's commands, IF;, and
 * MDn; when the mode differs (always for RigModel 1).
 * @retval RIG_OK sent, or nothing to send (other families: SETVFO only)
 * @retval RIG_FAILED the port is not open, the line did not take a frame or command, or
 *         (family 4) a status reply timed out or is no status (see SETVFO)
 * @par Blocks
 * Up to seven frames or commands, each with its tick: about 0.4 s. Family 4 also waits for
 * two status replies (SETVFO's and its own), each at most the reply bound (about 3 s) and
 * both together at most the call bound (about 6 s; 18.9 s at 110 bit/s).
 */
RIG_API int16_t SETRIGMODE(RigControl *rig, int16_t mode, int16_t vfo, int16_t bands);

/**
 * @brief Split on or off (family 1); auto-information and scan off (family 4).
 * @param rig the host's record
 * @param setting family 1: 1 turns split on, any other value off; family 4: not read
 * @par Sends
 * Family 1: 0F 01 or 0F 00. Family 4: AI0; and SC0;.
 * @retval RIG_OK sent
 * @retval RIG_FAILED the port is not open, the line did not take the frame or a command, or
 *         another family
 * @par Blocks
 * One frame or two commands, each with its tick; no reply is read.
 */
RIG_API int16_t SETVFOMODE(RigControl *rig, int16_t setting);

/**
 * @brief Sets the duplex mode (family 1 only).
 * @param rig the host's record
 * @param duplex its low byte is sent
 * @par Sends
 * Family 1: 0F and the low byte of @p duplex.
 * @retval RIG_OK sent
 * @retval RIG_FAILED the port is not open, the line did not take the frame, or a family
 *         other than 1
 * @par Blocks
 * One frame and its tick; no reply is read.
 */
RIG_API int16_t SETDUPLEXMODE(RigControl *rig, int16_t duplex);

/**
 * @brief Sets the duplex offset (family 1 only).
 * @param rig the host's record
 * @param offset MHz, to 100 Hz, up to the 10 MHz digit; 0 to 2147.483647
 * @par Sends
 * Family 1: 0D and 3 BCD bytes.
 * @retval RIG_OK sent
 * @retval RIG_FAILED the port is not open, the offset is out of range, the line did not take
 *         the frame, or a family other than 1
 * @par Blocks
 * One frame and its tick; no reply is read.
 */
RIG_API int16_t SETOFFSETFREQ(RigControl *rig, double offset);

/**
 * @brief Locks or unlocks the dial (family 4 only).
 * @param rig the host's record
 * @param lock its low byte: nonzero locks
 * @par Sends
 * Family 4: LK1; or LK0;. Family 1 has no dial lock and sends nothing.
 * @retval RIG_OK sent, or nothing to send (family 1 and other families)
 * @retval RIG_FAILED the port is not open, or the line did not take the command
 * @par Blocks
 * One command and its tick; no reply is read.
 */
RIG_API int16_t LOCKDIAL(RigControl *rig, int16_t lock);

/**
 * @brief Switches to memory mode (family 1 only).
 * @param rig the host's record
 * @param ignored not read
 * @par Sends
 * Family 1: 08 00 0F, once.
 * @retval RIG_OK sent
 * @retval RIG_FAILED the port is not open, the line did not take the frame, or a family
 *         other than 1
 * @par Blocks
 * One frame and its tick; no reply is read.
 */
RIG_API int16_t SETMEMORYMODE(RigControl *rig, int16_t ignored);

/** @} */

/**
 * @brief Exit procedure.
 * @param exitType not read
 * @par Reads
 * Nothing. @par Writes
 * Nothing; an open port stays open.
 * @return 1
 * @par Blocks
 * Never.
 */
RIG_API int16_t WEP(int16_t exitType);

#ifdef __cplusplus
}
#endif

/** @cond INTERNAL */
/* The layout, checked by the compiler of every host. */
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

/** @endcond */

#endif /* RIG_H */
