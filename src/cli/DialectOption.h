#pragma once
#include <optional>
#include <string>

#include "parser/UnitParser.h"

namespace cli {

// The grammar a --dialect value names ("standard" or "modern"); nothing for any other word.
inline std::optional<TDialect> DialectNamed(const std::string& value) {
    if (value == "standard") return TDialect::Standard;
    if (value == "modern") return TDialect::Modern;
    return std::nullopt;
}

}  // namespace cli
