// Streamed pass reports, built from the whole-list writers piece by piece.
#include "reports/pass_stream.h"

#include <string>

#include "prediction/pass_details.h"

namespace gstation {
namespace {

// A JSON value dumped with an indent of two, every line but the first indented by `by`.
std::string indented(const nlohmann::json &value, const std::string &by) {
    std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    for (char ch : text) {
        out += ch;
        if (ch == '\n') out += by;
    }
    return out;
}

}  // namespace

PassStream::PassStream(std::ostream &out, const ReportContext &context, Form form)
    : out_(out), context_(context), form_(form) {
    if (form_ == Form::Csv) {
        std::string header = passCsv(context_, PassResult{});
        out_ << header;
        return;
    }
    // The members of the whole-list document but its two lists, in its order; the passes
    // follow as they come, the satellites without a crossing at the end.
    nlohmann::json head = passJson(context_, PassResult{});
    out_ << "{";
    for (const auto &[key, value] : head.items()) {
        if (key == "passes" || key == "no_crossings") continue;
        out_ << "\n  \"" << key << "\": " << indented(value, "  ") << ",";
    }
    out_ << "\n  \"passes\": [";
}

std::vector<PassDetails> PassStream::workOutDetails(const ReportContext &context,
                                                    PassResult &part) {
    if (!context.withDetails || part.passes.empty()) return {};
    const Pass &first = part.passes.front();
    std::vector<PassDetails> details =
        passDetails(context.sets->at(first.satellite), stationOf(context, first), part.passes,
                    context.radio, part.moments);
    for (std::size_t i = 0; i < details.size(); ++i)  // the finer check decides
        part.passes[i].visible = details[i].visibleFrom.has_value();
    return details;
}

void PassStream::add(const PassResult &whole) {
    PassResult part = whole;
    std::vector<PassDetails> details = workOutDetails(context_, part);
    add(part, details);
}

void PassStream::add(const PassResult &part, const std::vector<PassDetails> &details) {
    steady_.insert(steady_.end(), part.steady.begin(), part.steady.end());
    if (part.passes.empty()) return;
    if (form_ == Form::Csv) {
        std::string rows = passCsv(context_, part, details);
        std::size_t header = rows.find('\n') + 1;  // written once, at the start
        out_.write(rows.data() + header, static_cast<std::streamsize>(rows.size() - header));
        return;
    }
    for (std::size_t i = 0; i < part.passes.size(); ++i) {
        nlohmann::json j = details.empty() ? passToJson(context_, part.passes[i])
                                           : passToJson(context_, part.passes[i], details[i]);
        out_ << (first_ ? "\n    " : ",\n    ") << indented(j, "    ");
        first_ = false;
    }
}

void PassStream::finish() {
    if (form_ == Form::Csv) return;
    PassResult steady;
    steady.steady = std::move(steady_);
    nlohmann::json tail = passJson(context_, steady);
    out_ << (first_ ? "]" : "\n  ]")
         << ",\n  \"no_crossings\": " << indented(tail["no_crossings"], "  ") << "\n}\n";
}

}  // namespace gstation
