#include "toolkit/bands/BandReport.h"

#include <algorithm>
#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QMessageBox>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolBar>

#include "toolkit/Exception.h"
#include "toolkit/db/Table.h"
#include "toolkit/io/WriteAll.h"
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

// A text as QTextDocument wants it: CR LF and CR become LF, a final line end goes.
QString TextForDocument(const std::string& cp932) {
    QString text = ToQString(cp932);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    return text;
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

struct Element {
    enum Kind { Text, Document, Rule } kind = Text;
    QRectF rect;   // units, page's printable area
    QString text;  // Text
    QFont font;    // Text
    Qt::Alignment alignment = Qt::AlignLeft;
    std::shared_ptr<QTextDocument> doc;  // Document: drawn from docOffset, rect.height() tall
    double docOffset = 0;
    QStringList lines;    // Document: the lines shown
    double penWidth = 1;  // Rule
    double textLeft = 0;  // Text: where the aligned text begins
};

struct Page {
    std::vector<Element> elements;
};

// One stretching text of a band being placed: its document and line extents.
struct Flow {
    const BandItem* item = nullptr;
    std::shared_ptr<QTextDocument> doc;
    double top = 0, left = 0, width = 0, height = 0;  // units, relative to the band
    struct Line {
        double top, bottom;  // relative to the band
        QString text;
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
};

}  // namespace

struct BandReport::Pages {
    std::vector<Page> pages;
    std::vector<BandPlacement> placements;
};

struct BandReport::Layout {
    BandReport& report;
    Pages& out;
    double pageHeight = 0;
    double pageWidth = 0;
    int page = -1;
    double y = 0;
    bool pageHasContent = false;  // anything besides the page header
    bool breakPending = false;
    bool inPageHeader = false;
    QDateTime now = QDateTime::currentDateTime();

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
        out.pages.emplace_back();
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
            if (pageHasContent) StartPage();
        }
        Place(band);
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

    void Place(Band& band) {
        std::vector<Fixed> fixed;
        std::vector<Flow> flows;
        double height = MmToUnits(band.Height());
        for (const auto& owned : band.Items()) {
            BandItem& item = *owned;
            std::string text = TextOf(item);
            double left = MmToUnits(item.x);
            double width = item.width > 0 ? MmToUnits(item.width) : pageWidth - left;
            double top = MmToUnits(item.y);
            if (!item.Stretches()) {
                QFontMetricsF metrics(item.font, LayoutDevice());
                QString shown = ToQString(text);
                shown.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
                shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
                shown.replace(QLatin1Char('\r'), QLatin1Char(' '));
                double advance = std::min(width, metrics.horizontalAdvance(shown));
                double textLeft = item.alignment & Qt::AlignRight     ? left + width - advance
                                  : item.alignment & Qt::AlignHCenter ? left + (width - advance) / 2
                                                                      : left;
                fixed.push_back(
                    {QRectF(left, top, width, metrics.height()), shown, item.font, item.alignment, textLeft});
                continue;
            }
            Flow flow;
            flow.item = &item;
            flow.doc = std::make_shared<QTextDocument>();
            QTextDocument& doc = *flow.doc;
            doc.documentLayout()->setPaintDevice(LayoutDevice());
            doc.setDocumentMargin(0);
            doc.setDefaultFont(item.font);
            doc.setTextWidth(width);
            if (item.source == BandItem::Source::RichField && LooksLikeRtf(text))
                ToTextDocument(ReadRtf(text), &doc);
            else
                doc.setPlainText(TextForDocument(text));
            flow.top = top;
            flow.left = left;
            flow.width = width;
            flow.height = doc.size().height();
            for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
                QTextLayout* layout = block.layout();
                double blockTop = doc.documentLayout()->blockBoundingRect(block).top();
                for (int i = 0; i < layout->lineCount(); ++i) {
                    QTextLine line = layout->lineAt(i);
                    double lineTop = top + blockTop + line.y();
                    flow.lines.push_back({lineTop, lineTop + line.height(),
                                          block.text().mid(line.textStart(), line.textLength()).trimmed()});
                }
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
                Emit(band, fixed, flows, offset, height, height);
                y += rest;
                pageHasContent = true;
                return;
            }
            if (offset == 0 && pageHasContent && height <= pageHeight - HeaderHeight() + eps) {
                StartPage();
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
                    StartPage();
                    continue;
                }
                cut = offset + remaining;  // one line taller than a page: it is cut
            }
            Emit(band, fixed, flows, offset, cut, height);
            y += cut - offset;
            pageHasContent = true;
            offset = cut;
            StartPage();
        }
    }

    double HeaderHeight() const {
        Band* header = Find(BandKind::PageHeader);
        return header ? MmToUnits(header->Height()) : 0;
    }

    // Puts the part [from, to) of a band (relative to its top) on the current page at y.
    void Emit(Band& band, const std::vector<Fixed>& fixed, const std::vector<Flow>& flows, double from, double to,
              double height) {
        Page& p = out.pages.back();
        double shift = y - from;
        for (const Fixed& f : fixed) {
            if (f.rect.top() < from - 0.01 || f.rect.top() >= to) continue;
            Element e;
            e.kind = Element::Text;
            e.rect = f.rect.translated(0, shift);
            e.text = f.text;
            e.font = f.font;
            e.alignment = f.alignment;
            e.textLeft = f.textLeft;
            p.elements.push_back(std::move(e));
        }
        for (const Flow& flow : flows) {
            double top = std::max(from, flow.top);
            double bottom = std::min(to, flow.top + flow.height);
            if (bottom <= top) continue;
            Element e;
            e.kind = Element::Document;
            e.rect = QRectF(flow.left, top + shift, flow.width, bottom - top);
            e.doc = flow.doc;
            e.docOffset = top - flow.top;
            for (const Flow::Line& line : flow.lines)
                if (line.top >= top - 0.01 && line.bottom <= bottom + 0.01) e.lines << line.text;
            p.elements.push_back(std::move(e));
        }
        if (band.ruleWidth > 0 && to >= height) {
            Element e;
            e.kind = Element::Rule;
            e.penWidth = band.ruleWidth;
            double bottom = y + (to - from) - band.ruleWidth / 2;
            e.rect = QRectF(0, bottom, pageWidth, 0);
            p.elements.push_back(std::move(e));
        }
        out.placements.push_back({band.Name(), page, UnitsToMm(y), UnitsToMm(to - from)});
    }
};

// ---------------------------------------------------------------------------------------
// The report

BandReport::BandReport()
    : pageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter),
      pages_(std::make_unique<Pages>()) {}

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

void BandReport::Prepare() {
    auto pages = std::make_unique<Pages>();
    Layout layout(*this, *pages);
    struct Guard {
        BandReport* r;
        ~Guard() { r->layout_ = nullptr; }
    } guard{this};
    layout_ = &layout;
    layout.StartPage();
    for (const auto& b : owned_)
        if (b->Kind() == BandKind::Title) layout.PrintBand(*b);
    for (Band* b : bands) layout.RunList(*b);
    pages_ = std::move(pages);
}

void BandReport::NewPage() {
    if (layout_) layout_->breakPending = true;
}

int BandReport::PageNumber() const { return layout_ ? layout_->page + 1 : PageCount(); }

int BandReport::PageCount() const { return static_cast<int>(pages_->pages.size()); }

const std::vector<BandPlacement>& BandReport::Placements() const { return pages_->placements; }

QStringList BandReport::PageTexts(int page) const {
    QStringList out;
    if (page < 0 || page >= PageCount()) return out;
    struct Piece {
        double top, left;
        QString text;
    };
    std::vector<Piece> pieces;
    for (const Element& e : pages_->pages[page].elements) {
        if (e.kind == Element::Text && !e.text.isEmpty()) pieces.push_back({e.rect.top(), e.textLeft, e.text});
        if (e.kind == Element::Document)
            for (int i = 0; i < e.lines.size(); ++i)
                pieces.push_back({e.rect.top() + i * 0.001, e.rect.left(), e.lines[i]});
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
    QPaintDevice* device = painter.device();
    const double dpiX = device ? device->logicalDpiX() : kUnitsPerInch;
    const double dpiY = device ? device->logicalDpiY() : kUnitsPerInch;
    painter.save();
    painter.scale(dpiX / kUnitsPerInch, dpiY / kUnitsPerInch);
    painter.setPen(Qt::black);
    for (const Element& e : pages_->pages[page].elements) {
        switch (e.kind) {
        case Element::Text: {
            // Point sizes resolve against the device, which the scale above already covers.
            QFont font = e.font;
            if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * kUnitsPerInch / dpiY);
            painter.setFont(font);
            painter.drawText(e.rect, int(e.alignment | Qt::AlignTop | Qt::TextSingleLine), e.text);
            break;
        }
        case Element::Document: {
            painter.save();
            painter.translate(e.rect.left(), e.rect.top() - e.docOffset);
            e.doc->drawContents(&painter, QRectF(0, e.docOffset, e.rect.width(), e.rect.height()));
            painter.restore();
            break;
        }
        case Element::Rule:
            painter.setPen(QPen(Qt::black, e.penWidth));
            painter.drawLine(QPointF(e.rect.left(), e.rect.top()), QPointF(e.rect.right(), e.rect.top()));
            painter.setPen(Qt::black);
            break;
        }
    }
    painter.restore();
}

void BandReport::Print(QPagedPaintDevice& device) const {
    device.setPageLayout(pageLayout);
    QPainter painter;
    if (!painter.begin(&device)) throw Exception("Cannot start printing");
    for (int i = 0; i < PageCount(); ++i) {
        if (i > 0) device.newPage();
        PaintPage(painter, i);
    }
    painter.end();
}

void BandReport::ExportPdf(const QString& fileName) const {
    // The document is made in memory, then written in one piece: the PDF writer ignores a
    // failing device, and so every failure of the file is seen here, with its own reason.
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(600);
        writer.setCreator(QStringLiteral("Morvane"));
        writer.setTitle(ToQString(title));
        Print(writer);
    }
    QFile file(fileName);
    auto fail = [&] {
        throw Exception("Cannot write file " + FromQString(fileName) + ": " + FromQString(file.errorString()));
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) fail();
    if (!WriteAll(file, pdf)) fail();
    file.close();
    if (file.error() != QFileDevice::NoError) fail();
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
    Prepare();
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(pageLayout);
    printer.setDocName(ToQString(title));
    QPrintPreviewDialog dialog(&printer);
    dialog.setWindowTitle(ToQString(title));
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [this](QPrinter* p) { Print(*p); });
    if (QToolBar* bar = dialog.findChild<QToolBar*>()) {
        bar->addSeparator();
        QAction* pdf = bar->addAction(QString::fromUtf8("PDF 保存..."));
        pdf->setObjectName(QStringLiteral("PdfAction"));
        QObject::connect(pdf, &QAction::triggered, &dialog, [this, &dialog] {
            QString name;
            if (PdfNameRunner())
                name = PdfNameRunner()();
            else
                name = QFileDialog::getSaveFileName(&dialog, QString::fromUtf8("PDF 保存"), QString(),
                                                    QStringLiteral("PDF (*.pdf)"));
            if (name.isEmpty()) return;
            // The preview stays open after a failed save, so the user can choose another file.
            try {
                ExportPdf(name);
            } catch (const Exception& e) {
                if (ErrorRunner())
                    ErrorRunner()(&dialog, e.Message());
                else
                    QMessageBox::critical(&dialog, QString::fromUtf8("PDF 保存"), ToQString(e.Message()));
            }
        });
    }
    if (PreviewRunner())
        PreviewRunner()(*this, &dialog);
    else
        dialog.exec();
}

void BandReport::SetPreviewRunner(TPreviewRunner runner) { PreviewRunner() = std::move(runner); }
void BandReport::SetPdfNameRunner(TPdfNameRunner runner) { PdfNameRunner() = std::move(runner); }
void BandReport::SetErrorRunner(TErrorRunner runner) { ErrorRunner() = std::move(runner); }

}  // namespace tk
