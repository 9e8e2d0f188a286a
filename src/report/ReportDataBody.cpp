/*
 * Gives a report run its two inputs: the data module's tables with a settings file named after the
 * database, and a filter that decides which rows belong in the report. The settings path is the
 * database path with its extension changed to .ini, and integers read from it go through
 * ParseIniInteger, so text that does not parse yields the caller's default. The filter lowers the
 * unit names once, at construction, then tests a row for unit, kind and access in that order and
 * stops at the first refusal. Settings failures and unknown type or access words leave as
 * tk::Exception.
 */
#include "report/ReportDataBody.h"

#include <climits>

#include "store/DeclKinds.h"
#include "store/UnitData.h"
#include "toolkit/profile/Profile.h"
#include "toolkit/rtf/RtfPlain.h"
#include "toolkit/text/Cp932.h"

// --- Settings file -------------------------------------------------------------------------

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
    const auto sep = path.find_last_of("/\\");
    const auto dot = path.find_last_of('.');
    // A dot counts only behind the last separator: "data.d/main" has its dot in the folder part
    // and becomes "data.d/main.ini", while "data.d/main.db" is cut at its last dot.
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) return path.substr(0, dot) + ext;
    return path + ext;
}

bool ParseIniInteger(const std::string& text, int* value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int base = 10;
    if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
        base = 16;
        i += 2;
    } else if (i < text.size() && text[i] == '$') {
        base = 16;
        i += 1;
    }
    // Empty text, or a sign or prefix with no digit behind it, is refused. ReadInteger relies on
    // this: it reads with "" as the default, so a missing key ends up as its own defaultValue.
    if (i >= text.size()) return false;
    long long n = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // The limit is checked after each digit, so n never grows far enough for this
        // multiplication to overflow long long.
        n = n * base + digit;
        // Hexadecimal texts may spell the bit pattern of a negative number ($FFFFFFFF).
        if (n > (base == 16 ? 0xFFFFFFFFLL : static_cast<long long>(INT_MAX) + 1)) return false;
    }
    if (base == 16 && n > INT_MAX) n -= 0x100000000LL;
    if (negative) n = -n;
    // Decimal 2147483648 passes the loop so that "-2147483648" can be read; without the minus it
    // is refused here. So is "-$80000000", which wraps to INT_MIN and then negates to INT_MAX + 1.
    if (n < INT_MIN || n > INT_MAX) return false;
    *value = static_cast<int>(n);
    return true;
}

std::string TReportIniFileBody::ReadString(const std::string& section, const std::string& key,
                                           const std::string& defaultValue) {
    std::string value = tk::GetPrivateProfileString(section, key, defaultValue, 1024, fileName_);
    // A missing file reads as defaults; something at the path that is no settings file (a
    // fifo, a device, a file over the size limit) fails the report, naming it.
    if (std::string error = tk::ProfileReadError(); !error.empty()) throw tk::Exception(std::move(error));
    return value;
}

void TReportIniFileBody::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    if (!tk::WritePrivateProfileString(section, key, value, fileName_))
        throw tk::Exception(fileName_ + tk::Utf8ToCp932(" に書き込めません: ") + tk::ProfileWriteError());
}

int TReportIniFileBody::ReadInteger(const std::string& section, const std::string& key, int defaultValue) {
    int value;
    return ParseIniInteger(ReadString(section, key, ""), &value) ? value : defaultValue;
}

// --- Report data ---------------------------------------------------------------------------

TReportDataBody::TReportDataBody(TUnitData& data)
    : databaseName_(data.DatabaseFileName),
      declarations_(&data.Declarations),
      units_(&data.Units),
      classNames_(&data.ClassNames),
      classMembers_(&data.ClassMembers),
      iniFile_(ChangeFileExt(databaseName_, ".ini")) {}

std::string TReportDataBody::RichToPlain(const std::string& text) { return tk::CommentToPlain(text); }

// --- Report condition --------------------------------------------------------------------------

TReportConditionBody::TReportConditionBody(const std::vector<std::string>& unitNames, std::uint8_t kinds,
                                           std::uint8_t accessLimit)
    : unitNames_(unitNames), kinds_(kinds), accessLimit_(accessLimit) {
    for (const std::string& name : unitNames_) unitKeys_.insert(tk::LowerAscii(name));
}

bool TReportConditionBody::AcceptRow(tk::Table* view) {
    return AcceptWords(view->FieldByName("UNIT").AsString(), view->FieldByName("TYPE").AsString(),
                       view->FieldByName("ACCESS").AsString());
}

bool TReportConditionBody::AcceptWords(const std::string& unit, const std::string& type,
                                       const std::string& access) const {
    // The unit goes first, so a row of a unit that is not included is refused before its type or
    // access word can raise an exception.
    if (!unitKeys_.count(tk::LowerAscii(unit))) return false;

    const TKindClass k = KindOfType(type);
    std::uint8_t bit = 0;  // 0: no kind test (the unit's own row)
    if (k.cls == TKindClass::kcKind) {
        bit = k.kind;
    } else if (k.cls == TKindClass::kcUnclassified) {
        const std::string w = tk::LowerAscii(type);
        if (w == "interface" || w == "dispinterface")
            bit = dkClass;
        else if (w == "methodmapping")
            bit = dkProcFunc;
        else
            throw tk::Exception("Unknown type");
    }
    if (bit != 0 && (kinds_ & bit) == 0) return false;

    if (access.empty()) return true;
    const auto required = RequiredLimit(access);
    if (!required) throw tk::Exception("Unknown access");
    // The limit is inclusive: a word that requires exactly accessLimit_ still passes.
    return accessLimit_ >= *required;
}
