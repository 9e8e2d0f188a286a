#pragma once
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "report/RepDLL.h"

class TUnitData;

// The per-database settings file of a report run. Nothing is read or written before the
// first call; every call goes to the file. A read of a path holding something that cannot be
// read as a settings file raises tk::Exception naming it; a missing file gives the defaults.
class TReportIniFileBody final : public TReportIniFile {
public:
    explicit TReportIniFileBody(std::string fileName) : fileName_(std::move(fileName)) {}
    ~TReportIniFileBody() = default;

    const std::string& FileName() const { return fileName_; }

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) override;
    void WriteString(const std::string& section, const std::string& key, const std::string& value) override;
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) override;

private:
    std::string fileName_;
};

// `path` with the extension of its last component replaced by `ext` (or `ext` appended
// when it has none).
std::string ChangeFileExt(const std::string& path, const std::string& ext);
// A settings value read as an integer: decimal, or hexadecimal after "0x", "0X" or "$",
// with an optional sign. False for anything else, including values out of range.
bool ParseIniInteger(const std::string& text, int* value);

// The report-data object of one run, over the data module's table and views. The views
// stay the data module's; the settings file object is this one's.
class TReportDataBody final : public TReportData {
public:
    explicit TReportDataBody(TUnitData& data);
    ~TReportDataBody() = default;
    TReportDataBody(const TReportDataBody&) = delete;
    TReportDataBody& operator=(const TReportDataBody&) = delete;

    std::string GetDatabaseName() override { return databaseName_; }
    tk::Table* GetDeclarations() override { return declarations_; }
    tk::Table* GetUnits() override { return units_; }
    tk::Table* GetClassNames() override { return classNames_; }
    tk::Table* GetClassMembers() override { return classMembers_; }
    TReportIniFile* GetIniFile() override { return &iniFile_; }
    std::string RichToPlain(const std::string& text) override;

private:
    std::string databaseName_;
    tk::Table* declarations_;
    tk::Table* units_;
    tk::Table* classNames_;
    tk::Table* classMembers_;
    TReportIniFileBody iniFile_;
};

// The report-condition object of one run: the included units, the kinds and the limit.
//
// Rows whose TYPE the kind table does not name are classified here as reports need them:
// "Interface" and "DispInterface" rows go with the classes (they stand in the class list
// beside them), "MethodMapping" rows with the routines (a mapping names the routine that
// implements an interface method). Any other word fails with "Unknown type".
class TReportConditionBody final : public TReportCondition {
public:
    TReportConditionBody(const std::vector<std::string>& unitNames, std::uint8_t kinds, std::uint8_t accessLimit);
    ~TReportConditionBody() = default;

    const std::vector<std::string>& GetUnitNames() override { return unitNames_; }
    std::uint8_t GetKinds() override { return kinds_; }
    std::uint8_t GetAccessLimit() override { return accessLimit_; }
    bool AcceptRow(tk::Table* view) override;

    // The same test on the three words of a row.
    bool AcceptWords(const std::string& unit, const std::string& type, const std::string& access) const;

private:
    std::vector<std::string> unitNames_;
    std::unordered_set<std::string> unitKeys_;  // the names with ASCII letters lowered: one lookup per row
    std::uint8_t kinds_;
    std::uint8_t accessLimit_;
};
