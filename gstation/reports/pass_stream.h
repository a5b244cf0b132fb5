// CSV and JSON of passes written while the search runs, satellite by satellite, in the
// same layout as the whole-list reports; memory holds one satellite's passes at a time.
#pragma once

#include <ostream>

#include "reports/report.h"

namespace gstation {

class PassStream {
  public:
    enum class Form { Csv, Json };
    PassStream(std::ostream &out, const ReportContext &context, Form form);

    // The passes of one (set, station) pair, with their details when the context asks.
    void add(const PassResult &part);
    // The same with the details already worked out, one per pass (none: no detail columns).
    void add(const PassResult &part, const std::vector<PassDetails> &details);
    void finish();  // after the last

    // The details of the passes of one (set, station) pair when the context asks for them
    // (none otherwise), each pass's `visible` then set by the finer check of the details.
    static std::vector<PassDetails> workOutDetails(const ReportContext &context, PassResult &part);

  private:
    std::ostream &out_;
    const ReportContext &context_;
    Form form_;
    bool first_ = true;
    std::vector<SteadySatellite> steady_;
};

}  // namespace gstation
