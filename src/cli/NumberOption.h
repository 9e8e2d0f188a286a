#pragma once
#include <cstdlib>
#include <string>

namespace cli {

// The value of a whole decimal option from `lo` to `hi` (at most four digits, no sign); -1 for
// anything else.
inline int DecimalIn(const std::string& value, int lo, int hi) {
    if (value.empty() || value.size() > 4 || value.find_first_not_of("0123456789") != std::string::npos) return -1;
    const int n = std::atoi(value.c_str());
    return n >= lo && n <= hi ? n : -1;
}

}  // namespace cli
