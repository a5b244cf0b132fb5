// The line protocol of Hamlib's network daemons, as their clients speak it: one command a
// line, a short form ("F 145800000") or a long one ("\set_freq 145800000"), and the answers
// in the plain or the extended form.
//
// Plain answers: a get gives its values one a line ("145800000\n"); a set gives "RPRT 0\n";
// a failure "RPRT -n\n". A first character of "+", ";", "|" or "," asks for the extended
// form: the command's long name and a colon (a set repeats its arguments after it), each
// value labelled ("Frequency: 145800000"), then "RPRT n"; after "+" each part ends a line,
// after the others that character separates the parts of one line.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gstation::hamlib {

// The result codes, negated on the wire ("RPRT -11").
inline constexpr int kOk = 0;
inline constexpr int kInvalid = 1;        // a bad or missing argument, a target out of limits
inline constexpr int kTimeout = 5;        // the device did not answer
inline constexpr int kIoError = 6;        // the device failed otherwise
inline constexpr int kProtocol = 8;       // a line the daemon cannot take (too long, not text)
inline constexpr int kRejected = 9;       // another connection holds control
inline constexpr int kNotAvailable = 11;  // a command this daemon or the device cannot carry

struct Request {
    bool extended = false;
    char separator = '\n';  // of the extended form
    std::string command;    // one character, or the long name without its backslash
    std::vector<std::string> arguments;
    // The connection has sent \chk_vfo before: Hamlib's rigctld adds the key=value lines and
    // "done" to \dump_state only for such a client (its network client sends it first).
    bool vfoChecked = false;
};

// nullopt for a line without a command (empty, or spaces only). The line has no newline.
std::optional<Request> parseRequest(std::string_view line);

struct CommandEntry;

// The commands of one line, in order, as Hamlib's daemons take them: each command takes as
// many of the words after it as its entry's argumentCount, and the next word starts the next
// command ("P 120 45 p" is set_pos and get_pos). A short name may be followed at once by its
// first argument or by the next command ("F145800000", "fv"); each command may carry its own
// extended prefix. A command missing from the table, or without an argument count (a
// command Hamlib knows but the daemon does not serve), takes the rest of the line and ends
// it; a command short of arguments is given those there are.
std::vector<Request> parseRequests(std::string_view line, std::span<const CommandEntry> commands);

// True when the line is printable ASCII (a trailing carriage return allowed).
bool isText(std::string_view line);

// How an answer is laid out, beside the usual forms.
// (Hamlib's daemons print these values with their own line ends, whatever the separator.)
enum class AnswerForm : unsigned char {
    Usual,
    LineEnds,           // each value of the extended form ends a line (get_powerstat,
                        // rigctld's dump_state)
    ReportAfterValues,  // the same, and the plain form ends in "RPRT 0" too (get_lock_mode)
    Bare,               // the extended form is the labelled value alone, a line (chk_vfo)
};

// The argument count of a command Hamlib knows that the daemon does not serve.
inline constexpr int kNotServed = -1;

// A command a daemon answers: its two names, how many arguments it takes, and whether it
// changes the device (then only the connection holding control may send it).
struct CommandEntry {
    char shortName;  // 0 when it has only the long name
    std::string_view longName;
    int argumentCount;  // kNotServed: answered "not available"
    bool changesDevice;
    std::vector<std::string_view> labels;  // of the values of a get, for the extended form
    AnswerForm form = AnswerForm::Usual;
};

// The entry whose short or long name the request gives, or nullptr.
const CommandEntry *findCommand(std::span<const CommandEntry> commands, const Request &request);

struct Reply {
    int code = kOk;                   // kOk or one of the codes above (positive)
    std::vector<std::string> values;  // of a get: one a line, labelled by the entry
    bool valuesAreLines = false;      // dump_state: lines as they are, without labels

    static Reply failure(int code) { return Reply{code, {}, false}; }
    static Reply of(std::vector<std::string> values) { return Reply{kOk, std::move(values)}; }
};

// The answer's text. entry is nullptr for a command that was not found.
std::string formatReply(const Request &request, const CommandEntry *entry, const Reply &reply);

// The answer to a line the daemon cannot take at all.
std::string formatFailure(int code);

}  // namespace gstation::hamlib
