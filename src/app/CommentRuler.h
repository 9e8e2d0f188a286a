#pragma once
#include <functional>
#include <vector>

#include <QWidget>

#include "toolkit/rtf/RtfDocument.h"
#include "widgets/Panel.h"

class QPainter;
class TCommentEditor;

// A plain drawing surface whose painting and mouse events go to handlers (the ruler's parts).
// Mouse positions are relative to the box; a pressed button keeps the events coming to the
// box while the pointer is outside it.
class TPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TPaintBox(QWidget* parent = nullptr);
    int Tag = 0;
    std::function<void(TPaintBox* sender, QPainter& canvas)> OnPaint;
    std::function<void(TPaintBox*sender, Qt::MouseButton button, int x, int y)> OnMouseDown, OnMouseUp;
    std::function<void(TPaintBox* sender, int x, int y)> OnMouseMove;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
};

// The ruler over the comment editor: three indent markers (first line, left, right) over the
// tab area, which shows the paragraph's tab stops and, after the last, the default stops every
// half inch. It shows the paragraph at the start of the selection; dragging a marker sets that
// indent, clicking the tab area adds a stop, dragging a stop moves it, and dropping it off the
// ruler removes it, in every selected paragraph.
//
// Lengths on the ruler are pixels, indents and tab stops points: pixels = points * 4 div 3.
class TCommentRuler : public TPanel {
    Q_OBJECT
public:
    // Hidden and disabled until the editor shows it for rich text.
    TCommentRuler(TCommentEditor* editor, QWidget* parent);

    // Puts the markers at these indents (points) of a paragraph `width` pixels wide and
    // repaints the tab stops.
    void ShowIndents(const tk::RichEditIndents& indents, int width);
    // The tab area fills the strip inside the bevel (after a resize).
    void PlaceTabArea();
    const std::vector<int>& DefaultTabTicks() const { return defaultTicks_; }  // x of last paint

    // Handlers, named after the parts they are bound to.
    void MarkerPaint(TPaintBox* sender, QPainter& canvas);
    void MarkerMouseDown(TPaintBox* sender, Qt::MouseButton button, int x, int y);
    void MarkerMouseMove(TPaintBox* sender, int x, int y);
    void MarkerMouseUp(TPaintBox* sender, Qt::MouseButton button, int x, int y);
    void TabAreaPaint(TPaintBox* sender, QPainter& canvas);
    void TabAreaMouseDown(TPaintBox* sender, Qt::MouseButton button, int x, int y);
    void TabAreaMouseMove(TPaintBox* sender, int x, int y);
    void TabAreaMouseUp(TPaintBox* sender, Qt::MouseButton button, int x, int y);

    TPaintBox* LeftMarker = nullptr;       // left indent marker
    TPaintBox* FirstLineMarker = nullptr;  // first-line indent marker
    TPaintBox* RightMarker = nullptr;      // right indent marker
    TPaintBox* TabArea = nullptr;          // tab area

private:
    std::vector<int> Tabs() const;
    void SetTabs(const std::vector<int>& tabs);

    TCommentEditor* editor_;
    std::vector<int> defaultTicks_;

    // Drag state: the flag is shared by the markers and the tab area.
    bool dragging_ = false;
    int tabIndex_ = -1;  // tab stop under the pointer
    int tabPos_ = 0;     // points: where the dragged tab stop would go
    bool tabPosShown_ = false;
    std::vector<int> dragTabs_;  // the paragraph's stops while one is dragged
};
