#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QFont>
#include <QImage>
#include <QPageLayout>
#include <QString>
#include <QStringList>

#include "toolkit/Export.h"
#include "toolkit/bands/PdfNavigation.h"

class QPainter;
class QPagedPaintDevice;
class QPdfWriter;
class QPageSetupDialog;
class QPrintDialog;
class QPrinter;
class QTextDocument;
class QWidget;

// A banded report engine. A report is a tree of bands: the page header opens every page,
// the title band follows it on the first page, and the report's own bands print in order.
// A list band prints once per row of its cursor (or once, without a cursor), each time
// followed by its child bands and then by the bands hanging off it; header and footer
// frame a list that has rows. Bands hold items at fixed places (millimetres from the
// band's top left); field items read the cursor's current row when the band prints, and
// stretching items (memo and rich text) make their band grow and may cross page breaks.
//
// Layout happens once, in Prepare(), into pages of 96-dpi units; painting scales them to
// any device, so the preview, the printer and a PDF show the same page breaks. The pages keep
// the laid-out lines as text at their places, not the text documents they came from: a
// document is made for each stretching text while it is laid out and dropped at once, and
// one holding rich text is made again, with the same lines, when its page is painted.
//
// Only what is visible is drawn, so a PDF's text layer holds what the reader sees: a
// single-line item that is too wide for its place is cut short with "…", and a stretching
// text crossing a page break is drawn by whole lines on each side of it.
//
// Page breaks: a band that does not fit below what is already on a page moves whole to the
// next page, unless it holds stretching text and the move would leave more than a third
// of the page blank: then it continues across the break by whole lines. A band marked
// keepWithNext moves to the next page together with the band that follows it when that
// band starts there (a heading never ends a page without what it heads).
namespace tk {

class Table;
class BandReport;
class BandPreview;

enum class BandKind {
    PageHeader,  // top of every page
    Title,       // once, on the first page, below the page header
    List,        // once per row of its cursor; once when it has none
    Child,       // right after its parent band
    Header,      // before the first row of a list
    Footer,      // after the last row of a list
};

// One element of a band.
struct TK_EXPORT BandItem {
    enum class Source {
        Text,         // fixed text
        Field,        // a field of the cursor's current row, one line
        Memo,         // a field as text that wraps and stretches
        RichField,    // a field holding rich text (or plain text) that wraps and stretches
        PageNumber,   // the number of the page
        ReportTitle,  // the report's title
        DateTime,     // the time the report was prepared ("yyyy/MM/dd hh:mm")
    };
    std::string name;
    Source source = Source::Text;
    std::string text;  // Text: the text (CP932)
    Table* dataSet = nullptr;
    std::string fieldName;  // Field, Memo, RichField
    double x = 0, y = 0;    // mm from the band's top left
    // mm. 0: a field (Field, Memo, RichField) reaches up to the next item to its right on
    // its line of the band (the nearest larger x among the items whose first line overlaps
    // its own), other items and a field with none beside it up to the right edge.
    double width = 0;
    QFont font;  // sizes in points
    Qt::Alignment alignment = Qt::AlignLeft;
    // Replaces the text just before it prints (CP932).
    std::function<void(BandItem& item, std::string& text)> OnPrint;
    // A single-line item that is a link in a PDF: answers, as it prints, the anchor (see
    // Band::Anchor) it goes to; empty: no link. The link covers the item's place.
    std::function<std::string(BandItem& item)> LinkTo;

    bool Stretches() const { return source == Source::Memo || source == Source::RichField; }
    bool IsField() const { return source == Source::Field || Stretches(); }
};

class TK_EXPORT Band {
public:
    Band(BandReport* report, std::string name, BandKind kind, double heightMm);

    BandReport& Report() const { return *report_; }
    const std::string& Name() const { return name_; }
    BandKind Kind() const { return kind_; }
    double Height() const { return height_; }  // mm, before stretching

    Table* dataSet = nullptr;   // List: the cursor walked from its first row
    bool printIfEmpty = false;  // List with a cursor: print header and footer without rows
    double ruleWidth = 0;       // a line along the lower edge, in 96-dpi pixels; 0: none
    // The band starts a page only together with the band printed after it: when that one
    // would begin on the next page, this band (and the keepWithNext bands just before it)
    // moves there too, unless they begin their page already or fill a page themselves.
    bool keepWithNext = false;
    Band* header = nullptr;      // List: printed before the first row
    Band* footer = nullptr;      // List: printed after the last row
    Band* child = nullptr;       // printed right after this band
    std::vector<Band*> details;  // List: printed after each row (after the children)

    // In a PDF: answers, as the band prints, the anchor its place is known by (links go to
    // where it begins); empty: none. The first band printed with an anchor has it.
    std::function<std::string(Band& band)> Anchor;
    // A band with an anchor and an outline level (1 the top) is an entry of the PDF's outline,
    // titled as OutlineTitle answers as it prints (CP932). An entry goes under the last entry
    // of the level above it, or at the deepest level there is.
    int outlineLevel = 0;
    std::function<std::string(Band& band)> OutlineTitle;

    // Before the band prints; answering false suppresses it with its children and details.
    std::function<bool(Band& band)> BeforePrint;
    std::function<void(Band& band, bool printed)> AfterPrint;

    BandItem& AddText(const std::string& name, double x, double y, const std::string& text, const QFont& font);
    BandItem& AddField(const std::string& name, double x, double y, Table* dataSet, const std::string& fieldName,
                       const QFont& font);
    BandItem& AddRichField(const std::string& name, double x, double y, Table* dataSet, const std::string& fieldName,
                           const QFont& font);
    BandItem& AddSystem(const std::string& name, BandItem::Source source, double x, double y, const QFont& font);
    BandItem& AddItem(BandItem item);
    const std::vector<std::unique_ptr<BandItem>>& Items() const { return items_; }

private:
    BandReport* report_;
    std::string name_;
    BandKind kind_;
    double height_;
    std::vector<std::unique_ptr<BandItem>> items_;
};

// Where a band landed: one entry per printed piece (a band crossing a page break gives
// one entry per page). Millimetres from the top left of the page's printable area.
struct BandPlacement {
    std::string band;
    int page = 0;  // 0-based
    double top = 0;
    double height = 0;
    std::string anchor;  // the anchor of the band's first piece; empty: none
};

class TK_EXPORT BandReport {
public:
    BandReport();
    ~BandReport();
    BandReport(const BandReport&) = delete;
    BandReport& operator=(const BandReport&) = delete;

    // A4 portrait with 10 mm margins unless set otherwise.
    QPageLayout pageLayout;
    std::string title;  // CP932
    // A PDF's document information besides the title (CP932) and its language tag ("ja");
    // empty: none.
    std::string pdfAuthor, pdfSubject, pdfLanguage;

    // Bands belong to the report. The page header and title band are placed by their kind;
    // AddBand with a List kind also makes it one of the bands hanging off the report itself.
    Band& AddBand(const std::string& name, BandKind kind, double heightMm);
    Band* FindBand(const std::string& name) const;
    // The bands hanging off the report, in print order.
    std::vector<Band*> bands;

    // Tells how far a long run got: `done` pages of `total` (0 while laying out, when the
    // count is not known yet). Answering false cancels the run.
    using TProgress = std::function<bool(int done, int total)>;

    // Lays the report out (runs the hooks, walks the cursors). May be called again. With
    // `progress`, it is told after each page; a cancelled layout answers false and keeps
    // the pages laid out before.
    bool Prepare(const TProgress& progress = {});
    // From a BeforePrint hook: the band being considered starts on a fresh page. Does
    // nothing while the current page holds nothing but its page header.
    void NewPage();
    // The page being laid out (1-based) while Prepare runs; the page count afterwards.
    int PageNumber() const;
    int PageCount() const;

    const std::vector<BandPlacement>& Placements() const;
    // What a PDF of the pages gets besides them: the outline of the bands with an anchor and
    // an outline level, the links of the items that go to an anchor that was printed, and
    // the document information. Places in points from the page's top left.
    PdfNavigation Navigation() const;
    // The texts printed on a page, top to bottom then left to right (stretching texts as
    // the part of their lines that fell on that page).
    QStringList PageTexts(int page) const;

    // Paints one page; the painter's origin is the printable area's top left and its
    // device's logical resolution gives the scale.
    void PaintPage(QPainter& painter, int page) const;
    // Prints every page on a PDF writer or other paged device (sets its page layout first).
    // A QPrinter passed here is printed as Print(QPrinter&) prints it.
    void Print(QPagedPaintDevice& device) const;
    // Prints on a printer as its print dialog left it: the range (all pages, from-to, the
    // current page; a selection prints all pages), the copies and their collation where the
    // printer does not make copies itself, the page order, and the printer's own paper and
    // orientation. The pages keep their layout; where the printable area is smaller than
    // the report's, they are scaled down to fit it. `currentPage` (1-based) is the page
    // the "current page" range prints. A range outside the report prints nothing.
    void Print(QPrinter& printer, int currentPage = 1) const;
    // The 0-based pages Print(printer) paints, in order, copies included.
    std::vector<int> PrintedPages(const QPrinter& printer, int currentPage = 1) const;
    // Writes every page to a PDF file, with the navigation (unless it has nothing to add); a
    // file that cannot be written, flushed or closed fails with "Cannot write file <name>: <reason>". The pages go to a
    // new file beside it that takes its place once complete, so a failed or cancelled write leaves an older file as it
    // was and no new one; an existing device or fifo is written in place. `progress` is told after each page; a
    // cancelled write answers false.
    bool ExportPdf(const QString& fileName, const TProgress& progress = {}) const;
    // Prepare and ExportPdf in one: each page is painted into the PDF (on a second thread)
    // as soon as the layout has gone past it. The pages are those Prepare lays out; they are
    // kept when the layout is complete. `layout` is told as Prepare tells it, `pdf` the pages
    // written, both on the calling thread; either cancels both. Fails as ExportPdf fails.
    bool PrepareAndExportPdf(const QString& fileName, const TProgress& layout = {}, const TProgress& pdf = {});
    // The file name the preview's PDF command proposes: the title (characters no file name
    // may hold replaced by "_") with ".pdf"; "report.pdf" without a title.
    QString ProposedPdfName() const;
    // One whole page (margins included) as an image at `dpi`, white background.
    QImage RenderPage(int page, int dpi) const;

    // How much the pages shrink on a device with the page layout `device`: 1 where its
    // printable area holds the report's, less where it is smaller.
    double ScaleOnto(const QPageLayout& device) const;

    // Prepares the report and shows it in a print preview (BandPreview) from which it can be
    // printed or saved as PDF; returns when the preview is closed.
    void Preview();
    // How Preview shows its window; tests replace it. nullptr restores exec().
    using TPreviewRunner = std::function<void(BandReport& report, BandPreview* preview)>;
    static void SetPreviewRunner(TPreviewRunner runner);
    // How the preview's PDF command asks for a file name, `proposed` preset (empty: cancelled).
    // ".pdf" is added to a name typed without an extension.
    using TPdfNameRunner = std::function<QString(const QString& proposed)>;
    static void SetPdfNameRunner(TPdfNameRunner runner);
    // How the preview's print command runs the print dialog (set up on the preview's
    // printer, pages 1 to PageCount(), "current page" offered); answers whether it was
    // accepted. Tests replace it; nullptr restores exec().
    using TPrintDialogRunner = std::function<bool(QPrintDialog* dialog)>;
    static void SetPrintDialogRunner(TPrintDialogRunner runner);
    // How the preview's page setup runs its dialog (on the preview's printer); answers whether
    // it was accepted. Tests replace it; nullptr restores exec().
    using TPageSetupRunner = std::function<bool(QPageSetupDialog* dialog)>;
    static void SetPageSetupRunner(TPageSetupRunner runner);
    // How the preview shows a failed PDF save or print (CP932 message); nullptr restores the message box.
    using TErrorRunner = std::function<void(QWidget* parent, const std::string& message)>;
    static void SetErrorRunner(TErrorRunner runner);

    // The progress window of the preview's layout, its printing and its PDF save: the pages so far ("N ページ", "N / M
    // ページ") and Cancel. It appears once a run has taken kProgressShowAfterMs. From the start of the run the event
    // loop runs (so windows repaint, and Cancel is seen) after the first page that ends
    // kProgressPumpIntervalMs or more after its last run: never longer than that and one page.
    static constexpr long long kProgressShowAfterMs = 300;
    static constexpr long long kProgressPumpIntervalMs = 50;
    // Milliseconds of a steady clock for the progress window; tests replace it to drive time.
    // nullptr restores the steady clock.
    static void SetProgressClock(std::function<long long()> clock);
    // How many times the progress window let the event loop run since it was last created.
    static int ProgressPumps();
    // Called on the thread that paints the preview's PDF in the background, before each page
    // (0-based); tests hold that thread there. nullptr: nothing is called.
    static void SetBackgroundPdfGate(std::function<void(int page)> gate);

private:
    struct Layout;
    friend struct Layout;
    std::vector<std::unique_ptr<Band>> owned_;
    struct Pages;
    std::shared_ptr<Pages> pages_;  // shared with the preview's background PDF while it is painted
    struct PaintCache;
    struct Draft;
    class WriteLatch;
    // Writes to `fileName` what `produce` writes into a latch over it (see ExportPdf for how).
    static bool WriteFileThrough(const QString& fileName,
                                 const std::function<bool(WriteLatch& latch, QString& failure)>& produce,
                                 QString& failure);
    // The PDF of the pages `paint` paints, with their navigation, into `latch` (see WritePdf).
    bool ProducePdf(WriteLatch& latch, const std::function<bool(QPdfWriter& writer)>& paint, const Pages& pages,
                    QString& failure, const TProgress& waiting = {}) const;
    // Paints `pages` on `device` as it is set up, scaled down where its printable area is smaller.
    // Answers false when `progress` cancelled it.
    bool PaintPages(QPagedPaintDevice& device, const std::vector<int>& pages, const TProgress& progress = {}) const;
    // Writes the PDF (see ExportPdf). False when cancelled (`failure` empty) or when the file
    // cannot be written (`failure` the system's reason).
    // The navigation of `pages` follows the painted pages; with `waiting`, it is made on a
    // second thread while `waiting` is told the pages (all done) until it is ready.
    bool WritePdf(const QString& fileName, const std::function<bool(QPdfWriter& writer)>& paint, const Pages& pages,
                  QString& failure, const TProgress& waiting = {}) const;
    PdfNavigation NavigationOf(const Pages& pages) const;
    std::function<bool(QPdfWriter& writer)> AllPages(const TProgress& progress) const;
    // Lays the report out into `pages`; false when cancelled.
    bool LayOut(Pages& pages, const TProgress& progress);
    void PaintOne(QPainter& painter, const Pages& pages, int page, PaintCache& cache) const;
    // Paints the pages of `pages` as the layout lets them go, until it is done or stops;
    // `beforePage` is called before each.
    bool PaintGrowing(QPdfWriter& writer, const Pages& pages, struct Pipeline& pipeline, PaintCache& cache,
                      const std::function<void(int page)>& beforePage = {}) const;
    Layout* layout_ = nullptr;  // while Prepare runs
};

}  // namespace tk
