#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/Exception.h"
#include "toolkit/db/Table.h"

// What the program and every report kind share across the library boundary. The program,
// the printed report and the sample report compile this header in; a plug-in reaches the
// program's objects only through these virtual functions, which it calls by their position
// in the table, so their order never changes and nothing is ever inserted between them.
//
// All texts are CP932 bytes. Failures are tk::Exception, whose type lives in the shared
// toolkit, so a plug-in's failure is caught by the program and the program's by a plug-in.
// Texts and objects may be released on either side: every deliverable links the same C++
// runtime and toolkit dynamically and so shares one heap.

// The per-database settings file: "<table path with the extension .ini>".
class TReportIniFile {
public:
    // The value of `key` (at most 1023 bytes), or `defaultValue` when the key is absent.
    virtual std::string ReadString(const std::string& section, const std::string& key,
                                   const std::string& defaultValue) = 0;
    // Fails with "<path> に書き込めません" when the file cannot be written.
    virtual void WriteString(const std::string& section, const std::string& key, const std::string& value) = 0;
    // Decimal, or hexadecimal after "0x", "0X" or "$"; anything else gives the default.
    virtual int ReadInteger(const std::string& section, const std::string& key, int defaultValue) = 0;

protected:
    ~TReportIniFile() = default;  // the program owns it; a report never deletes it
};

// The open declaration table as a report sees it.
class TReportData {
public:
    // The table's path exactly as it was opened.
    virtual std::string GetDatabaseName() = 0;
    // The program's own views, live (moving Units re-selects ClassNames, and so on).
    virtual tk::Table* GetDeclarations() = 0;
    virtual tk::Table* GetUnits() = 0;
    virtual tk::Table* GetClassNames() = 0;
    virtual tk::Table* GetClassMembers() = 0;
    virtual TReportIniFile* GetIniFile() = 0;
    // Plain text of a stored comment (rich or plain text): one line per paragraph, each
    // followed by CR LF.
    virtual std::string RichToPlain(const std::string& text) = 0;

protected:
    ~TReportData() = default;
};

// What the user chose in the report dialog.
class TReportCondition {
public:
    // The included units; the list belongs to the condition.
    virtual const std::vector<std::string>& GetUnitNames() = 0;
    // A set of declaration kind bits (const 1, class 2, routine 4, property 8, type 16, var 32).
    virtual std::uint8_t GetKinds() = 0;
    // The deepest access level reported: 0 interface .. 4 private.
    virtual std::uint8_t GetAccessLimit() = 0;
    // Whether the current row of `view` belongs in the report. Reads only UNIT, TYPE and
    // ACCESS, so it serves any cursor on the table, also inside a filter callback. Fails
    // with "Unknown type" or "Unknown access" for words it cannot classify.
    virtual bool AcceptRow(tk::Table* view) = 0;

protected:
    ~TReportCondition() = default;
};

// The one function a report library exports, under its plain name "Report".
#if defined(_WIN32)
#  define MORVANE_REPORT_CALL __stdcall
#  define MORVANE_REPORT_EXPORT __declspec(dllexport)
#else
#  define MORVANE_REPORT_CALL
#  define MORVANE_REPORT_EXPORT __attribute__((visibility("default")))
#endif
using TReportProc = void(MORVANE_REPORT_CALL*)(TReportData* data, TReportCondition* condition);
inline constexpr const char* kReportEntryName = "Report";

// The optional second export, "ReportBatch": the same report run without any window, for
// `morvane-cli report`. A library without it still loads and runs from the report dialog.
// The batch object carries what the kind's dialogs would have asked for.
class TReportBatch {
public:
    // Where the report is written (CP932): the file or folder that the kind's save dialog
    // would have asked for.
    virtual std::string GetOutputPath() = 0;
    // The value of a named option (CP932), or `defaultValue` when it was not given. Names
    // in use: "title" (the report's title; when absent the kind's own default).
    virtual std::string GetOption(const std::string& name, const std::string& defaultValue) = 0;
    // Reports progress: `done` of `total` steps (total 0 when unknown) of the stage `what`.
    // Cheap to call; the program decides whether and how often it is shown.
    virtual void Progress(const std::string& what, int done, int total) = 0;

protected:
    ~TReportBatch() = default;
};

// Writes the report to the batch object's output path and returns; opens no window and
// reads or writes no settings. Fails with tk::Exception, the message saying what could not
// be written and why. Runs inside a GUI application on the offscreen platform, so fonts,
// painting and PDF writing work without a display.
using TReportBatchProc = void(MORVANE_REPORT_CALL*)(TReportData* data, TReportCondition* condition,
                                                    TReportBatch* batch);
inline constexpr const char* kReportBatchEntryName = "ReportBatch";
