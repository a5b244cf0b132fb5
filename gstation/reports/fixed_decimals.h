// Numbers written with a fixed count of decimals, as "{:.2f}" writes them, without the
// formatter's cost (a report of a million passes writes six such numbers a pass).
#pragma once

#include <string>

namespace gstation {

// Appends `value` rounded to `decimals` (0 to 3) decimals: the exact binary value rounded
// half to even, a minus sign for any negative value or -0 ("-0.00"), "nan" and "inf" as the
// formatter writes them; the same text as fmt's "{:.Nf}" for every double.
void appendFixed(std::string &out, double value, int decimals);

}  // namespace gstation
