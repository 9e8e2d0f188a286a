#pragma once
#include <memory>
#include <vector>

#include <QDialog>
#include <QPageLayout>

#include "toolkit/Export.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;

// The print preview of a laid-out report: its pages on the printer's paper, one below the
// other (or two side by side, or a grid), zoomed to fit the width, the page or a factor.
// Only the pages in view are painted, each into a picture kept while it stays in view and
// dropped as it leaves, so that what the preview holds does not grow with the report.
//
// Its tool bar, each action named (objectName) as given: fit width (FitWidthAction), fit page
// (FitPageAction), the zoom factor (ZoomBox), zoom out and in (ZoomOutAction, ZoomInAction),
// portrait and landscape paper (PortraitAction, LandscapeAction), first, previous, next and
// last page (FirstPageAction, PrevPageAction, NextPageAction, LastPageAction) around the page
// number (PageNumber) of N (PageCount), one page, facing pages and all pages
// (SinglePageAction, FacingPagesAction, AllPagesAction), page setup (PageSetupAction), print
// (PrintAction), PDF save (PdfAction) and close (CloseAction). Page setup, print and PDF save
// do nothing here: the report that opens the preview connects them.
//
// Keys: Page Up and Page Down turn the page, Home and End go to the first and last page,
// Ctrl++ and Ctrl+- zoom, Ctrl+P prints, Ctrl+S saves the PDF, Esc and Ctrl+W close.
namespace tk {

class BandReport;

class TK_EXPORT BandPreview : public QDialog {
    Q_OBJECT

public:
    enum class ZoomMode { FitWidth, FitPage, Custom };
    enum class ViewMode { Single, Facing, AllPages };

    // Shows the pages of `report` as `printer` would print them (on its paper, scaled down
    // where its printable area is smaller). Both must outlive the preview.
    BandPreview(const BandReport& report, QPrinter& printer, QWidget* parent = nullptr);
    ~BandPreview() override;

    int PageCount() const;
    // 1-based. Turning the page scrolls it into view.
    int CurrentPage() const;
    void SetCurrentPage(int page);

    // 1 shows the paper at its size on the screen. Setting a factor leaves the fit modes.
    double ZoomFactor() const;
    void SetZoomFactor(double factor);
    ZoomMode Zoom() const;
    void SetZoom(ZoomMode mode);
    ViewMode View() const;
    void SetView(ViewMode mode);
    // Sets the printer's paper orientation and shows the pages on it.
    void SetOrientation(QPageLayout::Orientation orientation);
    // Shows the pages again after the printer's paper was changed elsewhere (page setup).
    void PaperChanged();

    // The pages (0-based) held as pictures: those in view when the view was last painted.
    std::vector<int> PicturedPages() const;
    // The pixels of those pictures together.
    qint64 PicturePixels() const;

    static constexpr double kMinZoom = 0.05, kMaxZoom = 8.0;

private:
    class Pages;
    friend class Pages;
    void AddActions();
    void ShowState();  // the page number, zoom and checked modes as they are
    void TakePageNumber();

    const BandReport& report_;
    QPrinter& printer_;
    Pages* pages_ = nullptr;
    QAction *fitWidth_ = nullptr, *fitPage_ = nullptr, *portrait_ = nullptr, *landscape_ = nullptr;
    QAction *single_ = nullptr, *facing_ = nullptr, *all_ = nullptr;
    QComboBox* zoomBox_ = nullptr;
    QLineEdit* pageEdit_ = nullptr;
    QLabel* pageCount_ = nullptr;
};

}  // namespace tk
