#include "toolkit/bands/BandReport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QRawFont>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "toolkit/Exception.h"
#include "toolkit/bands/BandPreview.h"
#include "toolkit/db/Table.h"
#include "toolkit/rtf/RtfReader.h"
#include "toolkit/rtf/RtfTextDocument.h"
#include "toolkit/text/Cp932.h"

namespace tk {

namespace {

// Layout units are 96-dpi pixels, the resolution the rich-text bridge also assumes.
constexpr double kUnitsPerInch = 96.0;
double MmToUnits(double mm) { return mm * kUnitsPerInch / 25.4; }
double UnitsToMm(double units) { return units * 25.4 / kUnitsPerInch; }

// The device every text is measured against, so layout never depends on the screen.
QPaintDevice* LayoutDevice() {
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(qRound(kUnitsPerInch / 0.0254));
        image.setDotsPerMeterY(qRound(kUnitsPerInch / 0.0254));
        return image;
    }();
    return &device;
}

BandReport::TPreviewRunner& PreviewRunner() {
    static BandReport::TPreviewRunner runner;
    return runner;
}
BandReport::TPdfNameRunner& PdfNameRunner() {
    static BandReport::TPdfNameRunner runner;
    return runner;
}
BandReport::TErrorRunner& ErrorRunner() {
    static BandReport::TErrorRunner runner;
    return runner;
}
BandReport::TPrintDialogRunner& PrintDialogRunner() {
    static BandReport::TPrintDialogRunner runner;
    return runner;
}
BandReport::TPageSetupRunner& PageSetupRunner() {
    static BandReport::TPageSetupRunner runner;
    return runner;
}

void ShowError(QWidget* parent, const char* captionUtf8, const std::string& message) {
    if (ErrorRunner())
        ErrorRunner()(parent, message);
    else
        QMessageBox::critical(parent, QString::fromUtf8(captionUtf8), ToQString(message));
}

// A text as QTextDocument wants it: CR LF and CR become LF, a final line end goes.
QString TextForDocument(const std::string& cp932) {
    QString text = ToQString(cp932);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    return text;
}

// Draws the whole lines of `doc` between `top` and `bottom` (document coordinates, on
// line edges) and nothing of the lines beyond them. The document's layout draws a block
// from the line just above its clip, so a block that begins above `top` has its lines
// drawn one by one, and the layout draws the blocks that begin below it, with a clip a
// little inside the edges (it draws every line touching its clip). The painter's clip
// keeps block decorations to the same extent.
void DrawLines(QPainter& painter, QTextDocument& doc, double top, double bottom, double width) {
    const double eps = 0.01;
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    double rest = top;  // where the blocks that begin inside start
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QRectF box = layout->blockBoundingRect(block);
        if (box.bottom() <= top + eps) continue;
        if (box.top() >= top - eps) break;
        QTextLayout* lines = block.layout();
        painter.setPen(Qt::black);
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const double lineTop = box.top() + line.y();
            if (lineTop >= top - eps && lineTop + line.height() <= bottom + eps) line.draw(&painter, lines->position());
        }
        rest = box.bottom();
        break;
    }
    if (rest >= bottom - eps) return;
    const double inset = std::min(0.1, (bottom - rest) / 4);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, Qt::black);
    context.clip = QRectF(0, rest + inset, width, bottom - rest - 2 * inset);
    layout->draw(&painter, context);
}

// Draws `text` at `origin` as the glyphs of `font` side by side at their advances, as the
// text would be drawn without shaping, but without asking the font database and the text
// engine again for every text: most of the time of a PDF's texts. False, drawing nothing,
// where the face lacks a character (the text needs a fallback font).
bool DrawGlyphs(QPainter& painter, const QRawFont& font, const QPointF& origin, const QString& text) {
    if (!font.isValid()) return false;
    const QList<quint32> glyphs = font.glyphIndexesForString(text);
    if (glyphs.isEmpty() || glyphs.contains(0u)) return false;
    const QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs, QRawFont::UseDesignMetrics);
    QList<QPointF> positions;
    positions.reserve(glyphs.size());
    QPointF at;
    for (const QPointF& advance : advances) {
        positions.append(at);
        at += advance;
    }
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    painter.drawGlyphRun(origin, run);
    return true;
}

}  // namespace

// Passes the PDF writer's bytes on to a file in large writes, and keeps the first failure
// with its reason: the writer itself ignores a device that fails. After a failure nothing
// more is written. Flush() writes what is left.
class BandReport::WriteLatch : public QIODevice {
public:
    explicit WriteLatch(QFileDevice& file) : file_(file) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    // Keeps a copy of everything written from now on.
    void Keep() { keep_ = true; }
    // What was written since Keep(), in one piece; keeps no more. The copy is held in the
    // pieces written, so that it never needs twice its size while it grows.
    QByteArray TakeKept() {
        Flush();
        qsizetype size = 0;
        for (const QByteArray& c : kept_) size += c.size();
        QByteArray all;
        all.reserve(size);
        for (QByteArray& c : kept_) {
            all += c;
            c = QByteArray();
        }
        kept_.clear();
        keep_ = false;
        return all;
    }
    bool Failed() const { return failed_; }
    const QString& Reason() const { return reason_; }
    void Flush() {
        if (keep_ && !pending_.isEmpty()) kept_.emplace_back(pending_.constData(), pending_.size());  // no spare room
        // A short write is continued, so that the write that fails tells the reason.
        for (qint64 done = 0; !failed_ && done < pending_.size();) {
            const qint64 n = file_.write(pending_.constData() + done, pending_.size() - done);
            if (n <= 0) {
                failed_ = true;
                reason_ = file_.errorString();
            } else {
                done += n;
            }
        }
        pending_.clear();
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        if (failed_) return size;
        pending_.append(data, size);
        if (pending_.size() >= kChunk) Flush();
        return size;
    }

private:
    static constexpr qint64 kChunk = 1 << 20;
    QFileDevice& file_;
    QByteArray pending_;
    bool keep_ = false;
    std::vector<QByteArray> kept_;
    bool failed_ = false;
    QString reason_;
};

namespace {

std::function<long long()>& ProgressClock() {
    static std::function<long long()> clock;
    return clock;
}
int& ProgressPumpCount() {
    static int pumps = 0;
    return pumps;
}
long long ProgressNow() {
    if (ProgressClock()) return ProgressClock()();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The progress window of one long run of the preview: shown once the run has taken a while,
// it tells the pages so far and offers Cancel. From the start, between pages, it lets the
// event loop run once per pump interval, so the program keeps repainting without the run
// slowing down.
class ProgressWindow {
public:
    // `label` holds %1 for the pages done and, when the total is known, %2 for it.
    ProgressWindow(QWidget* parent, const QString& caption, const QString& label)
        : parent_(parent), caption_(caption), label_(label), start_(ProgressNow()), lastPump_(start_) {
        ProgressPumpCount() = 0;
    }

    // After a page: false once Cancel was pressed.
    bool Step(int done, int total) {
        const long long now = ProgressNow();
        if (now - lastPump_ < BandReport::kProgressPumpIntervalMs) return !Cancelled();
        lastPump_ = now;
        if (!dialog_ && now - start_ >= BandReport::kProgressShowAfterMs) {
            dialog_ = std::make_unique<QProgressDialog>(parent_);
            dialog_->setObjectName(QStringLiteral("BandProgress"));
            dialog_->setWindowTitle(caption_);
            dialog_->setCancelButtonText(QString::fromUtf8("キャンセル"));
            dialog_->setWindowModality(Qt::ApplicationModal);
            dialog_->setAutoClose(false);
            dialog_->setAutoReset(false);
            dialog_->setMinimumDuration(0);
            dialog_->show();
        }
        if (dialog_) {
            const bool counted = label_.contains(QLatin1String("%2"));  // else the count grows as it goes
            dialog_->setRange(0, counted ? total : 0);
            if (counted) dialog_->setValue(done);
            dialog_->setLabelText(counted ? label_.arg(done).arg(total) : label_.arg(done));
        }
        ++ProgressPumpCount();
        // Until the window blocks the others, what the user does waits for the run to end.
        QCoreApplication::processEvents(dialog_ ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        return !Cancelled();
    }
    bool Cancelled() const { return dialog_ && dialog_->wasCanceled(); }
    BandReport::TProgress Hook() {
        return [this](int done, int total) { return Step(done, total); };
    }

private:
    QWidget* parent_;
    QString caption_, label_;
    long long start_, lastPump_;
    std::unique_ptr<QProgressDialog> dialog_;
};

// A system's reason for a failed write as the Japanese message tells it; others as they are.
QString JapaneseReason(const QString& reason) {
    static const std::pair<const char*, const char*> known[] = {
        {"Permission denied", "アクセスが拒否されました"},
        {"No space left on device", "ディスクの空き容量がありません"},
        {"No such file or directory", "フォルダが見つかりません"},
        {"Read-only file system", "読み取り専用のファイルシステムです"},
        {"File too large", "ファイルが大きすぎます"},
        {"Is a directory", "フォルダです"},
        {"Disk quota exceeded", "ディスクの割り当てを超えました"},
    };
    for (const auto& [english, japanese] : known)
        if (reason == QLatin1String(english)) return QString::fromUtf8(japanese) + QStringLiteral(" (") + reason + ')';
    return reason;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Bands

Band::Band(BandReport* report, std::string name, BandKind kind, double heightMm)
    : report_(report), name_(std::move(name)), kind_(kind), height_(heightMm) {}

BandItem& Band::AddItem(BandItem item) {
    items_.push_back(std::make_unique<BandItem>(std::move(item)));
    return *items_.back();
}

BandItem& Band::AddText(const std::string& name, double x, double y, const std::string& text, const QFont& font) {
    BandItem item;
    item.name = name;
    item.source = BandItem::Source::Text;
    item.text = text;
    item.x = x;
    item.y = y;
    item.font = font;
    return AddItem(std::move(item));
}

BandItem& Band::AddField(const std::string& name, double x, double y, Table* dataSet, const std::string& fieldName,
                         const QFont& font) {
    BandItem item;
    item.name = name;
    item.source = BandItem::Source::Field;
    item.dataSet = dataSet;
    item.fieldName = fieldName;
    item.x = x;
    item.y = y;
    item.font = font;
    return AddItem(std::move(item));
}

BandItem& Band::AddRichField(const std::string& name, double x, double y, Table* dataSet, const std::string& fieldName,
                             const QFont& font) {
    BandItem& item = AddField(name, x, y, dataSet, fieldName, font);
    item.source = BandItem::Source::RichField;
    return item;
}

BandItem& Band::AddSystem(const std::string& name, BandItem::Source source, double x, double y, const QFont& font) {
    BandItem item;
    item.name = name;
    item.source = source;
    item.x = x;
    item.y = y;
    item.font = font;
    return AddItem(std::move(item));
}

// ---------------------------------------------------------------------------------------
// Laid-out pages

namespace {

// A stretching text holding rich text: what makes its document again when one of its pages
// is painted. The same source, font and width give the same lines as at layout.
struct RichSource {
    std::string text;  // CP932 RTF
    QFont font;
    double width = 0;
};

// The font plain texts are measured and drawn in: without text shaping, which the report's
// scripts do not need (no ligatures or joining), and which would otherwise take most of the
// time of both the layout and the painting.
QFont Unshaped(QFont font) {
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    return font;
}

// The document of a stretching text, laid out against the layout device.
std::unique_ptr<QTextDocument> MakeDocument(const std::string& text, bool rich, const QFont& font, double width) {
    auto doc = std::make_unique<QTextDocument>();
    doc->documentLayout()->setPaintDevice(LayoutDevice());
    doc->setDocumentMargin(0);
    doc->setDefaultFont(font);
    doc->setTextWidth(width);
    if (rich)
        ToTextDocument(ReadRtf(text), doc.get());
    else
        doc->setPlainText(TextForDocument(text));
    return doc;
}

// A rectangle in layout units, kept small: a long report holds a great many of them.
struct SmallRect {
    float x = 0, y = 0, w = 0, h = 0;
    SmallRect() = default;
    SmallRect(const QRectF& r)
        : x(float(r.x())), y(float(r.y())), w(float(r.width())), h(float(r.height())) {}  // NOLINT: implicit
    double left() const { return x; }
    double top() const { return y; }
    double width() const { return w; }
    double right() const { return double(x) + w; }
    void translate(double dx, double dy) {
        x = float(x + dx);
        y = float(y + dy);
    }
};

struct Element {
    enum Kind : unsigned char { Text, Rich, Rule } kind = Text;
    bool line = false;        // Text: a line of a stretching text
    unsigned short font = 0;  // Text: its index in the pages' fonts
    SmallRect rect;           // units, page's printable area
    float textLeft = 0;       // Text: where the aligned text begins
    float baseline = 0;       // Text: below rect.top(); Rule: the pen's width
    // Text: where its text is in the page's texts, drawn from (textLeft, rect.top() + baseline).
    int textAt = 0, textSize = 0;
    int link = -1;  // Text: its link's target in the pages' link targets; -1: none
    struct RichPiece {
        std::shared_ptr<const RichSource> source;
        double docOffset = 0;                // the document's y at rect.top()
        double lineTop = 0, lineBottom = 0;  // extent of the whole lines shown, in the document
        QStringList lines;                   // the lines shown
    };
    std::unique_ptr<RichPiece> rich;  // Rich
};

struct Page {
    std::vector<Element> elements;
    QString texts;  // the texts of its elements one after the other: one allocation for them all

    void SetText(Element& e, QStringView text) {
        e.textAt = static_cast<int>(texts.size());
        e.textSize = static_cast<int>(text.size());
        texts += text;
    }
    QStringView TextOf(const Element& e) const { return QStringView(texts).mid(e.textAt, e.textSize); }
};

// One stretching text of a band being placed: its lines, and for rich text the source of
// its document.
struct Flow {
    std::shared_ptr<const RichSource> rich;
    QFont font;
    double top = 0, left = 0, width = 0, height = 0;  // units, relative to the band
    struct Line {
        double top, bottom;  // relative to the band
        QString text;        // rich text: trimmed; plain text: as laid out, drawn from x on the baseline
        double x = 0;        // relative to the flow
        double ascent = 0;
    };
    std::vector<Line> lines;
};

// A single-line item of a band being placed.
struct Fixed {
    QRectF rect;  // relative to the band
    QString text;
    QFont font;
    Qt::Alignment alignment;
    double textLeft;
    double ascent;
    std::string link;  // the anchor it goes to in a PDF; empty: none
};

}  // namespace

// What one painter keeps while it paints pages: each painting thread has its own.
struct BandReport::PaintCache {
    // The font of a text as painted on a device of `dpi`: point sizes resolve against the
    // device, which the painter's scale already covers. Kept per font, so that the painter is
    // given the same font again, with the font engine it found.
    std::vector<std::optional<QFont>> paintFonts;
    double paintDpi = 0;
    // The face of a text font as it was measured (at its size on the layout device), for its glyphs.
    std::vector<std::optional<QRawFont>> pdfFonts;
    // The document of the rich text painted last: the pieces of one text on a page, or
    // across consecutive pages, make it once.
    std::shared_ptr<const RichSource> paintedSource;
    std::unique_ptr<QTextDocument> paintedDoc;
    void DropDocument() {
        paintedDoc.reset();
        paintedSource.reset();
    }
};

// While a PDF is painted on a second thread as the layout goes on: how far the layout got.
struct Pipeline {
    std::mutex mutex;
    std::condition_variable changed;
    int final = 0;                  // pages that will not change any more
    bool done = false;              // the layout is complete: `final` is the page count
    std::atomic<bool> stop{false};  // the layout failed or was cancelled, or the painting failed
    std::atomic<int> painted{0};
};

struct BandReport::Pages {
    // A deque: a page stays where it is while later ones are added.
    std::deque<Page> pages;
    std::vector<BandPlacement> placements;
    std::deque<QFont> fonts;  // of the texts, each its own copy (a painting thread may use it)
    // For a PDF's navigation: the anchors the links go to, and the outline entries in the
    // order their bands printed (where they are is in the placements with their anchor).
    std::vector<std::string> linkTargets;
    struct OutlineEntry {
        std::string anchor;
        int level = 0;
        QString title;
    };
    std::vector<OutlineEntry> outline;
    Pipeline* pipeline = nullptr;

    unsigned short FontIndex(const QFont& font) {
        for (size_t i = 0; i < fonts.size(); ++i)
            if (fonts[i] == font) return static_cast<unsigned short>(i);
        QFont own = font;
        own.setKerning(font.kerning());  // detaches: shares nothing with the band's font
        std::unique_lock<std::mutex> lock = Lock();
        fonts.push_back(own);
        return static_cast<unsigned short>(fonts.size() - 1);
    }
    const Page& PageAt(int index) const {
        std::unique_lock<std::mutex> lock = Lock();
        return pages[index];
    }
    QFont Font(int index) const {
        std::unique_lock<std::mutex> lock = Lock();
        return fonts[index];
    }
    void AddPage() {
        std::unique_lock<std::mutex> lock = Lock();
        pages.emplace_back();
        if (pipeline) {
            pipeline->final = static_cast<int>(pages.size()) - 1;
            pipeline->changed.notify_all();
        }
    }
    std::unique_lock<std::mutex> Lock() const {
        return pipeline ? std::unique_lock<std::mutex>(pipeline->mutex) : std::unique_lock<std::mutex>();
    }
    // The cache of the calling thread's painting (the preview's, the printer's, a PDF written at once).
    mutable PaintCache cache;

    const QFont& PaintFont(PaintCache& c, int index, double dpi) const {
        if (dpi != c.paintDpi) {
            c.paintFonts.clear();
            c.paintDpi = dpi;
        }
        if (static_cast<size_t>(index) >= c.paintFonts.size()) c.paintFonts.resize(index + 1);
        std::optional<QFont>& known = c.paintFonts[index];
        if (!known) {
            QFont font = Font(index);
            if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * kUnitsPerInch / dpi);
            known = font;
        }
        return *known;
    }
    const QRawFont& PdfFont(PaintCache& c, int index) const {
        if (static_cast<size_t>(index) >= c.pdfFonts.size()) c.pdfFonts.resize(index + 1);
        std::optional<QRawFont>& known = c.pdfFonts[index];
        if (!known) known = QRawFont::fromFont(QFont(Font(index), LayoutDevice()));
        return *known;
    }
};

namespace {
struct LayoutCancelled {};
}  // namespace

struct BandReport::Layout {
    // Where a band's first piece went: its page, the first element and placement it
    // added, its top, and whether the page held anything besides its header before it.
    struct Mark {
        bool set = false;
        int page = 0;
        size_t element = 0, placement = 0;
        double top = 0;
        bool afterContent = false;
    };

    BandReport& report;
    Pages& out;
    double pageHeight = 0;
    double pageWidth = 0;
    int page = -1;
    double y = 0;
    bool pageHasContent = false;  // anything besides the page header
    bool breakPending = false;
    bool inPageHeader = false;
    Mark keep;  // the keepWithNext bands placed last, waiting for the band after them
    std::unordered_map<const Band*, std::vector<double>> widths;  // of every item, units
    QDateTime now = QDateTime::currentDateTime();
    const TProgress* progress = nullptr;
    std::function<void()> onPage;  // as a page begins
    static constexpr int kRenewReadingMs = 50;
    // Single-line texts measured before, per item (labels, types and access levels repeat);
    // at most kMeasured texts each.
    static constexpr size_t kMeasured = 256;
    std::unordered_map<const BandItem*, std::unordered_map<QString, double>> advances;
    std::unordered_map<QString, double> emptyHeights;  // an empty document's height, per font key

    Layout(BandReport& r, Pages& o) : report(r), out(o) {
        QRectF area = r.pageLayout.paintRect(QPageLayout::Millimeter);
        pageWidth = MmToUnits(area.width());
        pageHeight = MmToUnits(area.height());
    }

    Band* Find(BandKind kind) const {
        for (const auto& b : report.owned_)
            if (b->Kind() == kind) return b.get();
        return nullptr;
    }

    void StartPage() {
        if (onPage) onPage();
        if (progress && *progress && page >= 0 && !(*progress)(page + 1, 0)) throw LayoutCancelled();
        if (!out.pages.empty()) out.pages.back().texts.squeeze();  // the page is complete
        out.AddPage();
        ++page;
        y = 0;
        pageHasContent = false;
        if (Band* header = Find(BandKind::PageHeader)) {
            inPageHeader = true;
            PrintBand(*header);
            inPageHeader = false;
            pageHasContent = false;
        }
    }

    std::string TextOf(BandItem& item) {
        std::string text;
        switch (item.source) {
        case BandItem::Source::Text: text = item.text; break;
        case BandItem::Source::Field:
        case BandItem::Source::Memo:
        case BandItem::Source::RichField:
            if (item.dataSet && item.dataSet->Active() && !item.dataSet->IsEmpty())
                text = item.dataSet->FieldByName(item.fieldName).AsString();
            break;
        case BandItem::Source::PageNumber: text = std::to_string(page + 1); break;
        case BandItem::Source::ReportTitle: text = report.title; break;
        case BandItem::Source::DateTime: text = FromQString(now.toString(QStringLiteral("yyyy/MM/dd hh:mm"))); break;
        }
        if (item.OnPrint) item.OnPrint(item, text);
        return text;
    }

    bool PrintBand(Band& band) {
        if (band.BeforePrint && !band.BeforePrint(band)) {
            if (band.AfterPrint) band.AfterPrint(band, false);
            return false;
        }
        if (breakPending && !inPageHeader) {
            breakPending = false;
            if (pageHasContent) BreakBefore();
        }
        Mark start = Place(band);
        if (!inPageHeader) {
            if (!band.keepWithNext)
                keep.set = false;
            else if (!keep.set)
                keep = start;
            if (keep.page != page) keep.set = false;  // it crossed a break: nothing left to carry
        }
        if (band.AfterPrint) band.AfterPrint(band, true);
        if (band.child) PrintBand(*band.child);
        return true;
    }

    void RunList(Band& band) {
        Table* t = band.dataSet;
        if (!t) {
            if (PrintBand(band))
                for (Band* d : band.details) RunList(*d);
            return;
        }
        t->First();
        if (t->IsEmpty() || t->Eof()) {
            if (band.printIfEmpty) {
                if (band.header) PrintBand(*band.header);
                if (band.footer) PrintBand(*band.footer);
            }
            return;
        }
        if (band.header) PrintBand(*band.header);
        while (!t->Eof()) {
            if (PrintBand(band))
                for (Band* d : band.details) RunList(*d);
            t->Next();
        }
        if (band.footer) PrintBand(*band.footer);
    }

    // The width of every item of a band, in units: its own; for a field, up to the next item
    // to its right whose first line overlaps its own (a stretching text reaches down to the
    // band's end); else up to the right edge. Labels keep their whole width: their text is
    // known when the layout is made.
    const std::vector<double>& Widths(const Band& band) {
        auto found = widths.find(&band);
        if (found != widths.end()) return found->second;
        const auto& items = band.Items();
        const double inf = std::numeric_limits<double>::infinity();
        auto bottom = [&](const BandItem& item) {
            return item.Stretches() ? inf : MmToUnits(item.y) + QFontMetricsF(item.font, LayoutDevice()).height();
        };
        std::vector<double> out;
        for (const auto& item : items) {
            const double left = MmToUnits(item->x);
            if (item->width > 0) {
                out.push_back(MmToUnits(item->width));
                continue;
            }
            double right = pageWidth;
            if (!item->IsField()) {
                out.push_back(std::max(0.0, right - left));
                continue;
            }
            const double top = MmToUnits(item->y), low = bottom(*item);
            for (const auto& other : items) {
                const double x = MmToUnits(other->x);
                if (x <= left + 0.01 || x >= right) continue;
                if (MmToUnits(other->y) < low && top < bottom(*other)) right = x;
            }
            out.push_back(std::max(0.0, right - left));
        }
        return widths.emplace(&band, std::move(out)).first->second;
    }

    Mark Place(Band& band) {
        Mark start;
        std::string anchor = band.Anchor ? band.Anchor(band) : std::string();
        if (!anchor.empty() && band.outlineLevel > 0)
            out.outline.push_back(
                {anchor, band.outlineLevel, ToQString(band.OutlineTitle ? band.OutlineTitle(band) : std::string())});
        std::vector<Fixed> fixed;
        std::vector<Flow> flows;
        double height = MmToUnits(band.Height());
        const std::vector<double>& itemWidths = Widths(band);
        for (size_t index = 0; index < band.Items().size(); ++index) {
            BandItem& item = *band.Items()[index];
            std::string text = TextOf(item);
            double left = MmToUnits(item.x);
            double width = itemWidths[index];
            double top = MmToUnits(item.y);
            if (!item.Stretches()) {
                const ItemFont& itemFont = FontOf(item);
                const QFont& font = itemFont.font;
                const QFontMetricsF& metrics = itemFont.metrics;
                QString shown = ToQString(text);
                shown.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
                // One line, drawn as it was measured: line ends and tabs are spaces.
                for (QChar& c : shown)
                    if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t'))
                        c = QLatin1Char(' ');
                // A text too wide for its place is cut short with an ellipsis rather than
                // clipped, so that no hidden part of it is drawn.
                double advance = Advance(item, metrics, shown);
                if (advance > width) {
                    shown = metrics.elidedText(shown, Qt::ElideRight, width);
                    advance = metrics.horizontalAdvance(shown);
                }
                double textLeft = item.alignment & Qt::AlignRight     ? left + width - advance
                                  : item.alignment & Qt::AlignHCenter ? left + (width - advance) / 2
                                                                      : left;
                fixed.push_back({QRectF(left, top, width, metrics.height()), shown, font, item.alignment, textLeft,
                                 metrics.ascent(), item.LinkTo ? item.LinkTo(item) : std::string()});
                continue;
            }
            Flow flow;
            flow.font = FontOf(item).font;
            flow.top = top;
            flow.left = left;
            flow.width = width;
            const bool rich = item.source == BandItem::Source::RichField && LooksLikeRtf(text);
            if (!rich && TextForDocument(text).isEmpty()) {
                // An empty text holds one empty line: its height, and nothing to draw.
                flow.height = EmptyHeight(item.font);
            } else if (!rich) {
                flow.height = PlainLines(TextForDocument(text), flow.font, width, top, flow.lines);
            } else {
                // The document lives only while its lines are taken; painting makes it again.
                std::unique_ptr<QTextDocument> doc = MakeDocument(text, rich, item.font, width);
                flow.height = doc->size().height();
                QAbstractTextDocumentLayout* docLayout = doc->documentLayout();
                for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
                    QTextLayout* layout = block.layout();
                    const double blockTop = docLayout->blockBoundingRect(block).top();
                    const QString blockText = block.text();
                    for (int i = 0; i < layout->lineCount(); ++i) {
                        QTextLine line = layout->lineAt(i);
                        const double lineTop = top + blockTop + line.y();
                        flow.lines.push_back({lineTop, lineTop + line.height(),
                                              blockText.mid(line.textStart(), line.textLength()).trimmed()});
                    }
                }
                QFont own = item.font;
                own.setKerning(item.font.kerning());  // detaches: a painting thread may use it
                flow.rich = std::make_shared<RichSource>(RichSource{std::move(text), own, width});
            }
            height = std::max(height, top + flow.height);
            flows.push_back(std::move(flow));
        }
        // Single-line items keep the band at its declared height (a list row may be lower
        // than its text line); only stretching texts make a band grow.
        const double eps = 0.01;
        double offset = 0;
        for (;;) {
            double remaining = pageHeight - y;
            double rest = height - offset;
            if (rest <= remaining + eps) {
                Emit(band, anchor, fixed, flows, offset, height, height, start);
                y += rest;
                pageHasContent = true;
                return start;
            }
            // A band that fits on a page moves to the next one whole, unless it holds text
            // that can continue across the break and the move would leave more than a
            // third of this page blank.
            if (offset == 0 && pageHasContent && height <= pageHeight - HeaderHeight() + eps &&
                (flows.empty() || remaining + CarriedHeight() <= pageHeight / 3)) {
                BreakBefore();
                continue;
            }
            double cut = offset + remaining;
            for (const Flow& flow : flows)
                for (const Flow::Line& line : flow.lines)
                    if (line.top < cut - eps && line.bottom > cut + eps) cut = std::min(cut, line.top);
            for (const Fixed& f : fixed)
                if (f.rect.top() < cut - eps && f.rect.bottom() > cut + eps) cut = std::min(cut, f.rect.top());
            if (cut <= offset + eps) {
                if (pageHasContent) {
                    if (offset == 0)
                        BreakBefore();
                    else
                        StartPage();
                    continue;
                }
                cut = offset + remaining;  // one line taller than a page: it is cut
            }
            Emit(band, anchor, fixed, flows, offset, cut, height, start);
            y += cut - offset;
            pageHasContent = true;
            offset = cut;
            StartPage();
        }
    }

    // Lays plain text out in lines of `width` as a text document would (a paragraph per line
    // end, wrapped at word boundaries or anywhere, lines one below the other) and adds them,
    // from `top` down, to `lines`; answers the height. A line holding tabs becomes one piece
    // per tab-separated part, each at its own place.
    static double PlainLines(const QString& text, const QFont& font, double width, double top,
                             std::vector<Flow::Line>& lines) {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        double y = 0;
        for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
            QTextLayout layout(paragraph, font, LayoutDevice());
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                line.setPosition(QPointF(0, y));
                const double lineTop = top + y;
                y += line.height();
                QString shown = paragraph.mid(line.textStart(), line.textLength());
                while (!shown.isEmpty() && shown.back().isSpace()) shown.chop(1);
                if (shown.isEmpty()) continue;
                if (!shown.contains(QLatin1Char('\t'))) {
                    lines.push_back({lineTop, lineTop + line.height(), shown, line.x(), line.ascent()});
                    continue;
                }
                for (int from = 0; from < shown.size();) {
                    int to = shown.indexOf(QLatin1Char('\t'), from);
                    if (to < 0) to = shown.size();
                    if (to > from)
                        lines.push_back({lineTop, lineTop + line.height(), shown.mid(from, to - from),
                                         line.cursorToX(line.textStart() + from), line.ascent()});
                    from = to + 1;
                }
            }
            layout.endLayout();
        }
        return y;
    }

    // An item's font as texts are measured and drawn in, and its metrics: made once per item
    // (made afresh, each asks the font database again), and again if a hook changed the font.
    struct ItemFont {
        QFont source, font;
        QFontMetricsF metrics;
    };
    std::unordered_map<const BandItem*, std::unique_ptr<ItemFont>> itemFonts;
    const ItemFont& FontOf(const BandItem& item) {
        std::unique_ptr<ItemFont>& known = itemFonts[&item];
        if (!known || known->source != item.font) {
            QFont font = Unshaped(item.font);
            known.reset(new ItemFont{item.font, font, QFontMetricsF(font, LayoutDevice())});
        }
        return *known;
    }

    // The advance of a single-line text of `item`.
    double Advance(const BandItem& item, const QFontMetricsF& metrics, const QString& text) {
        auto& known = advances[&item];
        auto found = known.find(text);
        if (found != known.end()) return found->second;
        const double advance = metrics.horizontalAdvance(text);
        if (known.size() < kMeasured) known.emplace(text, advance);
        return advance;
    }

    double EmptyHeight(const QFont& font) {
        const QString key = font.key();
        auto found = emptyHeights.find(key);
        if (found != emptyHeights.end()) return found->second;
        const double height = MakeDocument(std::string(), false, font, 100)->size().height();
        emptyHeights.emplace(key, height);
        return height;
    }

    double HeaderHeight() const {
        Band* header = Find(BandKind::PageHeader);
        return header ? MmToUnits(header->Height()) : 0;
    }

    // The height of the keepWithNext bands that a break before the next band takes along:
    // none when they begin their page already or would fill the next one themselves.
    double CarriedHeight() const {
        if (!keep.set || keep.page != page || !keep.afterContent) return 0;
        double height = y - keep.top;
        return height < pageHeight - HeaderHeight() - 0.01 ? height : 0;
    }

    // Starts a page for the band about to be placed, moving the keepWithNext bands just
    // before it along to the new page.
    void BreakBefore() {
        const double carried = CarriedHeight();
        if (carried <= 0) {
            StartPage();
            return;
        }
        Page& oldPage = out.pages.back();
        std::vector<Element>& old = oldPage.elements;
        std::vector<Element> moved(std::make_move_iterator(old.begin() + keep.element),
                                   std::make_move_iterator(old.end()));
        old.erase(old.begin() + keep.element, old.end());
        // Their texts are the last of the page's texts.
        QStringList movedTexts;
        int firstText = -1;
        for (const Element& e : moved) {
            if (e.kind != Element::Text) continue;
            movedTexts << oldPage.TextOf(e).toString();
            if (firstText < 0) firstText = e.textAt;
        }
        if (firstText >= 0) oldPage.texts.truncate(firstText);
        std::vector<BandPlacement> placed(out.placements.begin() + keep.placement, out.placements.end());
        out.placements.erase(out.placements.begin() + keep.placement, out.placements.end());
        const double from = keep.top;
        StartPage();
        const double shift = y - from;
        Page& nowPage = out.pages.back();
        std::vector<Element>& now = nowPage.elements;
        keep = {true, page, now.size(), out.placements.size(), y, false};
        int text = 0;
        for (Element& e : moved) {
            e.rect.translate(0, shift);
            if (e.kind == Element::Text) nowPage.SetText(e, movedTexts[text++]);
            now.push_back(std::move(e));
        }
        for (BandPlacement& p : placed) {
            p.page = page;
            p.top += UnitsToMm(shift);
            out.placements.push_back(std::move(p));
        }
        y += carried;
        pageHasContent = true;
    }

    // Puts the part [from, to) of a band (relative to its top) on the current page at y.
    // `anchor` goes with its first piece.
    void Emit(Band& band, const std::string& anchor, const std::vector<Fixed>& fixed, const std::vector<Flow>& flows,
              double from, double to, double height, Mark& start) {
        Page& p = out.pages.back();
        const bool first = !start.set;
        if (!start.set) start = {true, page, p.elements.size(), out.placements.size(), y, pageHasContent};
        double shift = y - from;
        for (const Fixed& f : fixed) {
            if (f.rect.top() < from - 0.01 || f.rect.top() >= to) continue;
            Element e;
            e.kind = Element::Text;
            e.rect = f.rect.translated(0, shift);
            p.SetText(e, f.text);
            e.font = out.FontIndex(f.font);
            e.textLeft = f.textLeft;
            e.baseline = f.ascent;
            if (!f.link.empty()) {
                e.link = static_cast<int>(out.linkTargets.size());
                out.linkTargets.push_back(f.link);
            }
            p.elements.push_back(std::move(e));
        }
        for (const Flow& flow : flows) {
            double top = std::max(from, flow.top);
            double bottom = std::min(to, flow.top + flow.height);
            if (bottom <= top) continue;
            if (!flow.rich) {
                // Plain text: each whole line on this side of the break, as a text of its own.
                for (const Flow::Line& line : flow.lines) {
                    if (line.top < top - 0.01 || line.bottom > bottom + 0.01) continue;
                    Element e;
                    e.kind = Element::Text;
                    e.line = true;
                    e.rect = QRectF(flow.left, line.top + shift, flow.width, line.bottom - line.top);
                    p.SetText(e, line.text);
                    e.font = out.FontIndex(flow.font);
                    e.textLeft = flow.left + line.x;
                    e.baseline = line.ascent;
                    p.elements.push_back(std::move(e));
                }
                continue;
            }
            auto piece = std::make_unique<Element::RichPiece>();
            piece->source = flow.rich;
            piece->docOffset = top - flow.top;
            bool any = false;
            for (const Flow::Line& line : flow.lines)
                if (line.top >= top - 0.01 && line.bottom <= bottom + 0.01) {
                    piece->lines << line.text;
                    if (!any) piece->lineTop = line.top - flow.top;
                    piece->lineBottom = line.bottom - flow.top;
                    any = true;
                }
            if (!any) continue;
            Element e;
            e.kind = Element::Rich;
            e.rect = QRectF(flow.left, top + shift, flow.width, bottom - top);
            e.rich = std::move(piece);
            p.elements.push_back(std::move(e));
        }
        if (band.ruleWidth > 0 && to >= height) {
            Element e;
            e.kind = Element::Rule;
            e.baseline = band.ruleWidth;
            double bottom = y + (to - from) - band.ruleWidth / 2;
            e.rect = QRectF(0, bottom, pageWidth, 0);
            p.elements.push_back(std::move(e));
        }
        out.placements.push_back(
            {band.Name(), page, UnitsToMm(y), UnitsToMm(to - from), first ? anchor : std::string()});
    }
};

// ---------------------------------------------------------------------------------------
// The report

BandReport::BandReport()
    : pageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter),
      pages_(std::make_shared<Pages>()) {}

BandReport::~BandReport() = default;

Band& BandReport::AddBand(const std::string& name, BandKind kind, double heightMm) {
    owned_.push_back(std::make_unique<Band>(this, name, kind, heightMm));
    return *owned_.back();
}

Band* BandReport::FindBand(const std::string& name) const {
    for (const auto& b : owned_)
        if (b->Name() == name) return b.get();
    return nullptr;
}

bool BandReport::Prepare(const TProgress& progress) {
    auto pages = std::make_shared<Pages>();
    if (!LayOut(*pages, progress)) return false;
    pages_ = std::move(pages);
    if (progress) progress(PageCount(), PageCount());  // the last page; the layout is complete
    return true;
}

bool BandReport::LayOut(Pages& pages, const TProgress& progress) {
    Layout layout(*this, pages);
    layout.progress = &progress;
    struct Guard {
        BandReport* r;
        ~Guard() { r->layout_ = nullptr; }
    } guard{this};
    layout_ = &layout;
    // The cursors are walked in read transactions, so that no statement takes a lock of its
    // own. They are renewed between pages now and then: a file in rollback-journal mode takes no
    // write while one lasts, and another process's write waits at most that long.
    std::vector<const Table*> read;
    std::vector<std::unique_ptr<Table::ReadTransaction>> reading;
    for (const auto& b : owned_) {
        std::vector<const Table*> tables{b->dataSet};
        for (const auto& item : b->Items()) tables.push_back(item->dataSet);
        for (const Table* table : tables)
            if (table && std::find(read.begin(), read.end(), table) == read.end()) read.push_back(table);
    }
    auto startReading = [&] {
        reading.clear();
        for (const Table* table : read) reading.push_back(std::make_unique<Table::ReadTransaction>(*table));
    };
    startReading();
    auto readSince = std::chrono::steady_clock::now();
    layout.onPage = [&] {
        const auto now = std::chrono::steady_clock::now();
        if (now - readSince < std::chrono::milliseconds(Layout::kRenewReadingMs)) return;
        startReading();
        readSince = now;
    };
    try {
        layout.StartPage();
        for (const auto& b : owned_)
            if (b->Kind() == BandKind::Title) layout.PrintBand(*b);
        for (Band* b : bands) layout.RunList(*b);
    } catch (const LayoutCancelled&) {
        return false;
    }
    return true;
}

void BandReport::NewPage() {
    if (layout_) layout_->breakPending = true;
}

int BandReport::PageNumber() const { return layout_ ? layout_->page + 1 : PageCount(); }

int BandReport::PageCount() const { return static_cast<int>(pages_->pages.size()); }

const std::vector<BandPlacement>& BandReport::Placements() const { return pages_->placements; }

PdfNavigation BandReport::Navigation() const { return NavigationOf(*pages_); }

PdfNavigation BandReport::NavigationOf(const Pages& pages) const {
    // The painter's origin is the printable area's top left; the PDF's is the page's.
    const QMarginsF margins = pageLayout.margins(QPageLayout::Millimeter);
    auto points = [](double mm) { return mm * 72 / 25.4; };
    std::unordered_map<std::string, PdfDestination> where;
    for (const BandPlacement& p : pages.placements)
        if (!p.anchor.empty()) where.try_emplace(p.anchor, PdfDestination{p.page, points(margins.top() + p.top)});

    PdfNavigation nav;
    // The last entry of each level so far: an entry goes under the one of the level above.
    std::vector<PdfOutlineEntry*> last;
    for (const Pages::OutlineEntry& entry : pages.outline) {
        auto found = where.find(entry.anchor);
        if (found == where.end()) continue;
        const size_t depth = std::min(static_cast<size_t>(entry.level - 1), last.size());
        std::vector<PdfOutlineEntry>& siblings = depth == 0 ? nav.outline : last[depth - 1]->children;
        siblings.push_back({entry.title, found->second, {}});
        last.resize(depth);
        last.push_back(&siblings.back());
    }
    for (size_t page = 0; page < pages.pages.size(); ++page)
        for (const Element& e : pages.pages[page].elements) {
            if (e.link < 0) continue;
            auto found = where.find(pages.linkTargets[static_cast<size_t>(e.link)]);
            if (found == where.end()) continue;
            QRectF rect(points(margins.left() + UnitsToMm(e.rect.left())),
                        points(margins.top() + UnitsToMm(e.rect.top())), points(UnitsToMm(e.rect.width())),
                        points(UnitsToMm(e.rect.h)));
            nav.links.push_back({static_cast<int>(page), rect, found->second});
        }
    nav.title = ToQString(title);
    nav.author = ToQString(pdfAuthor);
    nav.subject = ToQString(pdfSubject);
    nav.language = ToQString(pdfLanguage);
    return nav;
}

QStringList BandReport::PageTexts(int page) const {
    QStringList out;
    if (page < 0 || page >= PageCount()) return out;
    struct Piece {
        double top, left;
        QString text;
    };
    std::vector<Piece> pieces;
    const Page& held = pages_->pages[page];
    for (const Element& e : held.elements) {
        const QStringView text = held.TextOf(e);
        if (e.kind == Element::Text && !text.isEmpty())
            pieces.push_back(
                {e.rect.top(), e.line ? e.rect.left() : e.textLeft, (e.line ? text.trimmed() : text).toString()});
        if (e.kind == Element::Rich)
            for (int i = 0; i < e.rich->lines.size(); ++i)
                pieces.push_back({e.rect.top() + i * 0.001, e.rect.left(), e.rich->lines[i]});
    }
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
        if (std::abs(a.top - b.top) > 0.5) return a.top < b.top;
        return a.left < b.left;
    });
    for (const Piece& p : pieces) out << p.text;
    return out;
}

void BandReport::PaintPage(QPainter& painter, int page) const {
    if (page < 0 || page >= PageCount()) return;
    PaintOne(painter, *pages_, page, pages_->cache);
}

void BandReport::PaintOne(QPainter& painter, const Pages& pages, int page, PaintCache& cache) const {
    const Page& held = pages.PageAt(page);
    QPaintDevice* device = painter.device();
    const double dpiX = device ? device->logicalDpiX() : kUnitsPerInch;
    const double dpiY = device ? device->logicalDpiY() : kUnitsPerInch;
    painter.save();
    painter.scale(dpiX / kUnitsPerInch, dpiY / kUnitsPerInch);
    painter.setPen(Qt::black);
    int fontSet = -1;  // the element font the painter holds
    // A PDF takes a text's glyphs as they are; other devices (the screen, printers, tests that
    // record the texts drawn) are given the texts.
    const bool toPdf = painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Pdf;
    // Drawing glyphs leaves the PDF engine with another pen than the painter believes it has: a
    // pen set again to the one the painter holds would not reach it (a rule came out a hairline).
    // Before anything else is drawn, the pen and brush are set anew.
    bool stateStale = false;
    auto resync = [&] {
        if (!stateStale) return;
        painter.setPen(Qt::NoPen);
        painter.setPen(Qt::black);
        painter.setBrush(Qt::black);
        painter.setBrush(Qt::NoBrush);
        stateStale = false;
    };
    for (const Element& e : held.elements) {
        switch (e.kind) {
        case Element::Text: {
            if (fontSet != e.font) {
                painter.setFont(pages.PaintFont(cache, e.font, dpiY));
                fontSet = e.font;
            }
            // The text was made to fit at layout; it is drawn on the baseline it was measured on.
            const QStringView text = held.TextOf(e);
            const QString shown = QString::fromRawData(text.data(), text.size());
            const QPointF origin(e.textLeft, e.rect.top() + e.baseline);
            if (toPdf && DrawGlyphs(painter, pages.PdfFont(cache, e.font), origin, shown))
                stateStale = true;
            else
                painter.drawText(origin, shown);
            break;
        }
        case Element::Rich: {
            resync();
            const Element::RichPiece& piece = *e.rich;
            if (cache.paintedSource != piece.source) {
                cache.paintedDoc.reset();
                cache.paintedDoc = MakeDocument(piece.source->text, true, piece.source->font, piece.source->width);
                cache.paintedSource = piece.source;
            }
            painter.save();
            painter.translate(e.rect.left(), e.rect.top() - piece.docOffset);
            painter.setClipRect(
                QRectF(-e.rect.left(), piece.lineTop, MmToUnits(pageLayout.fullRect(QPageLayout::Millimeter).width()),
                       piece.lineBottom - piece.lineTop),
                Qt::IntersectClip);
            DrawLines(painter, *cache.paintedDoc, piece.lineTop, piece.lineBottom, e.rect.width());
            painter.restore();
            fontSet = -1;
            break;
        }
        case Element::Rule:
            resync();
            painter.setPen(QPen(Qt::black, e.baseline));
            painter.drawLine(QPointF(e.rect.left(), e.rect.top()), QPointF(e.rect.right(), e.rect.top()));
            painter.setPen(Qt::black);
            break;
        }
    }
    painter.restore();
}

bool BandReport::PaintPages(QPagedPaintDevice& device, const std::vector<int>& pages, const TProgress& progress) const {
    QPainter painter;
    if (!painter.begin(&device)) throw Exception(Utf8ToCp932("印刷を開始できません"));
    const double scale = ScaleOnto(device.pageLayout());
    const int total = static_cast<int>(pages.size());
    bool complete = true;
    for (int i = 0; i < total; ++i) {
        if (i > 0) device.newPage();
        painter.save();
        if (scale < 1) painter.scale(scale, scale);
        PaintPage(painter, pages[i]);
        painter.restore();
        if (progress && !progress(i + 1, total)) {
            complete = false;
            break;
        }
    }
    painter.end();
    pages_->cache.DropDocument();
    return complete;
}

double BandReport::ScaleOnto(const QPageLayout& device) const {
    const QRectF area = device.paintRect(QPageLayout::Millimeter);
    const QRectF own = pageLayout.paintRect(QPageLayout::Millimeter);
    if (own.width() <= 0 || own.height() <= 0) return 1;
    return std::min({1.0, area.width() / own.width(), area.height() / own.height()});
}

void BandReport::Print(QPagedPaintDevice& device) const {
    if (auto* printer = dynamic_cast<QPrinter*>(&device)) {
        Print(*printer);
        return;
    }
    device.setPageLayout(pageLayout);
    std::vector<int> pages(PageCount());
    for (int i = 0; i < PageCount(); ++i) pages[i] = i;
    PaintPages(device, pages);
}

std::vector<int> BandReport::PrintedPages(const QPrinter& printer, int currentPage) const {
    int from = 1, to = PageCount();
    switch (printer.printRange()) {
    case QPrinter::PageRange:
        // 0 to 0 is every page, as the print dialog leaves it for "all".
        if (printer.fromPage() > 0) from = printer.fromPage();
        if (printer.toPage() > 0) to = std::min(to, printer.toPage());
        break;
    case QPrinter::CurrentPage: from = to = currentPage; break;
    case QPrinter::AllPages:
    case QPrinter::Selection:  // a report has no selection: all of it
        break;
    }
    std::vector<int> once;
    for (int p = std::max(from, 1); p <= std::min(to, PageCount()); ++p) once.push_back(p - 1);
    if (printer.pageOrder() == QPrinter::LastPageFirst) std::reverse(once.begin(), once.end());
    // A printer that makes copies itself is sent the pages once.
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    std::vector<int> pages;
    if (printer.collateCopies()) {
        for (int c = 0; c < copies; ++c) pages.insert(pages.end(), once.begin(), once.end());
    } else {
        for (int p : once) pages.insert(pages.end(), copies, p);
    }
    return pages;
}

void BandReport::Print(QPrinter& printer, int currentPage) const {
    std::vector<int> pages = PrintedPages(printer, currentPage);
    if (!pages.empty()) PaintPages(printer, pages);
}

// Writes to `fileName` what `produce` writes into the latch over it. A new file beside it takes
// its place once `produce` answers true and everything is written; a device or fifo is written
// in place. False when `produce` answers false (cancelled, or `failure` set) or the file
// cannot be written (`failure` the system's reason); nothing is left then but an older file.
bool BandReport::WriteFileThrough(const QString& fileName,
                                  const std::function<bool(WriteLatch& latch, QString& failure)>& produce,
                                  QString& failure) {
    failure.clear();
    QFileInfo info(fileName);
    for (int depth = 0; info.isSymLink(); ++depth) {
        if (depth == 40) {
            failure = QStringLiteral("Too many levels of symbolic links");
            return false;
        }
        info.setFile(info.symLinkTarget());
    }
    if (info.isDir()) {
        failure = QStringLiteral("Is a directory");
        return false;
    }
    // A device or fifo is written in place: a new file renamed over it would take its place.
    const bool inPlace = info.exists() && !info.isFile();
    std::unique_ptr<QFileDevice> file;
    if (inPlace) {
        file = std::make_unique<QFile>(fileName);
    } else {
        auto save = std::make_unique<QSaveFile>(info.absoluteFilePath());
        save->setDirectWriteFallback(false);
        file = std::move(save);
    }
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        failure = file->errorString();
        return false;
    }
    WriteLatch latch(*file);
    const bool complete = produce(latch, failure);
    if (complete) latch.Flush();
    if (latch.Failed()) {
        failure = latch.Reason();
    } else if (!failure.isEmpty() || !complete) {
        // the new file goes
    } else if (auto* save = dynamic_cast<QSaveFile*>(file.get())) {
        if (!save->commit()) failure = save->errorString();
        return failure.isEmpty();
    } else {
        file->close();
        if (file->error() != QFileDevice::NoError) failure = file->errorString();
        return failure.isEmpty();
    }
    if (auto* save = dynamic_cast<QSaveFile*>(file.get())) save->cancelWriting();
    return false;
}

bool BandReport::WritePdf(const QString& fileName, const std::function<bool(QPdfWriter& writer)>& paint,
                          const Pages& pages, QString& failure, const TProgress& waiting) const {
    return WriteFileThrough(
        fileName, [&](WriteLatch& latch, QString& failed) { return ProducePdf(latch, paint, pages, failed, waiting); },
        failure);
}

bool BandReport::ProducePdf(WriteLatch& latch, const std::function<bool(QPdfWriter& writer)>& paint, const Pages& pages,
                            QString& failure, const TProgress& waiting) const {
    bool complete;
    // Qt's writer makes no outline, links or language: they follow its bytes as an update,
    // which needs the whole document (a few megabytes for thousands of pages).
    const bool navigate = !pages.outline.empty() || !pages.linkTargets.empty() || !pdfAuthor.empty() ||
                          !pdfSubject.empty() || !pdfLanguage.empty();
    if (navigate) latch.Keep();
    {
        QPdfWriter writer(&latch);
        writer.setResolution(600);
        writer.setCreator(QStringLiteral("Morvane"));
        writer.setTitle(ToQString(title));
        writer.setPageLayout(pageLayout);
        complete = paint(writer);
    }
    // A navigation that cannot be made (it never should) fails the write as its reason.
    if (complete && navigate && !latch.Failed()) {
        try {
            const QByteArray written = latch.TakeKept();
            QByteArray update;
            if (!waiting) {
                update = PdfNavigationUpdate(written, NavigationOf(pages));
            } else {
                // On a second thread, while the window keeps repainting and Cancel is seen.
                std::mutex mutex;
                std::condition_variable changed;
                bool ready = false;
                std::exception_ptr failed;
                std::thread worker([&] {
                    try {
                        update = PdfNavigationUpdate(written, NavigationOf(pages));
                    } catch (...) {
                        failed = std::current_exception();
                    }
                    std::lock_guard<std::mutex> lock(mutex);
                    ready = true;
                    changed.notify_all();
                });
                const int count = static_cast<int>(pages.pages.size());
                for (std::unique_lock<std::mutex> lock(mutex); !ready;) {
                    if (changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return ready; })) break;
                    lock.unlock();
                    if (!waiting(count, count)) complete = false;
                    lock.lock();
                }
                worker.join();
                if (failed) std::rethrow_exception(failed);
            }
            if (complete) latch.write(update);
        } catch (const Exception& e) {
            failure = ToQString(e.Message());
            complete = false;
        }
    }
    return complete;
}

bool BandReport::ExportPdf(const QString& fileName, const TProgress& progress) const {
    QString failure;
    if (WritePdf(fileName, AllPages(progress), *pages_, failure)) return true;
    if (failure.isEmpty()) return false;
    throw Exception(FromQString(fileName) + Utf8ToCp932(" に書き込めません: ") + FromQString(failure));
}

std::function<bool(QPdfWriter&)> BandReport::AllPages(const TProgress& progress) const {
    return [this, progress](QPdfWriter& writer) {
        std::vector<int> pages(PageCount());
        for (int i = 0; i < PageCount(); ++i) pages[i] = i;
        return PaintPages(writer, pages, progress);
    };
}

bool BandReport::PrepareAndExportPdf(const QString& fileName, const TProgress& layoutProgress,
                                     const TProgress& pdfProgress) {
    auto pages = std::make_unique<Pages>();
    Pipeline pipeline;
    pages->pipeline = &pipeline;
    bool laidOut = false;
    auto paint = [&](QPdfWriter& writer) {
        // The second thread paints each page once the layout has gone past it.
        std::exception_ptr failed;
        bool painted = false;
        std::thread painter([&] {
            try {
                painted = PaintGrowing(writer, *pages, pipeline, pages->cache);
            } catch (...) {
                failed = std::current_exception();
                std::lock_guard<std::mutex> lock(pipeline.mutex);
                pipeline.stop = true;
            }
        });
        auto finish = [&](bool stop) {
            {
                std::lock_guard<std::mutex> lock(pipeline.mutex);
                if (stop)
                    pipeline.stop = true;
                else {
                    pipeline.done = true;
                    pipeline.final = static_cast<int>(pages->pages.size());
                }
            }
            pipeline.changed.notify_all();
        };
        try {
            laidOut = LayOut(*pages, [&](int done, int total) {
                if (pipeline.stop) return false;
                return !layoutProgress || layoutProgress(done, total);
            });
        } catch (...) {
            finish(true);
            painter.join();
            throw;
        }
        finish(!laidOut);
        if (laidOut && layoutProgress) {
            const int count = static_cast<int>(pages->pages.size());
            layoutProgress(count, count);
        }
        // The pages painted so far, told while the rest are painted.
        const int count = static_cast<int>(pages->pages.size());
        // A cancel counts even when the painter has already finished every page: the file is
        // not committed.
        bool cancelled = false;
        for (int shown = -1; laidOut;) {
            std::unique_lock<std::mutex> lock(pipeline.mutex);
            pipeline.changed.wait_for(lock, std::chrono::milliseconds(50));
            const int now = pipeline.painted;
            const bool over = pipeline.stop || now == count;
            lock.unlock();
            if (now != shown && pdfProgress && !pdfProgress(now, count)) {
                cancelled = true;
                finish(true);
            }
            shown = now;
            if (over || cancelled) break;
        }
        painter.join();
        if (failed) std::rethrow_exception(failed);
        return laidOut && painted && !cancelled;
    };
    QString failure;
    const bool written = WritePdf(fileName, paint, *pages, failure);
    pages->pipeline = nullptr;
    if (laidOut) pages_ = std::move(pages);
    if (written) return true;
    if (failure.isEmpty()) return false;
    throw Exception(FromQString(fileName) + Utf8ToCp932(" に書き込めません: ") + FromQString(failure));
}

bool BandReport::PaintGrowing(QPdfWriter& writer, const Pages& pages, Pipeline& pipeline, PaintCache& cache,
                              const std::function<void(int page)>& beforePage) const {
    QPainter painter;
    if (!painter.begin(&writer)) throw Exception(Utf8ToCp932("印刷を開始できません"));
    bool complete = true;
    for (int page = 0;; ++page) {
        {
            std::unique_lock<std::mutex> lock(pipeline.mutex);
            pipeline.changed.wait(lock, [&] { return pipeline.stop || pipeline.done || pipeline.final > page; });
            if (pipeline.stop) {
                complete = false;
                break;
            }
            if (page >= pipeline.final) break;  // done: every page is painted
        }
        if (beforePage) beforePage(page);
        if (page > 0) writer.newPage();
        PaintOne(painter, pages, page, cache);
        pipeline.painted = page + 1;
        pipeline.changed.notify_all();
    }
    painter.end();
    cache.DropDocument();
    return complete;
}

namespace {
std::function<void(int page)>& BackgroundPdfGate() {
    static std::function<void(int page)> gate;
    return gate;
}
}  // namespace

// The preview's PDF: painted into a temporary file on a second thread from the start of the
// layout, page by page as the layout goes past them, and finished with its navigation, so that
// a PDF save has little or nothing left to do but copy it. A save that finds it failed (a
// temporary folder that cannot be written) paints the pages itself.
struct BandReport::Draft {
    const BandReport& report;
    std::shared_ptr<Pages> pages;
    Pipeline pipeline;
    QTemporaryFile file;
    std::thread worker;
    bool finished = false;  // under the pipeline's mutex
    bool usable = false;    // once finished: the file holds the whole PDF

    Draft(const BandReport& r, std::shared_ptr<Pages> p) : report(r), pages(std::move(p)) {
        pages->pipeline = &pipeline;
    }
    ~Draft() {
        std::unique_lock<std::mutex> lock(pipeline.mutex);
        pipeline.stop = true;
        pipeline.changed.notify_all();
        // It stops before its next page; a navigation it has begun is finished first, while
        // the event loop goes on.
        while (worker.joinable() && !finished) {
            if (pipeline.changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return finished; })) break;
            lock.unlock();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            lock.lock();
        }
        lock.unlock();
        if (worker.joinable()) worker.join();
        pages->pipeline = nullptr;
    }

    bool Start() {
        file.setFileTemplate(QDir::tempPath() + QStringLiteral("/morvane-preview-XXXXXX.pdf"));
        if (!file.open()) return false;
        const std::function<void(int)> gate = BackgroundPdfGate();
        worker = std::thread([this, gate] {
            bool ok = false;
            try {
                PaintCache cache;
                WriteLatch latch(file);
                QString failure;
                ok = report.ProducePdf(
                    latch,
                    [&](QPdfWriter& writer) { return report.PaintGrowing(writer, *pages, pipeline, cache, gate); },
                    *pages, failure);
                if (ok) latch.Flush();
                ok = ok && failure.isEmpty() && !latch.Failed() && file.flush();
            } catch (...) {
                ok = false;
            }
            std::lock_guard<std::mutex> lock(pipeline.mutex);
            finished = true;
            usable = ok;
            pipeline.changed.notify_all();
        });
        return true;
    }

    // The layout is over: complete, or cancelled or failed.
    void LaidOut(bool complete) {
        {
            std::lock_guard<std::mutex> lock(pipeline.mutex);
            if (complete) {
                pipeline.done = true;
                pipeline.final = static_cast<int>(pages->pages.size());
            } else {
                pipeline.stop = true;
            }
        }
        pipeline.changed.notify_all();
    }

    // Waits for the file, telling `progress` the pages painted; false when it cancelled.
    bool Wait(const TProgress& progress) {
        const int count = static_cast<int>(pages->pages.size());
        for (std::unique_lock<std::mutex> lock(pipeline.mutex); !finished;) {
            if (pipeline.changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return finished; })) break;
            const int painted = pipeline.painted;
            lock.unlock();
            if (progress && !progress(painted, count)) return false;
            lock.lock();
        }
        if (worker.joinable()) worker.join();
        return true;
    }

    // Copies the finished file into `latch`.
    bool CopyInto(WriteLatch& latch, QString& failure) {
        if (!file.seek(0)) {
            failure = file.errorString();
            return false;
        }
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (;;) {
            const qint64 n = file.read(chunk.data(), chunk.size());
            if (n < 0) {
                failure = file.errorString();
                return false;
            }
            if (n == 0) return true;
            latch.write(chunk.constData(), n);
            if (latch.Failed()) return true;  // the latch tells why
        }
    }
};

QString BandReport::ProposedPdfName() const {
    QString name = ToQString(title).trimmed();
    for (QChar& c : name)
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c)) c = QLatin1Char('_');
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) name = QStringLiteral("report");
    return name + QStringLiteral(".pdf");
}

QImage BandReport::RenderPage(int page, int dpi) const {
    QRectF full = pageLayout.fullRect(QPageLayout::Millimeter);
    QMarginsF margins = pageLayout.margins(QPageLayout::Millimeter);
    auto px = [dpi](double mm) { return mm * dpi / 25.4; };
    QImage image(qRound(px(full.width())), qRound(px(full.height())), QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(px(margins.left()), px(margins.top()));
    PaintPage(painter, page);
    painter.end();
    return image;
}

void BandReport::Preview() {
    // Gone (its thread stopped, its file removed) when the preview closes.
    std::unique_ptr<Draft> draft;
    {
        // A cancelled layout shows no preview.
        ProgressWindow progress(QApplication::activeWindow(), QString::fromUtf8("印刷プレビュー"),
                                QString::fromUtf8("レイアウト中: %1 ページ"));
        auto pages = std::make_shared<Pages>();
        draft = std::make_unique<Draft>(*this, pages);
        if (!draft->Start()) draft.reset();
        const bool laidOut = LayOut(*pages, progress.Hook());
        if (draft) draft->LaidOut(laidOut);
        if (!laidOut) return;
        pages_ = pages;
        progress.Step(PageCount(), PageCount());  // the last page; the layout is complete
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(pageLayout);
    printer.setDocName(ToQString(title));
    // The preview paints only the pages in view, from the laid-out pages: it shows them on
    // the paper its printer holds, whatever range was printed.
    BandPreview preview(*this, printer, QApplication::activeWindow());
    preview.setWindowTitle(ToQString(title));
    QObject::connect(
        preview.findChild<QAction*>(QStringLiteral("PrintAction")), &QAction::triggered, &preview,
        [this, &preview, &printer] {
            QPrintDialog printDialog(&printer, &preview);
            printDialog.setMinMax(1, std::max(1, PageCount()));
            printDialog.setOption(QAbstractPrintDialog::PrintCurrentPage, true);
            printDialog.setOption(QAbstractPrintDialog::PrintSelection, false);
            const bool accepted =
                PrintDialogRunner() ? PrintDialogRunner()(&printDialog) : printDialog.exec() == QDialog::Accepted;
            preview.PaperChanged();  // the dialog may have chosen other paper
            if (!accepted) return;
            ProgressWindow progress(&preview, QString::fromUtf8("印刷"), QString::fromUtf8("印刷中: %1 / %2 ページ"));
            try {
                const std::vector<int> pages = PrintedPages(printer, preview.CurrentPage());
                if (!pages.empty() && !PaintPages(printer, pages, progress.Hook())) return;
            } catch (const Exception& e) {
                ShowError(&preview, "印刷", e.Message());
                return;
            }
            preview.accept();
        });
    QObject::connect(preview.findChild<QAction*>(QStringLiteral("PageSetupAction")), &QAction::triggered, &preview,
                     [&preview, &printer] {
                         QPageSetupDialog setup(&printer, &preview);
                         const bool accepted =
                             PageSetupRunner() ? PageSetupRunner()(&setup) : setup.exec() == QDialog::Accepted;
                         if (accepted) preview.PaperChanged();
                     });
    QObject::connect(
        preview.findChild<QAction*>(QStringLiteral("PdfAction")), &QAction::triggered, &preview,
        [this, &preview, &draft] {
            const QString proposed = ProposedPdfName();
            QString name;
            if (PdfNameRunner()) {
                name = PdfNameRunner()(proposed);
            } else {
                QFileDialog ask(&preview, QString::fromUtf8("PDF 保存"), QString(), QStringLiteral("PDF (*.pdf)"));
                ask.setAcceptMode(QFileDialog::AcceptSave);
                ask.setDefaultSuffix(QStringLiteral("pdf"));  // before the dialog asks to overwrite
                ask.selectFile(proposed);
                if (ask.exec() == QDialog::Accepted && !ask.selectedFiles().isEmpty())
                    name = ask.selectedFiles().first();
            }
            if (name.isEmpty()) return;
            if (QFileInfo(name).suffix().isEmpty())
                name += name.endsWith(QLatin1Char('.')) ? QStringLiteral("pdf") : QStringLiteral(".pdf");
            // A cancelled save leaves no new file and an older one as it was; the
            // preview stays open after a failed save, so the user can choose another file.
            ProgressWindow progress(&preview, QString::fromUtf8("PDF 保存"),
                                    QString::fromUtf8("PDF 保存中: %1 / %2 ページ"));
            QString failure;
            bool written = false, copied = false;
            if (draft && draft->pages == pages_) {
                if (!draft->Wait(progress.Hook())) return;  // cancelled
                copied = draft->usable;
                if (copied)
                    written = WriteFileThrough(
                        name, [&](WriteLatch& latch, QString& failed) { return draft->CopyInto(latch, failed); },
                        failure);
            }
            // Without the background file (it could not be written), the pages are painted now.
            if (!copied) written = WritePdf(name, AllPages(progress.Hook()), *pages_, failure, progress.Hook());
            if (written || failure.isEmpty()) return;
            const std::string message = Utf8ToCp932("ファイル「") + FromQString(QDir::toNativeSeparators(name)) +
                                        Utf8ToCp932("」に書き込めません。\n理由: ") +
                                        FromQString(JapaneseReason(failure));
            ShowError(&preview, "PDF 保存", message);
        });
    if (PreviewRunner())
        PreviewRunner()(*this, &preview);
    else
        preview.exec();
}

void BandReport::SetPreviewRunner(TPreviewRunner runner) { PreviewRunner() = std::move(runner); }
void BandReport::SetPdfNameRunner(TPdfNameRunner runner) { PdfNameRunner() = std::move(runner); }
void BandReport::SetErrorRunner(TErrorRunner runner) { ErrorRunner() = std::move(runner); }
void BandReport::SetPrintDialogRunner(TPrintDialogRunner runner) { PrintDialogRunner() = std::move(runner); }
void BandReport::SetPageSetupRunner(TPageSetupRunner runner) { PageSetupRunner() = std::move(runner); }
void BandReport::SetProgressClock(std::function<long long()> clock) { ProgressClock() = std::move(clock); }
void BandReport::SetBackgroundPdfGate(std::function<void(int page)> gate) { BackgroundPdfGate() = std::move(gate); }
int BandReport::ProgressPumps() { return ProgressPumpCount(); }

}  // namespace tk
