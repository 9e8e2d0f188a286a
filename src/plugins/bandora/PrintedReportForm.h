#pragma once
#include <functional>
#include <string>

#include <QObject>
#include <QString>

#include "toolkit/bands/BandReport.h"
#include "toolkit/db/Table.h"

class TReportBatch;
class TReportCondition;
class TReportData;

// The printed report's form: never shown, it owns the report layout (Layout), seven views
// of its own on the declaration table and the two sources that link them, and holds the
// two objects of the current call.
class TQRReport : public QObject {
    Q_OBJECT
public:
    explicit TQRReport(QObject* parent = nullptr);
    ~TQRReport() override;

    // Points every view at the table file of `data` (closing them first) and keeps `data`.
    void BindData(TReportData* data);
    void SetCondition(TReportCondition* condition) { Condition = condition; }
    // The title proposed when the settings hold none: the table file's base name.
    std::string DefaultTitle() const;
    // Asks for the title, remembers it in the settings file and shows the preview. A
    // cancelled title box prints nothing and writes nothing.
    void Execute();
    // Lays the document out under `title` and writes it as a PDF to `fileName` (a local file
    // name) with no window, reading and writing no settings; tells `batch` how far it got:
    // "layout", page by page (the total 0 until the last), then "pdf", the pages written so
    // far (each page goes into the file while later ones are laid out).
    // The file appears only once it is complete; one that cannot be written fails with
    // "Cannot write file <name>: <reason>".
    void ExportPdf(const std::string& title, const QString& fileName, TReportBatch& batch);

    void OpenViews();
    void CloseViews();

    // How the title box is run; tests replace it. Answers false when cancelled; `value`
    // comes preset and holds the entry afterwards. nullptr restores the input dialog.
    using TInputRunner = std::function<bool(const QString& caption, const QString& prompt, QString& value)>;
    static void SetInputRunner(TInputRunner runner);

    // Band hooks.
    bool ViewFilterRecord(tk::Table& view);
    void PageHeaderDateTimePrint(tk::BandItem& item, std::string& text);
    bool UnitListsBeforePrint(tk::Band& band);
    bool UnitDetailBeforePrint(tk::Band& band);
    void ClassListFooterAfterPrint(tk::Band& band, bool printed);
    void UnitMemberListFooterAfterPrint(tk::Band& band, bool printed);
    void PropertyListFooterAfterPrint(tk::Band& band, bool printed);
    void MethodListFooterAfterPrint(tk::Band& band, bool printed);
    void EventListFooterAfterPrint(tk::Band& band, bool printed);
    void OthersListFooterAfterPrint(tk::Band& band, bool printed);
    void UnitMemberListSentencePrint(tk::BandItem& item, std::string& text);
    void PropertyListSentencePrint(tk::BandItem& item, std::string& text);
    void MethodListSentencePrint(tk::BandItem& item, std::string& text);
    void EventListSentencePrint(tk::BandItem& item, std::string& text);
    void OthersListSentencePrint(tk::BandItem& item, std::string& text);
    void UnitMemberDetailNamePrint(tk::BandItem& item, std::string& text);

    tk::BandReport Layout;
    tk::Table Units, Classes, UnitMembers, Properties, Methods, Events, Others;
    tk::DataSource UnitsSource, ClassesSource;
    TReportData* Data = nullptr;
    TReportCondition* Condition = nullptr;

private:
    void BuildLayout();
    // Runs `output` on the document titled `title`, its views open meanwhile.
    void WithViewsOpen(const std::string& title, const std::function<void()>& output);
    tk::Table* Views(int i);
    // What the current row of `view` (one of the seven) is known by in the PDF's navigation.
    std::string AnchorOf(tk::Table& view);
};

// The form of the call being run; null outside a call.
extern TQRReport* QRReport;
