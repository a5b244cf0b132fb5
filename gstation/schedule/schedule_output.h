// The schedule as the operator reads it: a table, JSON (also the dashboard's) or CSV.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>

#include "schedule/schedule.h"

namespace gstation {

void writeScheduleTable(std::ostream &out, const Schedule &s);
nlohmann::json scheduleJson(const Schedule &s);
void writeScheduleCsv(std::ostream &out, const Schedule &s);

}  // namespace gstation
