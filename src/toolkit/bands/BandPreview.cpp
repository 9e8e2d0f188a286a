/*
 * Shows a report's pages on screen as the printer's paper would carry them, with a tool bar for
 * zoom, page, orientation and view. A setter of the dialog changes the mode, zoom, page or
 * printer, has the pages area lay itself out or scroll, and ends in ShowState, which writes the
 * result back to the tool bar. Painting visits just the rows in view and draws from one cached
 * picture per page, which must be dropped when the zoom or the paper changes. Layout comes before
 * scrolling, since it sets the scroll ranges.
 */
#include "toolkit/bands/BandPreview.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <QAbstractScrollArea>
#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QGuiApplication>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "toolkit/bands/BandReport.h"

namespace tk {

namespace {

constexpr int kGap = 10;            // logical pixels around and between the pages
constexpr double kZoomStep = 1.25;  // one step of zoom in or out
// A picture holds the visible part of its page and this much more above and below, so that
// scrolling a little needs no new picture.
constexpr int kPictureReach = 256;

// The desktop theme's icon wins; without one, the images Qt carries as resources for its own print
// preview dialog serve, in two sizes. The path is Qt's, so the names passed in must match its file
// names for the fallback to work.
QIcon PreviewIcon(const char* name) {
    const QString base = QStringLiteral(":/qt-project.org/dialogs/qprintpreviewdialog/images/") + name;
    QIcon fallback;
    fallback.addFile(base + QStringLiteral("-24.png"), QSize(24, 24));
    fallback.addFile(base + QStringLiteral("-32.png"), QSize(32, 32));
    return QIcon::fromTheme(QString::fromLatin1(name), fallback);
}

}  // namespace

// The pages in their places, painted where they are in view.
class BandPreview::Pages : public QAbstractScrollArea {
public:
    explicit Pages(BandPreview& owner) : QAbstractScrollArea(&owner), owner_(owner) {
        setObjectName(QStringLiteral("PreviewPages"));
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);  // a fitted width never makes it come and go
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setFocusPolicy(Qt::StrongFocus);
        // paintEvent fills the whole viewport itself, so a background fill before it would be
        // wasted.
        viewport()->setAutoFillBackground(false);
    }

    ZoomMode zoomMode = ZoomMode::FitWidth;
    ViewMode viewMode = ViewMode::Single;
    double zoom = 1;  // the factor in use (also in the fit modes)
    // CurrentPage adds 1 for the user; the value stays 0 while the report is empty.
    int current = 0;  // 0-based

    int Count() const { return owner_.report_.PageCount(); }
    int Columns() const {
        switch (viewMode) {
        case ViewMode::Single: return 1;
        case ViewMode::Facing: return 2;
        case ViewMode::AllPages:
            // Makes the grid about as wide as it is high: 7 pages give ceil(2.65) = 3 columns.
            // Past 100 pages the width stays at 10 and only rows are added.
            return std::clamp(static_cast<int>(std::ceil(std::sqrt(static_cast<double>(std::max(1, Count()))))), 1, 10);
        }
        return 1;
    }
    // Facing pages put the first page alone on the right, as a book does.
    int Lead() const { return viewMode == ViewMode::Facing ? 1 : 0; }
    // Division rounded up, with the empty first place of facing pages counted in: 5 pages facing
    // give (5 + 1 + 2 - 1) / 2 = 3 rows, holding page 1, pages 2-3 and pages 4-5.
    int Rows() const { return (Count() + Lead() + Columns() - 1) / Columns(); }

    // The paper in millimetres, as the printer holds it.
    QSizeF PaperMm() const { return owner_.printer_.pageLayout().fullRect(QPageLayout::Millimeter).size(); }
    // At 96 dpi and factor 1 a millimetre is 3.78 pixels, so A4 paper, 210 mm wide, takes 794
    // pixels.
    double PixelsPerMm(double factor) const { return factor * logicalDpiX() / 25.4; }
    QSize PagePixels() const {
        const QSizeF mm = PaperMm();
        const double ppm = PixelsPerMm(zoom);
        return QSize(std::max(1, qRound(mm.width() * ppm)), std::max(1, qRound(mm.height() * ppm)));
    }
    QSize ContentSize() const {
        const QSize page = PagePixels();
        return QSize(Columns() * (page.width() + kGap) + kGap, Rows() * (page.height() + kGap) + kGap);
    }
    // A page's place in the content.
    QRect PlaceOf(int page) const {
        const QSize size = PagePixels();
        const int place = page + Lead();
        const int row = place / Columns(), column = place % Columns();
        // Centres content narrower than the viewport. Once it is as wide or wider this is 0, and
        // the horizontal bar reaches the rest.
        const int spare = std::max(0, viewport()->width() - ContentSize().width()) / 2;
        return QRect(spare + kGap + column * (size.width() + kGap), kGap + row * (size.height() + kGap), size.width(),
                     size.height());
    }
    QPoint Scroll() const { return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()); }

    // Sets the zoom for the fit modes and the scroll ranges; keeps `current` in view when asked.
    void Relayout(bool keepCurrent) {
        // In Custom mode the zoom is left as it was set; the fit modes derive it anew from the
        // viewport and the paper on each call.
        if (zoomMode != ZoomMode::Custom) {
            const QSizeF mm = PaperMm();
            const double unit = PixelsPerMm(1);
            const int columns = Columns();
            // What is left for one page after the gaps: a viewport of 820 pixels leaves (820 - 20)
            // / 1 = 800 for a single page, but (820 - 30) / 2 = 395 for each of two facing ones.
            // For A4 at 96 dpi the first gives a zoom of about 1.008.
            const double width = (viewport()->width() - (columns + 1) * kGap) / double(columns);
            double fit = width / (mm.width() * unit);
            if (zoomMode == ZoomMode::FitPage)
                fit = std::min(fit, (viewport()->height() - 2 * kGap) / (mm.height() * unit));
            zoom = std::clamp(fit, kMinZoom, kMaxZoom);
        }
        const QSize content = ContentSize();
        // A smaller range can clamp a bar's value and so call scrollContentsBy. The flag keeps
        // that from being taken for a scroll by the user, which would change the current page.
        ownScroll_ = true;
        horizontalScrollBar()->setRange(0, std::max(0, content.width() - viewport()->width()));
        horizontalScrollBar()->setPageStep(viewport()->width());
        horizontalScrollBar()->setSingleStep(20);
        verticalScrollBar()->setRange(0, std::max(0, content.height() - viewport()->height()));
        verticalScrollBar()->setPageStep(viewport()->height());
        verticalScrollBar()->setSingleStep(20);
        ownScroll_ = false;
        if (keepCurrent) ScrollTo(current);
        viewport()->update();
    }

    void ScrollTo(int page) {
        if (Count() == 0) return;
        // Set before the bars move and kept whatever they do: near the end of the content the
        // vertical bar clamps the value, and the page then sits lower in the view but is still the
        // current one.
        current = std::clamp(page, 0, Count() - 1);
        const QRect place = PlaceOf(current);
        ownScroll_ = true;
        verticalScrollBar()->setValue(place.top() - kGap);
        // Sideways the view moves only when the page's left or right edge lies outside it, so that
        // stepping through pages that already fit leaves the horizontal position alone.
        if (place.left() - kGap < horizontalScrollBar()->value() ||
            place.right() > horizontalScrollBar()->value() + viewport()->width())
            horizontalScrollBar()->setValue(place.left() - kGap);
        ownScroll_ = false;
        viewport()->update();
    }

    // Forgets every picture (the zoom or the paper changed).
    void DropPictures() { pictures_.clear(); }
    // Zero-based page numbers in ascending order, as the map keeps them. After a paint these are
    // the pages that were in view.
    std::vector<int> Pictured() const {
        std::vector<int> out;
        for (const auto& [page, picture] : pictures_) out.push_back(page);
        return out;
    }

    // Counts the images' own pixels, so a screen ratio of 2 makes the figure about four times as
    // large. Each product is taken in 64 bits.
    qint64 PicturePixels() const {
        qint64 pixels = 0;
        for (const auto& [page, picture] : pictures_) pixels += qint64(picture.image.width()) * picture.image.height();
        return pixels;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), QColor(0x80, 0x80, 0x80));
        const QPoint scroll = Scroll();
        const QRect view(scroll, viewport()->size());
        const QSize size = PagePixels();
        std::set<int> shown;
        if (Count() > 0) {
            // With pages 1000 pixels high, a view of 800 pixels scrolled to 1500 gives rows (1500
            // - 10) / 1010 = 1 to 2299 / 1010 = 2. The division may also admit a row of which only
            // the gap is in view; the intersects test below drops its pages.
            const int firstRow = std::max(0, (view.top() - kGap) / (size.height() + kGap));
            const int lastRow = std::min(Rows() - 1, view.bottom() / (size.height() + kGap));
            for (int row = firstRow; row <= lastRow; ++row)
                for (int column = 0; column < Columns(); ++column) {
                    const int page = row * Columns() + column - Lead();
                    if (page < 0 || page >= Count()) continue;
                    const QRect place = PlaceOf(page);
                    if (!place.intersects(view)) continue;
                    shown.insert(page);
                    const QRect onScreen = place.translated(-scroll);
                    painter.fillRect(onScreen.translated(3, 3), QColor(0x40, 0x40, 0x40));
                    // The reference stays good while further pictures are added, since a std::map
                    // does not move its elements. Pictures are erased only after the loops, when
                    // none is in use.
                    const Picture& picture = PictureOf(page, place, view);
                    painter.drawImage(onScreen.topLeft() + picture.area.topLeft(), picture.image);
                    painter.setPen(QColor(0x30, 0x30, 0x30));
                    // One pixel less each way, because drawRect with a one-pixel pen covers one
                    // more than the rectangle's width and height.
                    painter.drawRect(onScreen.adjusted(0, 0, -1, -1));
                }
        }
        // What left the view goes: the pictures never outnumber the pages in view.
        for (auto it = pictures_.begin(); it != pictures_.end();)
            it = shown.count(it->first) ? std::next(it) : pictures_.erase(it);
    }

    void resizeEvent(QResizeEvent* event) override {
        QAbstractScrollArea::resizeEvent(event);
        // In Custom mode, or when the fit comes out the same, the pictures still match and the
        // scroll position stays. Only a changed zoom makes them useless and moves the pages, so
        // that the current one must be sought again.
        const double before = zoom;
        Relayout(false);
        if (zoom != before) {
            DropPictures();
            ScrollTo(current);
        }
        owner_.ShowState();
    }

    void scrollContentsBy(int, int) override {
        viewport()->update();
        if (ownScroll_ || Count() == 0) return;
        // Scrolled by the user: the current page is the one in the middle of the view.
        const QSize size = PagePixels();
        const int middle = verticalScrollBar()->value() + viewport()->height() / 2;
        // Taking off half a gap puts the border between two rows in the middle of the gap between
        // them. The clamp covers the space above the first row and below the last.
        const int row = std::clamp((middle - kGap / 2) / (size.height() + kGap), 0, Rows() - 1);
        // Facing pages, row 1: first = 2 - 1 = 1 and last = 2 + 2 - 1 - 1 = 2, that is pages 2 and
        // 3. In row 0 the maximum removes the empty place, leaving page 0 alone.
        const int first = std::max(0, row * Columns() - Lead());
        const int last = std::min(Count() - 1, row * Columns() + Columns() - 1 - Lead());
        // A page already in the middle row stays current, so that a page chosen in a row of
        // several is not replaced by the row's first one after a small or sideways scroll.
        if (current < first || current > last) current = first;
        owner_.ShowState();
    }

private:
    struct Picture {
        QRect area;  // of the page, in its own pixels
        QImage image;
    };

    // The picture of `page` (at `place` in the content) covering the part of it in `view`.
    const Picture& PictureOf(int page, const QRect& place, const QRect& view) {
        // Both areas are in pixels of the page at the present zoom. A picture made at another zoom
        // could pass the test below and show the wrong part, which is why the callers drop
        // pictures first.
        const QRect needed = view.intersected(place).translated(-place.topLeft());
        auto found = pictures_.find(page);
        if (found != pictures_.end() && found->second.area.contains(needed)) return found->second;
        // A need from 600 to 999 down the page grows to 344 to 1255, then is cut to the page.
        // Memory therefore follows the size of the view rather than that of the page, even at a
        // high zoom.
        QRect area = needed.adjusted(-kPictureReach, -kPictureReach, kPictureReach, kPictureReach)
                         .intersected(QRect(QPoint(0, 0), place.size()));
        const qreal ratio = devicePixelRatioF();
        QImage image(area.size() * ratio, QImage::Format_RGB32);
        // A new QImage holds undefined pixels, and the report is painted over this as over white
        // paper.
        image.fill(Qt::white);
        {
            // Laid-out units are 96-dpi pixels: the painter takes them to the picture's scale.
            image.setDotsPerMeterX(qRound(96 / 0.0254));
            image.setDotsPerMeterY(qRound(96 / 0.0254));
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            const double ppm = PixelsPerMm(zoom) * ratio;
            const QMarginsF margins = owner_.printer_.pageLayout().margins(QPageLayout::Millimeter);
            // Both shifts come before the scaling and so are in image pixels: first the picture's
            // own corner within the page, then the printer's margins, since the report's origin is
            // the corner of the printable area.
            painter.translate(-area.left() * ratio, -area.top() * ratio);
            painter.translate(margins.left() * ppm, margins.top() * ppm);
            // 25.4 / 96 is the millimetres in one laid-out unit, and ppm turns them into image
            // pixels. On a 96-dpi screen, zoom 1.5 with a pixel ratio of 2 gives 3 pixels a unit,
            // before the report's own factor for this paper.
            const double scale = ppm * 25.4 / 96 * owner_.report_.ScaleOnto(owner_.printer_.pageLayout());
            painter.scale(scale, scale);
            owner_.report_.PaintPage(painter, page);
        }
        // Set only after painting: a painter on an image that already has the ratio applies it
        // too, and it would count twice. From here on drawImage takes the image at its logical
        // size.
        image.setDevicePixelRatio(ratio);
        Picture& picture = pictures_[page];
        picture.area = area;
        picture.image = std::move(image);
        return picture;
    }

    BandPreview& owner_;
    std::map<int, Picture> pictures_;
    // True while the code itself moves the bars or sets their ranges.
    bool ownScroll_ = false;
};

// The printer is the caller's own, not a copy: it must outlive the dialog, and an orientation
// chosen here stays set on it after the dialog closes.
BandPreview::BandPreview(const BandReport& report, QPrinter& printer, QWidget* parent)
    : QDialog(parent), report_(report), printer_(printer) {
    setObjectName(QStringLiteral("BandPreview"));
    setWindowTitle(QString::fromUtf8("印刷プレビュー"));
    pages_ = new Pages(*this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Puts the tool bar into the layout ahead of the pages, so that it stands above them. It needs
    // the layout made just before.
    AddActions();
    layout->addWidget(pages_, 1);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // Nine tenths of the free screen at most: 1280 by 800 pixels give 900 by 720.
        resize(std::min(900, available.width() * 9 / 10), std::min(1000, available.height() * 9 / 10));
    }
    pages_->Relayout(true);
    ShowState();
}

BandPreview::~BandPreview() = default;

void BandPreview::AddActions() {
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("PreviewToolBar"));
    bar->setIconSize(QSize(24, 24));
    layout()->addWidget(bar);
    auto add = [&](const char* name, const char* text, const char* icon, QKeySequence key = {}) {
        QAction* action = bar->addAction(QString::fromUtf8(text));
        action->setObjectName(QString::fromLatin1(name));
        if (icon) action->setIcon(PreviewIcon(icon));
        if (!key.isEmpty()) {
            action->setShortcut(key);
            action->setShortcutContext(Qt::WindowShortcut);
        }
        return action;
    };
    // Makes the actions checkable and exclusive among themselves. The checks are set by ShowState
    // from the real state, so a click and a call of the setter end up looking the same.
    auto group = [&](std::initializer_list<QAction*> actions) {
        auto* g = new QActionGroup(this);
        for (QAction* a : actions) {
            a->setCheckable(true);
            g->addAction(a);
        }
    };

    fitWidth_ = add("FitWidthAction", "幅に合わせる", "zoom-fit-width");
    fitPage_ = add("FitPageAction", "ページ全体", "zoom-fit-page");
    group({fitWidth_, fitPage_});
    connect(fitWidth_, &QAction::triggered, this, [this] { SetZoom(ZoomMode::FitWidth); });
    connect(fitPage_, &QAction::triggered, this, [this] { SetZoom(ZoomMode::FitPage); });
    bar->addSeparator();

    zoomBox_ = new QComboBox(bar);
    zoomBox_->setObjectName(QStringLiteral("ZoomBox"));
    zoomBox_->setEditable(true);
    zoomBox_->setInsertPolicy(QComboBox::NoInsert);
    for (const char* factor : {"12.5%", "25%", "50%", "75%", "100%", "125%", "150%", "200%", "400%", "800%"})
        zoomBox_->addItem(QString::fromLatin1(factor));
    zoomBox_->setMinimumContentsLength(6);
    bar->addWidget(zoomBox_);
    // "150%" becomes a factor of 1.5. Text that is no number, or one not above 0, leaves the zoom
    // alone; ShowState then restores the true value unless the box still has the focus.
    auto takeZoom = [this](const QString& text) {
        QString t = text.trimmed();
        t.remove(QLatin1Char('%'));
        bool ok = false;
        const double percent = t.toDouble(&ok);
        if (ok && percent > 0) SetZoomFactor(percent / 100);
        ShowState();
    };
    connect(zoomBox_, &QComboBox::textActivated, this, takeZoom);
    connect(zoomBox_->lineEdit(), &QLineEdit::editingFinished, this,
            [this, takeZoom] { takeZoom(zoomBox_->lineEdit()->text()); });
    QAction* zoomOut = add("ZoomOutAction", "縮小", "zoom-out", QKeySequence::ZoomOut);
    QAction* zoomIn = add("ZoomInAction", "拡大", "zoom-in", QKeySequence::ZoomIn);
    // Steps start from the factor in use, also one found by a fit mode, and leave that mode.
    // Multiplying and dividing by the same step makes one in and one out cancel, unless a zoom
    // limit cuts in.
    connect(zoomOut, &QAction::triggered, this, [this] { SetZoomFactor(ZoomFactor() / kZoomStep); });
    connect(zoomIn, &QAction::triggered, this, [this] { SetZoomFactor(ZoomFactor() * kZoomStep); });
    bar->addSeparator();

    portrait_ = add("PortraitAction", "縦", "layout-portrait");
    landscape_ = add("LandscapeAction", "横", "layout-landscape");
    group({portrait_, landscape_});
    connect(portrait_, &QAction::triggered, this, [this] { SetOrientation(QPageLayout::Portrait); });
    connect(landscape_, &QAction::triggered, this, [this] { SetOrientation(QPageLayout::Landscape); });
    bar->addSeparator();

    QAction* first = add("FirstPageAction", "最初のページ", "go-first", Qt::Key_Home);
    QAction* previous = add("PrevPageAction", "前のページ", "go-previous", Qt::Key_PageUp);
    connect(first, &QAction::triggered, this, [this] { SetCurrentPage(1); });
    // On the first page this asks for page 0, which SetCurrentPage clamps back to 1; the next-page
    // action relies on the same clamp at the end.
    connect(previous, &QAction::triggered, this, [this] { SetCurrentPage(CurrentPage() - 1); });
    pageEdit_ = new QLineEdit(bar);
    pageEdit_->setObjectName(QStringLiteral("PageNumber"));
    pageEdit_->setAlignment(Qt::AlignRight);
    // An empty report still gets the valid range 1 to 1. The upper bound and the count shown
    // beside the field are set once, so the report's page count must not change while the dialog
    // is open.
    pageEdit_->setValidator(new QIntValidator(1, std::max(1, PageCount()), pageEdit_));
    pageEdit_->setMaximumWidth(pageEdit_->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
    connect(pageEdit_, &QLineEdit::editingFinished, this, [this] { TakePageNumber(); });
    bar->addWidget(pageEdit_);
    pageCount_ = new QLabel(bar);
    pageCount_->setObjectName(QStringLiteral("PageCount"));
    pageCount_->setText(QStringLiteral(" / %1 ").arg(PageCount()));
    bar->addWidget(pageCount_);
    QAction* next = add("NextPageAction", "次のページ", "go-next", Qt::Key_PageDown);
    QAction* last = add("LastPageAction", "最後のページ", "go-last", Qt::Key_End);
    connect(next, &QAction::triggered, this, [this] { SetCurrentPage(CurrentPage() + 1); });
    connect(last, &QAction::triggered, this, [this] { SetCurrentPage(PageCount()); });
    bar->addSeparator();

    single_ = add("SinglePageAction", "1 ページ表示", "view-pages-single");
    facing_ = add("FacingPagesAction", "見開き表示", "view-pages-facing");
    all_ = add("AllPagesAction", "全ページ表示", "view-pages-overview");
    group({single_, facing_, all_});
    connect(single_, &QAction::triggered, this, [this] { SetView(ViewMode::Single); });
    connect(facing_, &QAction::triggered, this, [this] { SetView(ViewMode::Facing); });
    connect(all_, &QAction::triggered, this, [this] { SetView(ViewMode::AllPages); });
    bar->addSeparator();

    add("PageSetupAction", "ページ設定...", "page-setup");
    add("PrintAction", "印刷...", "printer", QKeySequence::Print);
    bar->addSeparator();
    QAction* pdf = add("PdfAction", "PDF 保存...", nullptr, QKeySequence::Save);
    pdf->setToolTip(QString::fromUtf8("PDF ファイルに保存"));
    QAction* close = add("CloseAction", "閉じる", nullptr, QKeySequence::Close);
    connect(close, &QAction::triggered, this, &QDialog::reject);
}

int BandPreview::PageCount() const { return report_.PageCount(); }
// Counted from 1, with 0 standing for a report without pages.
int BandPreview::CurrentPage() const { return PageCount() == 0 ? 0 : pages_->current + 1; }

void BandPreview::SetCurrentPage(int page) {
    if (PageCount() == 0) return;
    pages_->ScrollTo(std::clamp(page, 1, PageCount()) - 1);
    ShowState();
}

double BandPreview::ZoomFactor() const { return pages_->zoom; }

void BandPreview::SetZoomFactor(double factor) {
    pages_->zoomMode = ZoomMode::Custom;
    pages_->zoom = std::clamp(factor, kMinZoom, kMaxZoom);
    // The cached areas are in pixels of the old zoom, so they go before the pages are laid out
    // again.
    pages_->DropPictures();
    pages_->Relayout(true);
    ShowState();
}

BandPreview::ZoomMode BandPreview::Zoom() const { return pages_->zoomMode; }

// Passing Custom keeps the factor in use, since Relayout computes one only for the fit modes.
void BandPreview::SetZoom(ZoomMode mode) {
    pages_->zoomMode = mode;
    pages_->DropPictures();
    pages_->Relayout(true);
    ShowState();
}

BandPreview::ViewMode BandPreview::View() const { return pages_->viewMode; }

// The number of columns changes with the view, and with it the zoom of a fit mode. A custom factor
// given up here is not brought back on return to single pages.
void BandPreview::SetView(ViewMode mode) {
    pages_->viewMode = mode;
    // Facing pages and the overview are seen whole.
    if (mode != ViewMode::Single && pages_->zoomMode == ZoomMode::Custom) pages_->zoomMode = ZoomMode::FitWidth;
    pages_->DropPictures();
    pages_->Relayout(true);
    ShowState();
}

void BandPreview::SetOrientation(QPageLayout::Orientation orientation) {
    printer_.setPageOrientation(orientation);
    PaperChanged();
}

// Needed after any change to the printer's page layout: page size, fitted zoom, margins and
// pictures all derive from it, and nothing here watches the printer for changes.
void BandPreview::PaperChanged() {
    pages_->DropPictures();
    pages_->Relayout(true);
    ShowState();
}

std::vector<int> BandPreview::PicturedPages() const { return pages_->Pictured(); }
qint64 BandPreview::PicturePixels() const { return pages_->PicturePixels(); }

void BandPreview::TakePageNumber() {
    bool ok = false;
    const int page = pageEdit_->text().toInt(&ok);
    if (ok) SetCurrentPage(page);
    ShowState();
}

void BandPreview::ShowState() {
    if (!pageEdit_) return;  // while the tool bar is made
    // A field with the focus keeps what the user is typing; an emptied one is filled again.
    if (!pageEdit_->hasFocus() || pageEdit_->text().isEmpty()) pageEdit_->setText(QString::number(CurrentPage()));
    // Rounded to a tenth of a percent: a factor of 1.0079 gives 1008 / 10, shown as 100.8%.
    if (!zoomBox_->lineEdit()->hasFocus())
        zoomBox_->lineEdit()->setText(QString::number(std::round(ZoomFactor() * 1000) / 10) + QLatin1Char('%'));
    // setChecked does not emit triggered, the signal the setters hang on, so updating the buttons
    // here cannot call a setter again.
    fitWidth_->setChecked(Zoom() == ZoomMode::FitWidth);
    fitPage_->setChecked(Zoom() == ZoomMode::FitPage);
    if (Zoom() == ZoomMode::Custom) {
        // Neither fit mode: an exclusive group keeps one checked unless told otherwise.
        fitWidth_->actionGroup()->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        fitWidth_->setChecked(false);
        fitPage_->setChecked(false);
    } else {
        // Back to strict exclusion, under which a click on the checked fit button leaves it
        // checked instead of clearing both.
        fitWidth_->actionGroup()->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    }
    // Read back from the printer rather than remembered, so the buttons show the orientation it
    // really holds.
    const bool landscape = printer_.pageLayout().orientation() == QPageLayout::Landscape;
    portrait_->setChecked(!landscape);
    landscape_->setChecked(landscape);
    single_->setChecked(View() == ViewMode::Single);
    facing_->setChecked(View() == ViewMode::Facing);
    all_->setChecked(View() == ViewMode::AllPages);
}

}  // namespace tk
