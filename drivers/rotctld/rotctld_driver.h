/*
 * The rotctld driver: a libRotor.so for azelgate that drives any rotator served by a network
 * rotator daemon speaking the rotctld line protocol over TCP (Hamlib's rotctld, for one).
 *
 * Where the daemon is: the environment variable ROTOR_ROTCTLD, read at every connection
 * attempt, as host:port. host is an IPv4 literal (127.0.0.1), a bracketed IPv6 literal
 * ([::1]) or a name (localhost, rotor.example.org); without ":port" the port is 4533. Unset
 * or empty: localhost:4533.
 *
 * The messages of rotor_driver.h:
 *   2 open          connects, or keeps a connection that is still live; 0, or a code below
 *                   when the daemon cannot be reached.
 *   3 close         sends stop ("S") on the connection, connecting first if needed, and
 *                   disconnects; azelgate ignores the answer.
 *   4 set position  sends "P az el" (param1 azimuth 0..360, param2 elevation 0..180, whole
 *                   degrees); 0, or the daemon's refusal as ROTCTLD_DAEMON_ERROR_BASE + n for
 *                   its "RPRT -n", or a code below.
 *   5 get position  asks with "p" and writes azimuth and elevation, in whole degrees
 *                   rounded to the nearest, to the two int32_t variables whose addresses are
 *                   param1 and param2; a null address is ROTCTLD_NULL_VALUE and nothing is
 *                   sent or written. Nothing is written unless the answer is 0.
 *   6 get A/D       a network daemon has no converter counts: the same as message 5.
 * Messages 4 to 6 connect first when there is no live connection, so a broken connection is
 * reopened at the next message. Commands go in the extended-response form ("+P", "+p",
 * "+S"), whose answers name the command and end with "RPRT n".
 *
 * Bounds: connecting (the name lookup included) gives up after 1 s, and waiting for an
 * answer gives up 1 s after the command was sent; one message therefore returns within
 * about 2 s (connect and answer), usually within milliseconds. After any failure other than
 * the daemon's own refusal the connection is dropped, so a late answer can never be taken
 * for the answer to a later command. Writes never raise SIGPIPE.
 *
 * The driver keeps one connection for the process, guarded by a lock, so it may be called
 * from several threads (azelgate serialises its calls anyway).
 */
#pragma once

/* The driver's answers. None is one of azelgate's own codes (2, 5, 11, 13, 14, 15). */
enum {
    ROTCTLD_OK = 0,
    ROTCTLD_BAD_SETTING = 20,       /* ROTOR_ROTCTLD is not host:port (port 1..65535) */
    ROTCTLD_UNREACHABLE = 21,       /* the name has no address, or no address accepted the
                                       connection within 1 s (refused, no route, silent) */
    ROTCTLD_NO_ANSWER = 22,         /* nothing of the answer arrived within 1 s */
    ROTCTLD_PARTIAL_ANSWER = 23,    /* the answer started but did not end within 1 s */
    ROTCTLD_DISCONNECTED = 24,      /* the daemon closed the connection, or it broke */
    ROTCTLD_BAD_ANSWER = 25,        /* the answer is not what the protocol gives: another
                                       command's, bytes that are not text, a value that is
                                       not a number, a value missing */
    ROTCTLD_LINE_TOO_LONG = 26,     /* an answer line of more than ROTCTLD_MAX_LINE bytes */
    ROTCTLD_NULL_VALUE = 27,        /* message 5 or 6 with a null address */
    ROTCTLD_BAD_POSITION = 28,      /* message 4 outside azimuth 0..360, elevation 0..180 */
    ROTCTLD_UNKNOWN_MESSAGE = 29,   /* a message number other than 2 to 6 */
    ROTCTLD_INTERNAL_ERROR = 30,    /* the driver ran out of memory or threads */
    ROTCTLD_DAEMON_ERROR_BASE = 100 /* + n: the daemon answered "RPRT -n" (n 1..899) */
};

/* The longest answer line taken, without its newline. */
enum { ROTCTLD_MAX_LINE = 256 };

/* The default port of the daemon and the environment variable that names it. */
#define ROTCTLD_DEFAULT_HOST "localhost"
#define ROTCTLD_DEFAULT_PORT 4533
#define ROTCTLD_ADDRESS_VARIABLE "ROTOR_ROTCTLD"
