/**
 * @file rotator.h
 * @brief rotator: antenna rotators, tuning pulses and external rotator controllers on PC I/O
 * ports.
 *
 * The host owns every record, fills its inputs, passes its address to an export and reads
 * the results back from the same record. The library keeps nothing between calls; its one
 * piece of process-wide state is the optional port access a host installs with
 * ROTATORSETPORTACCESS.
 *
 * Record layouts are fixed byte for byte: packed, little-endian, IEEE doubles. Bytes named
 * host_* belong to the host and are never read or written. Angles are in degrees.
 *
 * Calibration of RotatorControl: the azimuth counts AzMinCount..AzMaxCount span one turn
 * that starts and ends at 180 degrees (the count rises through 270, 0 and 90 degrees); the
 * elevation counts ElMinCount..ElMaxCount span 0 to 90 degrees. Counts are compared as
 * signed 16-bit values. Equal calibration counts or a zero divisor neither crash nor hang,
 * but the angles computed then are meaningless.
 *
 * @par Reaching the ports
 * Without a port access of the host's (ROTATORSETPORTACCESS):
 * - Linux: I/O ports through inb/outb after ioperm (x86; root or CAP_SYS_RAWIO), else
 *   through /dev/port; the BIOS data area from /dev/mem at 0x400 + offset.
 * - Windows: a program cannot reach I/O ports or the BIOS data area; only a host's port
 *   access can.
 * Without the privilege, or where the way does not exist, nothing crashes: a port read gives
 * 0xFF as from an empty bus, a write goes nowhere and a BIOS word reads 0 ("not installed").
 *
 * @par Waits
 * Busy-wait iteration counts (100 before each A/D read, 10000 per IF100 half-bit, the host's
 * pulse lengths): their real duration depends on the processor. Only CHECKTRACK's give-up
 * rules use the wall clock. Calls on one record must not overlap, and two exports that write
 * the same port must not run at the same time.
 */
#ifndef ROTATOR_H
#define ROTATOR_H

#include <stdint.h>

/* ROTATOR_VERSION_MAJOR, _MINOR and _PATCH: the version of the library (also its SONAME / DLL
 * version), made from the project's version when it is built. */
#include "rotator_version.h"

/** @cond INTERNAL */
#if defined(_WIN32)
#define ROTATOR_API /* exported by name and ordinal as rotator/exports.txt lists them */
#elif defined(ROTATOR_BUILD)
#define ROTATOR_API __attribute__((visibility("default")))
#else
#define ROTATOR_API
#endif
/** @endcond */

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/** Read-out, tracking and tuning record, 110 bytes; each field's comment starts with its
 * offset, "set" marks what the library writes. The read-out and tracking exports touch
 * bytes 0 to 53 only (a 54-byte record serves them); CHECKFREQ touches DataPort and bytes
 * 54 to 109 only. */
typedef struct RotatorControl {
    uint16_t ControlPort;     /**<   0 A/D select bytes and direction bits go here */
    uint16_t DataPort;        /**<   2 A/D count is read here; tuning pulses go here */
    int16_t AzMaxCount;       /**<   4 azimuth count at the end of the turn */
    int16_t ElMaxCount;       /**<   6 elevation count at 90 degrees */
    int16_t AzMinCount;       /**<   8 azimuth count at the start of the turn */
    int16_t ElMinCount;       /**<  10 elevation count at 0 degrees */
    uint16_t DirectionBits;   /**<  12 set: last direction byte written to ControlPort */
    double AzTarget;          /**<  14 target azimuth */
    double ElTarget;          /**<  22 target elevation */
    int16_t AzDone;           /**<  30 set: 1 once the azimuth arrived in CHECKTRACK */
    int16_t ElDone;           /**<  32 set: 1 once the elevation arrived in CHECKTRACK */
    double Azimuth;           /**<  34 set: azimuth of the last read-out */
    double Elevation;         /**<  42 set: elevation of the last read-out */
    uint16_t AzCount;         /**<  50 set: last azimuth count, 0 to 255 */
    uint16_t ElCount;         /**<  52 set: last elevation count, 0 to 255 */
    double Tune1Current;      /**<  54 set: tuning channel 1, present value */
    double Tune1Target;       /**<  62 channel 1 wanted value; exactly 0 leaves it alone */
    double Tune1Step;         /**<  70 channel 1 change of value per pulse */
    int32_t Tune1PulseLength; /**<  78 channel 1 pulse and pause, busy-wait iterations */
    double Tune2Current;      /**<  82 set: tuning channel 2, present value */
    double Tune2Target;       /**<  90 channel 2 wanted value; exactly 0 leaves it alone */
    double Tune2Step;         /**<  98 channel 2 change of value per pulse */
    int32_t Tune2PulseLength; /**< 106 channel 2 pulse and pause, busy-wait iterations */
} RotatorControl;

/** Read-out record with gain, divisor, scale and offset, 104 bytes. */
typedef struct RotatorData {
    uint16_t ControlPort; /**<   0 as in RotatorControl */
    uint16_t DataPort;    /**<   2 as in RotatorControl */
    int16_t ElGain;       /**<   4 multiplier of the elevation count difference */
    int16_t AzGain;       /**<   6 multiplier of the azimuth count difference */
    uint8_t host_8[8];    /**<   8 host area */
    double ElOffset;      /**<  16 degrees added last, elevation */
    uint8_t host_24[8];   /**<  24 host area */
    double AzOffset;      /**<  32 degrees added last, azimuth */
    uint8_t host_40[2];   /**<  40 host area */
    int16_t ElZeroCount;  /**<  42 count subtracted from the elevation reading */
    uint8_t host_44[2];   /**<  44 host area */
    int16_t AzZeroCount;  /**<  46 count subtracted from the azimuth reading */
    uint16_t ElCount;     /**<  48 set: last elevation count, 0 to 255 */
    uint16_t AzCount;     /**<  50 set: last azimuth count, 0 to 255 */
    double Elevation;     /**<  52 set: elevation */
    double Azimuth;       /**<  60 set: azimuth */
    uint8_t host_68[16];  /**<  68 host area */
    double ElScale;       /**<  84 real factor after the division, elevation */
    int16_t ElDivisor;    /**<  92 divisor of the elevation product, not 0 */
    double AzScale;       /**<  94 real factor after the division, azimuth */
    int16_t AzDivisor;    /**< 102 divisor of the azimuth product, not 0 */
} RotatorData;

/** Angles for an external controller on a parallel port, 18 bytes. */
typedef struct AzElCommand {
    uint16_t BasePort; /**<  0 data register; the control register is BasePort + 2 */
    double Azimuth;    /**<  2 degrees; replaced by the converted value */
    double Elevation;  /**< 10 degrees; replaced by the converted value */
} AzElCommand;

#pragma pack(pop)

/** @name Results of the exports that detect nothing */
/** @{ */
#define ROTATOR_OK 0   /**< every export but CHECKTRACK, CHECKFREQ and the port addresses */
#define ROTATOR_EXIT 1 /**< WEP */
/** @} */

/** @name Results of CHECKTRACK
 * 0 is a normal arrival of both axes. CHECKTRACK gives up on an axis whose count has not
 * changed for #ROTATOR_TRACK_STALL_SECONDS of wall time while it was driven (stuck,
 * miswired, no converter), or whose drive has reversed #ROTATOR_TRACK_MAX_REVERSALS times
 * (it keeps stepping over the target count), and on every axis still driven after
 * #ROTATOR_TRACK_CEILING_SECONDS. An axis whose distance to its target count has not shrunk
 * by more than #ROTATOR_TRACK_DEAD_BAND_COUNTS for #ROTATOR_TRACK_PROGRESS_SECONDS is given
 * up on as stalled too (a jammed rotor whose reading flickers, wanders off or jumps about);
 * any rotator that gains a count at least every #ROTATOR_TRACK_STALL_SECONDS meets it never.
 * The other axis carries on. The result then has the bits below; the direction byte 0 is on
 * ControlPort either way, and the done flag of an axis given up on stays 0. */
/** @{ */
#define ROTATOR_TRACK_ARRIVED 0           /**< both axes arrived (or rest against an end stop) */
#define ROTATOR_TRACK_AZ_STALLED 0x01     /**< the azimuth made no progress while driven */
#define ROTATOR_TRACK_AZ_REVERSING 0x02   /**< the azimuth drive kept reversing over its target */
#define ROTATOR_TRACK_EL_STALLED 0x04     /**< the elevation made no progress while driven */
#define ROTATOR_TRACK_EL_REVERSING 0x08   /**< the elevation drive kept reversing over its target */
#define ROTATOR_TRACK_CEILING 0x10        /**< an axis was still driven at the ceiling */
#define ROTATOR_TRACK_STALL_SECONDS 5     /**< wall time an axis may stand still while driven */
#define ROTATOR_TRACK_MAX_REVERSALS 8     /**< reversals of an axis before it is given up */
#define ROTATOR_TRACK_CEILING_SECONDS 600 /**< longest run of one call */
#define ROTATOR_TRACK_DEAD_BAND_COUNTS 2  /**< progress: the distance shrunk by more than this */
#define ROTATOR_TRACK_PROGRESS_SECONDS 20 /**< wall time an axis may be driven without progress */
/** @} */

/** @name Results of CHECKFREQ
 * 0: every channel with a nonzero target is within one step of it. A channel sends at most
 * #ROTATOR_TUNE_MAX_PULSES pulses in one call; when it stops at that limit its present value
 * records the pulses sent and the host may call again. A channel whose values give no finite
 * step count (an infinite or NaN present or wanted value) sends no pulse. One call lasts at
 * most about #ROTATOR_TUNE_CEILING_SECONDS of wall time (a pulse length of billions of
 * iterations would otherwise hold the caller for days): at that point DataPort goes to 0, the
 * pulse under way counts only if its high part was complete, nothing more is sent, and the
 * result has #ROTATOR_TUNE_TIME_LIMIT; the host may call again. */
/** @{ */
#define ROTATOR_TUNE_DONE 0 /**< every channel with a nonzero target is within one step of it */
#define ROTATOR_TUNE_CHANNEL1_LIMIT 0x01   /**< channel 1 stopped at the pulse limit */
#define ROTATOR_TUNE_CHANNEL1_INVALID 0x02 /**< channel 1 has no finite step count */
#define ROTATOR_TUNE_CHANNEL2_LIMIT 0x04   /**< channel 2 stopped at the pulse limit */
#define ROTATOR_TUNE_CHANNEL2_INVALID 0x08 /**< channel 2 has no finite step count */
#define ROTATOR_TUNE_TIME_LIMIT 0x10       /**< the call stopped at its wall-time ceiling */
#define ROTATOR_TUNE_MAX_PULSES 65535      /**< pulses of one channel in one call */
#define ROTATOR_TUNE_CEILING_SECONDS 3     /**< longest run of one call */
/** @} */

/**
 * @name Position read-out
 * The 8-bit A/D converter on ControlPort/DataPort. Each export runs one select cycle
 * (azimuth: 0x40, 0x60, 0x70, 0x40 on ControlPort; elevation: 0x20, 0x30, 0x00), waits 100
 * busy-wait iterations, reads the count from DataPort and stores count and angle of its axis.
 * The azimuth cycle leaves 64 on ControlPort, the elevation cycle 0; both switch the direction
 * lines off.
 */
/** @{ */

/**
 * @brief Reads the azimuth of a calibrated rotator.
 * @param control the host's record
 * @par Reads
 * ControlPort, DataPort, AzMinCount, AzMaxCount.
 * @par Writes
 * AzCount; Azimuth = (count - AzMinCount) x 360 / (AzMaxCount - AzMinCount), moved by 180
 * degrees so that the turn starts at 180.
 * @retval ROTATOR_OK always
 * @par Blocks
 * Four port writes, 100 busy-wait iterations and one port read: microseconds.
 */
ROTATOR_API int16_t REQUESTAZIMUTHAD(RotatorControl *control);

/**
 * @brief Reads the elevation of a calibrated rotator.
 * @param control the host's record
 * @par Reads
 * ControlPort, DataPort, ElMinCount, ElMaxCount.
 * @par Writes
 * ElCount; Elevation = (count - ElMinCount) x 90 / (ElMaxCount - ElMinCount).
 * @retval ROTATOR_OK always
 * @par Blocks
 * Three port writes, 100 busy-wait iterations and one port read: microseconds.
 */
ROTATOR_API int16_t REQUESTELEVATIONAD(RotatorControl *control);

/**
 * @brief Reads the azimuth through gain, divisor, scale and offset.
 * @param data the host's record
 * @par Reads
 * ControlPort, DataPort, AzZeroCount, AzGain, AzDivisor, AzScale, AzOffset.
 * @par Writes
 * AzCount; Azimuth = ((count - AzZeroCount) x AzGain, a 16-bit product) / AzDivisor x AzScale
 * + AzOffset.
 * @retval ROTATOR_OK always
 * @par Blocks
 * As REQUESTAZIMUTHAD.
 */
ROTATOR_API int16_t GETAZIMUTHDATA(RotatorData *data);

/**
 * @brief Reads the elevation through gain, divisor, scale and offset.
 * @param data the host's record
 * @par Reads
 * ControlPort, DataPort, ElZeroCount, ElGain, ElDivisor, ElScale, ElOffset.
 * @par Writes
 * ElCount; Elevation = ((count - ElZeroCount) x ElGain, a 16-bit product) / ElDivisor x
 * ElScale + ElOffset.
 * @retval ROTATOR_OK always
 * @par Blocks
 * As REQUESTELEVATIONAD.
 */
ROTATOR_API int16_t GETELEVATIONDATA(RotatorData *data);

/** @} */

/**
 * @brief Drives both axes until each count equals its target count or an end stop holds it.
 *
 * Each pass reads both axes (as REQUESTAZIMUTHAD and REQUESTELEVATIONAD), compares the counts
 * with the target counts and writes the direction lines to ControlPort (azimuth: 8 towards
 * lower counts, 4 towards higher; elevation: 2 lower, 1 higher).
 * @param control the host's record
 * @par Reads
 * ControlPort, DataPort, the four calibration counts, AzTarget, ElTarget.
 * @par Writes
 * AzDone and ElDone (0 at the start, 1 once the axis arrived), Azimuth, Elevation, AzCount,
 * ElCount, DirectionBits (0 at the end).
 * @retval ROTATOR_TRACK_ARRIVED both axes arrived
 * @return otherwise the ROTATOR_TRACK_* bits of the axes it gave up on
 * @par Blocks
 * Until the rotators arrive, for at most #ROTATOR_TRACK_CEILING_SECONDS (10 minutes) of wall
 * time. An axis whose count stands still is given up after #ROTATOR_TRACK_STALL_SECONDS (5 s);
 * one whose count changes without coming nearer the target by more than
 * #ROTATOR_TRACK_DEAD_BAND_COUNTS (a reading that flickers, wanders or jumps on a rotor that
 * does not turn) after #ROTATOR_TRACK_PROGRESS_SECONDS (20 s). A seized or unwired station
 * thus returns within about 20 s, with the motors off.
 */
ROTATOR_API int16_t CHECKTRACK(RotatorControl *control);

/**
 * @brief Stops both rotators.
 * @param control the host's record
 * @par Reads
 * ControlPort.
 * @par Writes
 * Direction byte 0 to ControlPort and DirectionBits.
 * @retval ROTATOR_OK always
 * @par Blocks
 * One port write.
 */
ROTATOR_API int16_t STOPROTATORS(RotatorControl *control);

/**
 * @brief Steps tuning channel 1, then channel 2, towards their targets by pulses on DataPort.
 *
 * Channel 1 pulses bit 8 while (present - wanted) / step is at least 1 and bit 4 while it is
 * at most -1; channel 2 bits 32 and 16. Each pulse and each pause lasts the channel's pulse
 * length in busy-wait iterations.
 * @param control the host's record
 * @par Reads
 * DataPort, Tune1Target, Tune1Current, Tune1Step, Tune1PulseLength and the same of channel 2;
 * a channel whose target is exactly 0 is left alone.
 * @par Writes
 * Tune1Current and Tune2Current: the value reached (a pulse cut short at the ceiling in its
 * high part does not count, one cut short in its pause does). Channel 2 does not start once
 * channel 1 met the ceiling.
 * @retval ROTATOR_TUNE_DONE both channels are within one step
 * @return otherwise ROTATOR_TUNE_* bits; #ROTATOR_TUNE_TIME_LIMIT when the call stopped at
 *         its wall-time ceiling
 * @par Blocks
 * At most #ROTATOR_TUNE_MAX_PULSES pulses a channel, each twice its pulse length in
 * busy-wait iterations, and at most about #ROTATOR_TUNE_CEILING_SECONDS (3 s) of wall time in
 * all, whatever the pulse lengths: the clock is read between slices of the busy wait, so the
 * call ends at most one slice (65536 iterations) past the ceiling.
 */
ROTATOR_API int16_t CHECKFREQ(RotatorControl *control);

/**
 * @name External controllers on a parallel port
 * BasePort is the data register, BasePort + 2 the control register.
 */
/** @{ */

/**
 * @brief Sends azimuth and elevation to a FODTRACK controller.
 * @param command the host's record
 * @par Reads
 * BasePort, Azimuth, Elevation.
 * @par Writes
 * Azimuth: whole degrees from -180 to 179 (360 becomes 0, 180 becomes -180; a non-finite
 * azimuth 0); Elevation: 0 when outside 0 to 180. Then the azimuth byte (control bit 2 set)
 * and the elevation byte (bit 2 clear), each followed by the strobe bit 1.
 * @retval ROTATOR_OK always
 * @par Blocks
 * Six port writes.
 */
ROTATOR_API int16_t SETFODTRACKAZEL(AzElCommand *command);

/**
 * @brief Sends azimuth and elevation to an IF100 controller.
 * @param command the host's record
 * @par Reads
 * BasePort, Azimuth, Elevation.
 * @par Writes
 * Azimuth and Elevation in the controller's units (azimuth 180 degrees off, / 1.4091;
 * elevation x 1.4193, 0 when not positive; neither is limited), then their 16-bit word bit 15
 * first on BasePort (data bit 1, clock bit 2), and 0.
 * @retval ROTATOR_OK always
 * @par Blocks
 * 49 port writes and 48 waits of 10000 busy-wait iterations.
 */
ROTATOR_API int16_t SETIF100AZEL(AzElCommand *command);

/**
 * @brief Enables the IF100 controller.
 * @param command the host's record
 * @par Reads
 * BasePort. @par Writes
 * 1 to the control register.
 * @retval ROTATOR_OK always
 * @par Blocks
 * One port write.
 */
ROTATOR_API int16_t ENABLEIF100(AzElCommand *command);

/**
 * @brief Disables the IF100 controller.
 * @param command the host's record
 * @par Reads
 * BasePort. @par Writes
 * 0 to the control register.
 * @retval ROTATOR_OK always
 * @par Blocks
 * One port write.
 */
ROTATOR_API int16_t DISABLEIF100(AzElCommand *command);

/** @} */

/**
 * @brief The I/O base address the BIOS recorded for a parallel port.
 * @param index 0 to 3 for LPT1 to LPT4
 * @par Reads
 * The BIOS data word at offset 8 + 2 x index.
 * @return the address; 0 when none is installed, the BIOS cannot be read, or the index lies
 *         outside 0 to 3
 * @par Blocks
 * One BIOS word read.
 */
ROTATOR_API uint16_t LPTPORTADDRESS(int16_t index);

/**
 * @brief The I/O base address the BIOS recorded for a serial port.
 * @param index 0 to 3 for COM1 to COM4
 * @par Reads
 * The BIOS data word at offset 2 x index.
 * @return the address; 0 when none is installed, the BIOS cannot be read, or the index lies
 *         outside 0 to 3
 * @par Blocks
 * One BIOS word read.
 */
ROTATOR_API uint16_t COMPORTADDRESS(int16_t index);

/**
 * @brief Exit procedure.
 * @param exitType not read
 * @par Reads
 * Nothing. @par Writes
 * Nothing.
 * @retval ROTATOR_EXIT always
 * @par Blocks
 * Never.
 */
ROTATOR_API int16_t WEP(int16_t exitType);

/**
 * A host's own way to the ports: every port read, port write and BIOS data word read of
 * the library goes through these functions while installed (a simulator, a USB I/O board,
 * a network-attached interface). A NULL function answers as an empty bus: reads give 0xFF,
 * writes go nowhere, BIOS words read 0. Ordinary C layout, not packed.
 */
typedef struct RotatorPortAccess {
    void *context;                                     /**< passed to every function unchanged */
    uint8_t (*readPort)(void *context, uint16_t port); /**< one byte from an I/O port */
    void (*writePort)(void *context, uint16_t port, uint8_t value); /**< one byte to a port */
    uint16_t (*readBiosWord)(void *context, uint16_t offset); /**< a word of the BIOS data area */
} RotatorPortAccess;

/**
 * @brief Routes every later port and BIOS access through the host's functions.
 * @param access copied; NULL restores the machine's own access
 * @par Reads
 * *access, at the call only.
 * @par Writes
 * The library's one process-wide setting; takes effect from the next port access, in every
 * thread (an export running in another thread switches at its next access).
 * @retval ROTATOR_OK always
 * @par Blocks
 * Never.
 */
ROTATOR_API int16_t ROTATORSETPORTACCESS(const RotatorPortAccess *access);

#ifdef __cplusplus
}
#endif

/** @cond INTERNAL */
/* The layouts, checked by the compiler of every host. */
#ifdef __cplusplus
#include <cstddef>
#define ROTATOR_STATIC_ASSERT static_assert
#else
#include <stddef.h>
#define ROTATOR_STATIC_ASSERT _Static_assert
#endif
#define ROTATOR_AT(record, field, pos) \
    ROTATOR_STATIC_ASSERT(offsetof(record, field) == (pos), #record "." #field " offset")

ROTATOR_AT(RotatorControl, ControlPort, 0);
ROTATOR_AT(RotatorControl, DataPort, 2);
ROTATOR_AT(RotatorControl, AzMaxCount, 4);
ROTATOR_AT(RotatorControl, ElMaxCount, 6);
ROTATOR_AT(RotatorControl, AzMinCount, 8);
ROTATOR_AT(RotatorControl, ElMinCount, 10);
ROTATOR_AT(RotatorControl, DirectionBits, 12);
ROTATOR_AT(RotatorControl, AzTarget, 14);
ROTATOR_AT(RotatorControl, ElTarget, 22);
ROTATOR_AT(RotatorControl, AzDone, 30);
ROTATOR_AT(RotatorControl, ElDone, 32);
ROTATOR_AT(RotatorControl, Azimuth, 34);
ROTATOR_AT(RotatorControl, Elevation, 42);
ROTATOR_AT(RotatorControl, AzCount, 50);
ROTATOR_AT(RotatorControl, ElCount, 52);
ROTATOR_AT(RotatorControl, Tune1Current, 54);
ROTATOR_AT(RotatorControl, Tune1Target, 62);
ROTATOR_AT(RotatorControl, Tune1Step, 70);
ROTATOR_AT(RotatorControl, Tune1PulseLength, 78);
ROTATOR_AT(RotatorControl, Tune2Current, 82);
ROTATOR_AT(RotatorControl, Tune2Target, 90);
ROTATOR_AT(RotatorControl, Tune2Step, 98);
ROTATOR_AT(RotatorControl, Tune2PulseLength, 106);
ROTATOR_STATIC_ASSERT(sizeof(RotatorControl) == 110, "RotatorControl size");

ROTATOR_AT(RotatorData, ControlPort, 0);
ROTATOR_AT(RotatorData, DataPort, 2);
ROTATOR_AT(RotatorData, ElGain, 4);
ROTATOR_AT(RotatorData, AzGain, 6);
ROTATOR_AT(RotatorData, host_8, 8);
ROTATOR_AT(RotatorData, ElOffset, 16);
ROTATOR_AT(RotatorData, host_24, 24);
ROTATOR_AT(RotatorData, AzOffset, 32);
ROTATOR_AT(RotatorData, host_40, 40);
ROTATOR_AT(RotatorData, ElZeroCount, 42);
ROTATOR_AT(RotatorData, host_44, 44);
ROTATOR_AT(RotatorData, AzZeroCount, 46);
ROTATOR_AT(RotatorData, ElCount, 48);
ROTATOR_AT(RotatorData, AzCount, 50);
ROTATOR_AT(RotatorData, Elevation, 52);
ROTATOR_AT(RotatorData, Azimuth, 60);
ROTATOR_AT(RotatorData, host_68, 68);
ROTATOR_AT(RotatorData, ElScale, 84);
ROTATOR_AT(RotatorData, ElDivisor, 92);
ROTATOR_AT(RotatorData, AzScale, 94);
ROTATOR_AT(RotatorData, AzDivisor, 102);
ROTATOR_STATIC_ASSERT(sizeof(RotatorData) == 104, "RotatorData size");

ROTATOR_AT(AzElCommand, BasePort, 0);
ROTATOR_AT(AzElCommand, Azimuth, 2);
ROTATOR_AT(AzElCommand, Elevation, 10);
ROTATOR_STATIC_ASSERT(sizeof(AzElCommand) == 18, "AzElCommand size");

#undef ROTATOR_AT
#undef ROTATOR_STATIC_ASSERT

/** @endcond */

#endif /* ROTATOR_H */
