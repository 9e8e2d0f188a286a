#pragma once
#include <string>

#include "cli/NumberOption.h"

namespace cli {

// The largest --jobs value taken; more threads than this only cost memory.
constexpr int kMaxJobs = 256;

// The thread count a --jobs value names (1 to kMaxJobs, decimal); 0 for anything else.
inline int JobsNamed(const std::string& value) {
    const int n = DecimalIn(value, 1, kMaxJobs);
    return n > 0 ? n : 0;
}

}  // namespace cli
