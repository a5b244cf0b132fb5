// The gstation command line in-process: parsing every option, running the chosen subcommand
// and writing its table, JSON, CSV or chart. No input may crash it, let an exception escape,
// or do anything undefined.
//
// Input: the arguments after the program name, one a line (at most 16, each cut to 64
// bytes), then an empty line and the text of a file. The target keeps the run inside its
// own files and time: every --elements (--tle), --stations and --horizon-mask names that
// file, every --svg a scratch file of the target's, --threads is 1, and a finite --days is
// at most 2 (a long window is merely slow, and the pass search's own bounds are fuzzed by
// fuzz_gstation_sets). The subcommands that run until stopped (track, serve and the two
// daemons) are left out, and so is update, which reaches the network.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "cli/subcommands.h"

namespace {

constexpr std::size_t kMaximumArguments = 16;
constexpr std::size_t kMaximumArgumentLength = 64;
constexpr double kLongestWindowDays = 2.0;

// Takes every character and keeps none.
class NullBuffer : public std::streambuf {
  protected:
    int overflow(int c) override { return c == EOF ? 0 : c; }
    std::streamsize xsputn(const char *, std::streamsize n) override { return n; }
};

std::string &ScratchFolder() {
    static std::string folder;
    return folder;
}

std::string TleFile() {
    return ScratchFolder() + "/sets.tle";
}

std::string SvgFile() {
    return ScratchFolder() + "/chart.svg";
}

// The value an option must take here, or the argument as it came.
std::string Confine(const std::string &option, const std::string &value) {
    if (option == "--tle" || option == "--elements" || option == "--stations" ||
        option == "--horizon-mask")
        return TleFile();
    if (option == "--svg") return SvgFile();
    if (option == "--threads") return "1";
    if (option == "--days") {
        double days = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), days);
        if (ec == std::errc() && days > kLongestWindowDays) return "2";
    }
    return value;
}

// Options that take every value up to the next option: each of those values is confined.
bool TakesSeveral(const std::string &option) {
    return option == "--tle" || option == "--elements";
}

// An option of the subcommands run here: what ends the values of the options above. Any
// other argument, one that starts with "--" included, may be read as one of their values.
bool KnownOption(std::string_view argument) {
    static constexpr std::string_view kOptions[] = {
        "--csv",     "--json",     "--sorted",       "--local",    "--days",
        "--detail",  "--downlink", "--uplink",       "--elements", "--tle",
        "--from",    "--horizon",  "--horizon-mask", "--min-el",   "--sat",
        "--station", "--stations", "--step",         "--svg",      "--svg-passes",
        "--threads", "--time",     "--to",           "--tz",       "--help",
        "-h"};
    return std::find(std::begin(kOptions), std::end(kOptions), argument) != std::end(kOptions);
}

std::vector<std::string> Arguments(std::string_view text) {
    std::vector<std::string> arguments{"gstation"};
    std::string pendingOption;
    while (!text.empty() && arguments.size() <= kMaximumArguments) {
        const std::size_t end = text.find('\n');
        std::string argument(text.substr(0, std::min(end, kMaximumArgumentLength)));
        // The program sees an argument up to its first NUL; so must the confinement.
        argument.resize(std::min(argument.find('\0'), argument.size()));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (const std::size_t equals = argument.find('=');
            argument.starts_with("--") && equals != std::string::npos) {
            const std::string option = argument.substr(0, equals);
            argument = option + "=" + Confine(option, argument.substr(equals + 1));
            pendingOption = TakesSeveral(option) ? option : std::string{};
        } else if (TakesSeveral(pendingOption) && !KnownOption(argument)) {
            argument = Confine(pendingOption, argument);
        } else {
            // The argument after an option is confined whatever it looks like: an option's
            // value may start with "--".
            if (!pendingOption.empty() && !TakesSeveral(pendingOption))
                argument = Confine(pendingOption, argument);
            pendingOption = argument.starts_with("--") ? argument : std::string{};
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char folder[] = "/tmp/gstation-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    ScratchFolder() = folder;
    // No cache of downloads: the default sets are the built-in ones, whatever the machine has.
    setenv("XDG_CACHE_HOME", (ScratchFolder() + "/no-cache").c_str(), 1);
    std::atexit([] {
        std::remove(TleFile().c_str());
        std::remove(SvgFile().c_str());
        rmdir(ScratchFolder().c_str());
    });
    // The program's output goes nowhere: only what it does matters here.
    static NullBuffer sink;
    std::cout.rdbuf(&sink);
    std::cerr.rdbuf(&sink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const std::size_t split = input.find("\n\n");
    const std::string_view file =
        split == std::string_view::npos ? std::string_view{} : input.substr(split + 2);
    std::ofstream(TleFile(), std::ios::binary | std::ios::trunc) << file;

    std::vector<std::string> arguments = Arguments(input.substr(0, split));
    // track runs in real time against the station's devices (with --simulate it starts the
    // simulated ones and may run the program again), serve and the daemons listen until
    // stopped: not runs to repeat thousands of times a second. The station file has a target
    // of its own (fuzz_station_file). update fetches from the network.
    for (const char *endless : {"track", "serve", "rotctld", "rigctld", "update"}) {
        if (std::find(arguments.begin(), arguments.end(), endless) != arguments.end()) return 0;
    }
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::cout.clear();
    gstation::runProgram(static_cast<int>(arguments.size()), argv.data());
    return 0;
}
