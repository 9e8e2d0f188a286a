#pragma once
#include <cstdlib>
#include <string>

namespace cli {

// The largest --jobs value taken; more threads than this only cost memory.
constexpr int kMaxJobs = 256;

// The thread count a --jobs value names (1 to kMaxJobs, decimal); 0 for anything else.
inline int JobsNamed(const std::string& value) {
    if (value.empty() || value.size() > 4 || value.find_first_not_of("0123456789") != std::string::npos) return 0;
    const int n = std::atoi(value.c_str());
    return n >= 1 && n <= kMaxJobs ? n : 0;
}

}  // namespace cli
