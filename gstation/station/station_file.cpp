#include "station/station_file.h"

#include "elements/regular_file.h"

#include <fmt/format.h>

#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <tuple>

#include "station/device_texts.h"

namespace gstation {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kLargestFile = 1 << 20;  // a station file is a page; more is a mistake

// One key of a table while it is read: where it is, for the error messages.
struct Item {
    const std::string &file;
    const std::string &table;
    const std::string &key;
    const toml::node &node;

    [[noreturn]] void fail(const std::string &why) const {
        throw StationFileError(
            fmt::format("{}:{}: [{}] {}: {}", file, node.source().begin.line, table, key, why));
    }
    double number() const {
        if (auto i = node.as_integer()) return static_cast<double>(i->get());
        auto f = node.as_floating_point();
        if (!f) fail("expected a number");
        if (!std::isfinite(f->get())) fail("expected a finite number");
        return f->get();
    }
    double number(double lo, double hi) const {
        double v = number();
        if (v < lo || v > hi) fail(fmt::format("{:g} is outside {:g} to {:g}", v, lo, hi));
        return v;
    }
    long long integer(long long lo, long long hi) const {
        auto i = node.as_integer();
        if (!i) fail("expected a whole number");
        if (i->get() < lo || i->get() > hi)
            fail(fmt::format("{} is outside {} to {}", i->get(), lo, hi));
        return i->get();
    }
    std::string text() const {
        auto s = node.as_string();
        if (!s) fail("expected a text in quotes");
        return s->get();
    }
    // Two whole numbers in [lo, hi], as [A, B].
    std::pair<int, int> wholePair(int lo, int hi) const {
        auto a = node.as_array();
        if (!a || a->size() != 2) fail("expected two whole numbers, [A, B]");
        int v[2];
        for (std::size_t i = 0; i < 2; ++i)
            v[i] = static_cast<int>(Item{file, table, key, *a->get(i)}.integer(lo, hi));
        return {v[0], v[1]};
    }
    std::pair<double, double> pair() const {
        auto a = node.as_array();
        if (!a || a->size() != 2) fail("expected two numbers, [LOW, HIGH]");
        double v[2];
        for (std::size_t i = 0; i < 2; ++i) {
            Item element{file, table, key, *a->get(i)};
            v[i] = element.number();
        }
        return {v[0], v[1]};
    }
};

using Reader = std::function<void(const Item &)>;
// The keys of a table, read in this order (the order in which their checks build on one
// another: a rotator's kind before its limits), whatever their order in the file.
using TableReaders = std::vector<std::pair<std::string, Reader>>;

void readTable(const std::string &file, const std::string &name, const toml::node &node,
               const TableReaders &readers) {
    const toml::table *table = node.as_table();
    if (!table) {
        throw StationFileError(fmt::format("{}:{}: {}: expected a table [{}]", file,
                                           node.source().begin.line, name, name));
    }
    for (auto &&[key, value] : *table) {
        const std::string k(key.str());
        bool known = std::any_of(readers.begin(), readers.end(),
                                 [&](const auto &reader) { return reader.first == k; });
        if (!known) Item{file, name, k, value}.fail("unknown key");
    }
    for (const auto &[key, read] : readers) {
        if (const toml::node *value = table->get(key)) read(Item{file, name, key, *value});
    }
}

std::uint16_t port(const Item &item) {
    return static_cast<std::uint16_t>(item.integer(1, 0xFFFF));
}

DaemonAddress daemonAddress(const Item &item, std::uint16_t defaultPort) {
    std::string why;
    const std::optional<DaemonAddress> address = parseDaemonAddress(item.text(), defaultPort, why);
    if (!address) item.fail(why);
    return *address;
}

// Each rotator key is checked as it is read, so that an error names the key that caused it.
TableReaders rotatorReaders(RotatorConfig &r) {
    auto checked = [&r](std::function<void(const Item &)> set) {
        return [&r, set](const Item &item) {
            set(item);
            std::string why;
            if (!validateRotatorConfig(r, why)) item.fail(why);
        };
    };
    return {
        {"kind", checked([&r](const Item &i) {
             std::string kind = i.text();
             for (RotatorKind k : {RotatorKind::Ad, RotatorKind::Fodtrack, RotatorKind::If100,
                                   RotatorKind::Rotor, RotatorKind::Rotctld}) {
                 if (rotatorKindName(k) == kind) {
                     r.kind = k;
                     return;
                 }
             }
             i.fail(fmt::format("'{}' is not one of ad, fodtrack, if100, rotor, rotctld", kind));
         })},
        {"control", checked([&r](const Item &i) { r.ad.controlPort = port(i); })},
        {"data", checked([&r](const Item &i) { r.ad.dataPort = port(i); })},
        {"azimuth_counts", checked([&r](const Item &i) {
             std::tie(r.ad.azimuthStartCount, r.ad.azimuthEndCount) = i.wholePair(0, 255);
         })},
        {"azimuth_travel", checked([&r](const Item &i) { r.ad.azimuthTravel = i.number(); })},
        {"elevation_counts", checked([&r](const Item &i) {
             std::tie(r.ad.elevationZeroCount, r.ad.elevationNinetyCount) = i.wholePair(0, 255);
         })},
        {"base", checked([&r](const Item &i) { r.basePort = port(i); })},
        {"device", checked([&r](const Item &i) {
             r.rotorDevice = static_cast<std::uint16_t>(i.integer(0, 0xFFFF));
         })},
        {"azimuth_limits", checked([&r](const Item &i) {
             auto [lo, hi] = i.pair();
             r.minAzimuth = lo;
             r.maxAzimuth = hi;
         })},
        {"elevation_limits", checked([&r](const Item &i) {
             auto [lo, hi] = i.pair();
             r.minElevation = lo;
             r.maxElevation = hi;
         })},
        {"address", checked([&r](const Item &i) { r.rotctld = daemonAddress(i, kRotctldPort); })},
        {"park", checked([&r](const Item &i) {
             // "K": the daemon's own park command (rotctld).
             if (i.node.is_string() && i.text() == "K") {
                 r.daemonPark = true;
                 return;
             }
             auto [az, el] = i.pair();
             r.park = Pointing{az, el};
         })},
    };
}

// A piece of the --rig option text, read by the option's own parser.
RigConfig viaRigOption(const Item &item, const std::string &text) {
    std::string why;
    auto config = parseRigOption(text, why);
    if (!config) {
        constexpr std::string_view kPrefix = "--rig: ";
        if (why.starts_with(kPrefix)) why.erase(0, kPrefix.size());
        item.fail(why);
    }
    return *config;
}

// A VFO name, checked alone (whether the two agree is checked with the whole table).
VfoChoice vfoNamed(const Item &item, const std::string &name) {
    return viaRigOption(item, "COM1,family=framed,downlink=" + name + ",uplink=" + name).downlink;
}

TableReaders rigReaders(RigConfig &r) {
    return {
        {"port",
         [&r](const Item &i) {
             RigConfig c = viaRigOption(i, i.text() + ",family=framed");
             r.comNumber = c.comNumber;
             r.devicePath = c.devicePath;
         }},
        {"family",
         [&r](const Item &i) { r.family = viaRigOption(i, "COM1,family=" + i.text()).family; }},
        {"speed",
         [&r](const Item &i) {
             std::string speed = std::to_string(i.integer(0, 1 << 30));
             r.baudIndex = viaRigOption(i, "COM1,family=framed,speed=" + speed).baudIndex;
         }},
        {"address",
         [&r](const Item &i) { r.address = static_cast<std::int16_t>(i.integer(0, 0xFF)); }},
        {"model",
         [&r](const Item &i) { r.model = static_cast<std::int16_t>(i.integer(0, 0x7FFF)); }},
        {"downlink_vfo", [&r](const Item &i) { r.downlink = vfoNamed(i, i.text()); }},
        {"uplink_vfo", [&r](const Item &i) { r.uplink = vfoNamed(i, i.text()); }},
        {"rigctld", [&r](const Item &i) { r.rigctld = daemonAddress(i, kRigctldPort); }},
        {"doppler",
         [&r](const Item &i) {
             const std::optional<DopplerVfos> way = dopplerVfosNamed(i.text());
             if (!way) i.fail("expected \"split\", \"vfo\", \"main-sub\" or \"simplex\"");
             r.doppler = *way;
         }},
    };
}

TableReaders stationReaders(Station &s) {
    auto checked = [&s](double Station::*field) {
        return [&s, field](const Item &i) {
            s.*field = i.number();
            if (auto why = stationProblem(s)) i.fail(*why);
            if (s.longitude > 180) s.longitude -= 360;
        };
    };
    return {
        {"latitude", checked(&Station::latitude)},
        {"longitude", checked(&Station::longitude)},
        {"height", checked(&Station::height)},
    };
}

TableReaders trackReaders(TrackFileSettings &t) {
    return {
        {"satellite", [&t](const Item &i) { t.satellite = i.text(); }},
        {"interval", [&t](const Item &i) { t.interval = i.number(0.1, 3600); }},
        {"min_elevation", [&t](const Item &i) { t.minElevation = i.number(0, 90); }},
        {"rotator_step", [&t](const Item &i) { t.rotatorStep = i.number(0, 90); }},
        {"slew_rate", [&t](const Item &i) { t.slewRate = i.number(0.01, 1000); }},
        {"doppler_step", [&t](const Item &i) { t.dopplerStep = i.number(0, 1e6); }},
        {"downlink", [&t](const Item &i) { t.downlinkMHz = i.number(0.001, 1e6); }},
        {"uplink", [&t](const Item &i) { t.uplinkMHz = i.number(0.001, 1e6); }},
        {"tone", [&t](const Item &i) { t.toneHz = i.number(60, 260); }},
        {"park_at_end",
         [&t](const Item &i) {
             const auto flag = i.node.as_boolean();
             if (!flag) i.fail("expected true or false");
             t.parkAtEnd = flag->get();
         }},
        {"mode",
         [&t](const Item &i) {
             t.mode = parseMode(i.text());
             if (!t.mode)
                 i.fail(fmt::format("'{}' is not one of USB, LSB, CW, FM, WFM, AM", i.text()));
         }},
    };
}

TableReaders elementReaders(std::vector<std::string> &files, const fs::path &folder) {
    return {
        {"files",
         [&files, folder](const Item &i) {
             const toml::array *a = i.node.as_array();
             if (!a) i.fail("expected a list of file names, [\"...\"]");
             for (const toml::node &n : *a) {
                 fs::path file = Item{i.file, i.table, i.key, n}.text();
                 files.push_back((file.is_absolute() ? file : folder / file).string());
             }
         }},
    };
}

std::vector<std::string> texts(const Item &i) {
    const toml::array *a = i.node.as_array();
    if (!a) i.fail("expected a list of texts, [\"...\"]");
    std::vector<std::string> out;
    for (const toml::node &n : *a)
        out.push_back(Item{i.file, i.table, i.key, n}.text());
    return out;
}

TableReaders dataReaders(DataFileSettings &d, const fs::path &folder) {
    return {
        {"sources", [&d](const Item &i) { d.sources = texts(i); }},
        {"transmitters", [&d](const Item &i) { d.transmitters = i.text(); }},
        {"cacert",
         [&d, folder](const Item &i) {
             fs::path file = i.text();
             d.caFile = (file.is_absolute() ? file : folder / file).string();
         }},
    };
}

// [transmitters]: any satellite as the key, a transmitter's uuid or description as the value.
void readPins(const std::string &file, const toml::node &node, DataFileSettings &d) {
    const toml::table *table = node.as_table();
    if (!table) {
        throw StationFileError(fmt::format("{}:{}: transmitters: expected a table [transmitters]",
                                           file, node.source().begin.line));
    }
    const std::string name = "transmitters";
    for (auto &&[key, value] : *table) {
        const std::string k(key.str());
        d.pins.emplace_back(k, Item{file, name, k, value}.text());
    }
}

// [[calibration]]: a list of tables, each a satellite's offsets.
void readCalibration(const std::string &file, const toml::node &node,
                     std::vector<CalibrationEntry> &out) {
    const toml::array *list = node.as_array();
    if (!list || !list->is_array_of_tables()) {
        throw StationFileError(fmt::format("{}:{}: calibration: expected [[calibration]] tables",
                                           file, node.source().begin.line));
    }
    for (const toml::node &entry : *list) {
        CalibrationEntry c;
        bool named = false;
        readTable(file, "calibration", entry,
                  {{"satellite", [&](const Item &i) { c.satellite = i.text(), named = true; }},
                   {"rig", [&](const Item &i) { c.rig = i.text(); }},
                   {"downlink", [&](const Item &i) { c.downlinkHz = i.number(-1e6, 1e6); }},
                   {"uplink", [&](const Item &i) { c.uplinkHz = i.number(-1e6, 1e6); }}});
        if (!named) {
            throw StationFileError(fmt::format("{}:{}: [[calibration]]: satellite is required",
                                               file, entry.source().begin.line));
        }
        out.push_back(c);
    }
}

TableReaders scheduleReaders(ScheduleEntry &e) {
    return {
        {"satellite", [&e](const Item &i) { e.satellite = i.text(); }},
        {"priority", [&e](const Item &i) { e.priority = static_cast<int>(i.integer(1, 1000)); }},
        {"min_max_elevation", [&e](const Item &i) { e.minMaxElevation = i.number(0, 90); }},
        {"transmitter", [&e](const Item &i) { e.transmitter = i.text(); }},
        {"downlink", [&e](const Item &i) { e.downlinkMHz = i.number(0.001, 1e6); }},
        {"uplink", [&e](const Item &i) { e.uplinkMHz = i.number(0.001, 1e6); }},
        {"hours",
         [&e](const Item &i) {
             auto [from, to] = i.pair();
             if (!(from >= 0 && from <= 24 && to >= 0 && to <= 24 && from != to))
                 i.fail("expected two different hours of the day, 0 to 24");
             e.hours = std::pair(from, to);
         }},
        {"visible_only",
         [&e](const Item &i) {
             auto b = i.node.as_boolean();
             if (!b) i.fail("expected true or false");
             e.visibleOnly = b->get();
         }},
    };
}

TableReaders runReaders(RunFileSettings &r) {
    return {
        {"park_after", [&r](const Item &i) { r.parkAfter = i.number(0, 86400); }},
        {"refresh_hours", [&r](const Item &i) { r.refreshHours = i.number(0.5, 24 * 30); }},
        {"min_partial", [&r](const Item &i) { r.minPartial = i.number(0, 3600); }},
        {"azimuth_speed", [&r](const Item &i) { r.azimuthSpeed = i.number(0.01, 360); }},
        {"elevation_speed", [&r](const Item &i) { r.elevationSpeed = i.number(0.01, 360); }},
        {"hours", [&r](const Item &i) { r.hours = i.number(1, 24 * 7); }},
    };
}

// [[schedule]]: a list of tables, each naming its satellite.
void readSchedule(const std::string &file, const toml::node &node,
                  std::vector<ScheduleEntry> &out) {
    const toml::array *list = node.as_array();
    if (!list) {
        throw StationFileError(fmt::format("{}:{}: schedule: expected tables [[schedule]]", file,
                                           node.source().begin.line));
    }
    for (const toml::node &entry : *list) {
        ScheduleEntry e;
        readTable(file, "schedule", entry, scheduleReaders(e));
        if (e.satellite.empty()) {
            throw StationFileError(fmt::format("{}:{}: [[schedule]]: satellite is required", file,
                                               entry.source().begin.line));
        }
        out.push_back(e);
    }
}

// Checks that need the whole rig table: the family has no default.
void checkRig(const std::string &file, const toml::node &node, const RigConfig &rig, bool family) {
    std::string why;
    if (!family && !rig.rigctld) {
        why = "family is required (\"framed\" or \"ascii\"), or rigctld = \"HOST:PORT\"";
    } else if (validateRigConfig(rig, why)) {
        return;
    }
    throw StationFileError(fmt::format("{}:{}: [rig]: {}", file, node.source().begin.line, why));
}

}  // namespace

StationFile parseStationFile(const std::string &text, const std::string &path) {
    toml::table root;
    try {
        root = toml::parse(text, path);
    } catch (const toml::parse_error &e) {
        throw StationFileError(
            fmt::format("{}:{}: {}", path, e.source().begin.line, e.description()));
    }
    StationFile out;
    out.path = path;
    const fs::path folder = fs::path(path).parent_path();
    for (auto &&[key, node] : root) {
        const std::string name(key.str());
        if (name == "station") {
            Station s;
            readTable(path, name, node, stationReaders(s));
            out.station = s;
        } else if (name == "elements") {
            readTable(path, name, node, elementReaders(out.elementFiles, folder));
        } else if (name == "rotator") {
            RotatorConfig r;
            readTable(path, name, node, rotatorReaders(r));
            out.rotator = r;
        } else if (name == "rig") {
            RigConfig r;
            readTable(path, name, node, rigReaders(r));
            checkRig(path, node, r, node.as_table() && node.as_table()->contains("family"));
            out.rig = r;
        } else if (name == "track") {
            readTable(path, name, node, trackReaders(out.track));
        } else if (name == "data") {
            readTable(path, name, node, dataReaders(out.data, folder));
        } else if (name == "transmitters") {
            readPins(path, node, out.data);
        } else if (name == "schedule") {
            readSchedule(path, node, out.schedule);
        } else if (name == "run") {
            readTable(path, name, node, runReaders(out.run));
        } else if (name == "calibration") {
            readCalibration(path, node, out.calibration);
        } else {
            throw StationFileError(fmt::format(
                "{}:{}: [{}]: unknown table (expected station, elements, rotator, rig, track, "
                "data, transmitters, schedule, run, calibration)",
                path, node.source().begin.line, name));
        }
    }
    return out;
}

StationFile loadStationFile(const std::string &path) {
    // Through the opener of user files: a FIFO or a device is refused, never waited on.
    std::string text;
    try {
        RegularFile file(path);
        text = file.read(kLargestFile + 1);
    } catch (const std::runtime_error &e) {
        throw StationFileError(e.what());
    }
    if (text.size() > kLargestFile) {
        throw StationFileError(fmt::format("{}: more than {} bytes is too large for a station file",
                                           path, kLargestFile));
    }
    return parseStationFile(text, path);
}

std::optional<std::string> defaultStationFile() {
    fs::path folder;
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        folder = xdg;
    } else if (const char *home = std::getenv("HOME"); home && *home) {
        folder = fs::path(home) / ".config";
    } else {
        return std::nullopt;
    }
    fs::path file = folder / "gstation" / "station.toml";
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    return file.string();
}

std::optional<std::string> stationProblem(const Station &s) {
    if (!(s.latitude >= -90 && s.latitude <= 90))
        return fmt::format("latitude {} is outside -90 to 90", s.latitude);
    if (!(s.longitude >= -180 && s.longitude <= 360))
        return fmt::format("longitude {} is outside -180 to 360", s.longitude);
    if (!(s.height >= -500 && s.height <= 100000))
        return fmt::format("height {} m is outside -500 to 100000", s.height);
    return std::nullopt;
}

}  // namespace gstation
