// gstation convert: the loaded element sets written in another form.
#include <fmt/format.h>

#include <iostream>
#include <memory>
#include <stdexcept>

#include "cli/options.h"
#include "cli/subcommands.h"
#include "elements/omm.h"

namespace gstation {

namespace {

struct ConvertOptions {
    CommonOptions common;
    std::string to;
};

// Two lines per set, with the name line when there is a name; a set the format cannot
// hold ends the conversion with an error naming it.
std::string twoLineText(const std::vector<ElementSet> &sets) {
    std::string out;
    for (const ElementSet &s : sets) {
        std::string line1, line2, why;
        if (!formatElementLines(s, line1, line2, why)) {
            throw std::runtime_error(fmt::format("{}: {}", s.label(), why));
        }
        if (!s.name.empty()) out += s.name + "\n";
        out += line1 + "\n" + line2 + "\n";
    }
    return out;
}

int runConvert(const ConvertOptions &o) {
    if (!o.common.stations.empty() || !o.common.stationsFile.empty()) {
        throw std::runtime_error("convert takes no station");
    }
    Catalogue cat = loadSelected(o.common);
    if (o.to == "tle") {
        std::cout << twoLineText(cat.sets);
    } else if (o.to == "omm-csv") {
        std::cout << ommCsv(cat.sets);
    } else if (o.to == "omm-xml") {
        std::cout << ommXml(cat.sets);
    } else {
        std::cout << ommJson(cat.sets);
    }
    return outputWritten();
}

}  // namespace

Subcommand addConvertCommand(CLI::App &app) {
    auto o = std::make_shared<ConvertOptions>();
    CLI::App *convert =
        app.add_subcommand("convert", "Write the element sets in another form, on standard output");
    addCommonOptions(*convert, o->common);
    convert
        ->add_option("--to", o->to,
                     "tle (two lines; catalog numbers up to Z9999, epochs 1957 to 2056), "
                     "omm-csv, omm-xml or omm-json")
        ->required()
        ->check(CLI::IsMember({"tle", "omm-csv", "omm-xml", "omm-json"}));
    return {convert, [o] { return runConvert(*o); }};
}

}  // namespace gstation
