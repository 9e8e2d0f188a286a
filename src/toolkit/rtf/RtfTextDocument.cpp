/*
 * Converts between the RTF paragraph model and a QTextDocument, in both directions. Going in, one
 * cursor walks the paragraphs and turns each into a block with its margins, tab stops, list
 * membership and formatted runs; coming out, blocks and their fragments are walked in order and
 * rebuilt as paragraphs and runs. Lengths change between points and pixels at this border. The RTF
 * character set travels as a user property on the character format, so it survives a stay in the
 * document.
 */
#include "toolkit/rtf/RtfTextDocument.h"

#include <cmath>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>

namespace tk {

// Rounding undoes PointsToPixels for whole points: 10 pt is stored as 13.33 px and comes back as
// 10. Halves round away from zero, so negative indents mirror positive ones.
int PixelsToPoints(qreal pixels) { return static_cast<int>(std::lround(pixels * 3.0 / 4.0)); }

// An empty font name or an absent colour is left unset rather than filled in, so the document's
// own defaults apply to it.
QTextCharFormat ToCharFormat(const RtfCharFormat& f) {
    QTextCharFormat c;
    if (!f.fontName.isEmpty()) c.setFontFamilies({f.fontName});
    c.setProperty(kRtfCharsetProperty, f.charset);
    c.setFontPointSize(f.halfPoints / 2.0);
    c.setFontWeight(f.bold ? QFont::Bold : QFont::Normal);
    c.setFontItalic(f.italic);
    c.setFontUnderline(f.underline);
    c.setFontStrikeOut(f.strikeOut);
    if (f.color) c.setForeground(QColor(QRgb(0xFF000000u | *f.color)));
    return c;
}

// Family and size fall back to the default font. Size is doubled into half-points, so 10.5 pt
// gives 21.
RtfCharFormat FromCharFormat(const QTextCharFormat& c, const QFont& defaultFont) {
    RtfCharFormat f;
    QStringList families = c.fontFamilies().toStringList();
    f.fontName = families.isEmpty() ? defaultFont.family() : families.front();
    f.charset = c.hasProperty(kRtfCharsetProperty) ? c.intProperty(kRtfCharsetProperty) : kCharsetShiftJis;
    qreal points = c.hasProperty(QTextFormat::FontPointSize) ? c.fontPointSize() : defaultFont.pointSizeF();
    // A default font sized in pixels reports -1 points; the model's own default size then stays.
    // The lower bound of 1 keeps a tiny size from rounding to zero.
    if (points > 0) f.halfPoints = std::max(1, static_cast<int>(std::lround(points * 2.0)));
    f.bold = c.fontWeight() >= QFont::DemiBold;
    f.italic = c.fontItalic();
    f.underline = c.fontUnderline();
    f.strikeOut = c.fontStrikeOut();
    if (c.hasProperty(QTextFormat::ForegroundBrush) && c.foreground().style() != Qt::NoBrush)
        f.color = c.foreground().color().rgb() & 0xFFFFFFu;
    return f;
}

// Qt measures the first line from the left margin, while here the later lines are measured from
// the first. A margin of 48 px with a text indent of -24 px is 36 and -18 points, giving first 18
// and left 18.
RichEditIndents BlockIndents(const QTextBlockFormat& f) {
    int left = PixelsToPoints(f.leftMargin());
    int first = PixelsToPoints(f.textIndent());
    return {left + first, -first, PixelsToPoints(f.rightMargin())};
}

// The inverse of BlockIndents: first 18 and left 18 give a 36 pt margin and a -18 pt text indent.
// Change both together.
void SetBlockIndents(QTextBlockFormat& f, const RichEditIndents& r) {
    f.setLeftMargin(PointsToPixels(r.first + r.left));
    f.setTextIndent(PointsToPixels(-r.left));
    f.setRightMargin(PointsToPixels(r.right));
}

namespace {

QTextBlockFormat toBlockFormat(const RtfParagraph& p) {
    QTextBlockFormat b;
    switch (p.align) {
    case RtfAlign::Left: b.setAlignment(Qt::AlignLeft); break;
    case RtfAlign::Center: b.setAlignment(Qt::AlignHCenter); break;
    case RtfAlign::Right: b.setAlignment(Qt::AlignRight); break;
    case RtfAlign::Justify: b.setAlignment(Qt::AlignJustify); break;
    }
    b.setLeftMargin(PointsToPixels(p.leftIndent));
    b.setTextIndent(PointsToPixels(p.firstIndent));
    b.setRightMargin(PointsToPixels(p.rightIndent));
    QList<QTextOption::Tab> tabs;
    for (int t : p.tabs) tabs.append(QTextOption::Tab(PointsToPixels(t), QTextOption::LeftTab));
    b.setTabPositions(tabs);
    return b;
}

bool isBulletStyle(QTextListFormat::Style s) {
    return s == QTextListFormat::ListDisc || s == QTextListFormat::ListCircle || s == QTextListFormat::ListSquare;
}

}  // namespace

void ToTextDocument(const RtfDocument& model, QTextDocument* doc) {
    doc->clear();
    QTextCursor cursor(doc);
    QTextList* list = nullptr;
    bool firstBlock = true;
    for (const RtfParagraph& p : model.paragraphs) {
        QTextBlockFormat bf = toBlockFormat(p);
        QTextCharFormat blockChars = p.runs.empty() ? QTextCharFormat() : ToCharFormat(p.runs.front().format);
        // A cleared document still holds one empty block. The first paragraph takes it over;
        // inserting there as well would leave a blank line on top.
        if (firstBlock) {
            cursor.setBlockFormat(bf);
            cursor.setBlockCharFormat(blockChars);
            firstBlock = false;
        } else {
            cursor.insertBlock(bf, blockChars);
        }
        // Neighbouring bulleted paragraphs share one QTextList; a paragraph without a bullet ends
        // it, and the next bullet starts a new list.
        if (p.bullet) {
            if (list) {
                list->add(cursor.block());
            } else {
                QTextListFormat lf;
                lf.setStyle(QTextListFormat::ListDisc);
                lf.setIndent(1);
                list = cursor.createList(lf);
                // Keep our margins; a merge keeps the block in the list.
                cursor.mergeBlockFormat(bf);
            }
        } else {
            list = nullptr;
        }
        // insertText starts a new block at a line feed or U+2029, so a break inside a paragraph
        // has to arrive as U+2028 to keep one block per paragraph.
        for (const RtfRun& r : p.runs) cursor.insertText(r.text, ToCharFormat(r.format));
    }
}

RtfDocument FromTextDocument(const QTextDocument& doc) {
    RtfDocument model;
    const QFont defaultFont = doc.defaultFont();
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        RtfParagraph p;
        QTextBlockFormat bf = block.blockFormat();
        Qt::Alignment a = bf.alignment() & Qt::AlignHorizontal_Mask;
        if (a & Qt::AlignHCenter)
            p.align = RtfAlign::Center;
        else if (a & (Qt::AlignRight))
            p.align = RtfAlign::Right;
        else if (a & Qt::AlignJustify)
            p.align = RtfAlign::Justify;
        p.leftIndent = PixelsToPoints(bf.leftMargin());
        p.firstIndent = PixelsToPoints(bf.textIndent());
        p.rightIndent = PixelsToPoints(bf.rightMargin());
        for (const QTextOption::Tab& t : bf.tabPositions()) p.tabs.push_back(PixelsToPoints(t.position));
        // Rounding can bring two stops together (13 px and 13.5 px both give 10 pt). unique drops
        // only adjacent equals, hence the sort first.
        std::sort(p.tabs.begin(), p.tabs.end());
        p.tabs.erase(std::unique(p.tabs.begin(), p.tabs.end()), p.tabs.end());
        // Numbered list styles do not count as bullets: such a block becomes a plain paragraph
        // that keeps its indents.
        if (QTextList* l = block.textList()) p.bullet = isBulletStyle(l->format().style());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            QTextFragment frag = it.fragment();
            if (!frag.isValid()) continue;
            QString text = frag.text();
            // Qt puts U+FFFC in the text where an inline object such as an image stands.
            text.remove(QChar::ObjectReplacementCharacter);
            AppendRun(p, text, FromCharFormat(frag.charFormat(), defaultFont));
        }
        model.paragraphs.push_back(std::move(p));
    }
    return model;
}

}  // namespace tk
