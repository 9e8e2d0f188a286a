#pragma once
#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

// A plain panel: a rectangle filled with its colour, framed by an outer and an inner 3-D bevel
// with a band of the panel colour between them, and an optional centred caption. The window
// components (split panel, form panel, the main window's areas) build on it.

enum TPanelBevel { bvNone, bvLowered, bvRaised };
enum TBorderStyle { bsNone, bsSingle };

class TPanel : public QWidget {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent = nullptr);

    TPanelBevel BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TPanelBevel v);
    TPanelBevel BevelInner() const { return bevelInner_; }
    void SetBevelInner(TPanelBevel v);
    int BevelWidth() const { return bevelWidth_; }
    void SetBevelWidth(int v);
    int BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int v);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle v);
    // An invalid colour stands for the button face colour of the palette.
    QColor Color() const;
    void SetColor(const QColor& c);
    QString Caption() const { return caption_; }
    void SetCaption(const QString& c);

    // Draws a 3-D frame `width` pixels wide just inside `r` and shrinks `r` by it.
    static void Frame3D(class QPainter& p, QRect& r, const QColor& topLeft, const QColor& bottomRight, int width);

protected:
    // Called when a framing attribute changes; panels that place children override it.
    virtual void FramingChanged() {}
    void paintEvent(class QPaintEvent*) override;
    // Paints the panel's face (border, bevels, colour, caption) without children.
    void PaintPanel(class QPainter& p);

private:
    TPanelBevel bevelOuter_ = bvRaised;
    TPanelBevel bevelInner_ = bvNone;
    int bevelWidth_ = 1;
    int borderWidth_ = 0;
    TBorderStyle borderStyle_ = bsNone;
    QColor color_;
    QString caption_;
};
