/*
 * Paints a panel as nested frames around a filled centre with an optional caption. PaintPanel
 * starts with the whole widget rectangle and passes it from one Frame3D call to the next; each
 * call shrinks it, so the order of the calls is the order of the frames from outside in. Setters
 * that change the framing call the FramingChanged hook before they ask for a repaint.
 */
#include "widgets/Panel.h"

#include <QPaintEvent>
#include <QPainter>

TPanel::TPanel(QWidget* parent) : QWidget(parent) {}

void TPanel::SetBevelOuter(TPanelBevel v) {
    bevelOuter_ = v;
    FramingChanged();
    update();
}
void TPanel::SetBevelInner(TPanelBevel v) {
    bevelInner_ = v;
    FramingChanged();
    update();
}
void TPanel::SetBevelWidth(int v) {
    bevelWidth_ = v;
    FramingChanged();
    update();
}
void TPanel::SetBorderWidth(int v) {
    borderWidth_ = v;
    FramingChanged();
    update();
}
void TPanel::SetBorderStyle(TBorderStyle v) {
    borderStyle_ = v;
    FramingChanged();
    update();
}
void TPanel::SetColor(const QColor& c) {
    color_ = c;
    // The colour does not change the size of the inner area, so FramingChanged is not called.
    update();
}
void TPanel::SetCaption(const QString& c) {
    caption_ = c;
    update();
}

QColor TPanel::Color() const { return color_.isValid() ? color_ : palette().color(QPalette::Button); }

// Draws one-pixel rings inwards and stops early when the rectangle is used up. The bottom and
// right lines come last and so own the bottom-left and top-right corners. A 10 by 10 rectangle
// with width 2 leaves 6 by 6.
void TPanel::Frame3D(QPainter& p, QRect& r, const QColor& topLeft, const QColor& bottomRight, int width) {
    for (int i = 0; i < width && r.width() > 0 && r.height() > 0; ++i) {
        p.fillRect(r.left(), r.top(), r.width(), 1, topLeft);
        p.fillRect(r.left(), r.top(), 1, r.height(), topLeft);
        p.fillRect(r.left(), r.bottom(), r.width(), 1, bottomRight);
        p.fillRect(r.right(), r.top(), 1, r.height(), bottomRight);
        r.adjust(1, 1, -1, -1);
    }
}

void TPanel::PaintPanel(QPainter& p) {
    QRect r = rect();
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    if (borderStyle_ == bsSingle)
        Frame3D(p, r, palette().color(QPalette::WindowText), palette().color(QPalette::WindowText), 1);
    if (bevelOuter_ != bvNone)
        Frame3D(p, r, bevelOuter_ == bvRaised ? light : dark, bevelOuter_ == bvRaised ? dark : light, bevelWidth_);
    // The band between the bevels is a frame with the same colour on all sides.
    Frame3D(p, r, Color(), Color(), borderWidth_);
    if (bevelInner_ != bvNone)
        Frame3D(p, r, bevelInner_ == bvRaised ? light : dark, bevelInner_ == bvRaised ? dark : light, bevelWidth_);
    if (r.width() > 0 && r.height() > 0) p.fillRect(r, Color());
    if (!caption_.isEmpty()) {
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(r, Qt::AlignCenter | Qt::TextShowMnemonic, caption_);  // "&U" underlines U
    }
}

void TPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintPanel(p);
}
