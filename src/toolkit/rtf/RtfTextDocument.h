#pragma once
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextDocument>

#include "toolkit/Export.h"
#include "toolkit/rtf/RtfDocument.h"

// The bridge between the RTF document model and QTextDocument, for the rich-text
// editor. Lengths in a QTextDocument are 96-dpi pixels, which the comment editor's ruler
// also uses: pixels = points x 4 / 3. Font sizes are points there, half-points here.
namespace tk {

// Character property holding the RTF \fcharset of the font (Qt has no such attribute);
// absent means Shift-JIS.
constexpr int kRtfCharsetProperty = QTextFormat::UserProperty + 0x5254;

constexpr qreal PointsToPixels(qreal points) { return points * 4.0 / 3.0; }
TK_EXPORT int PixelsToPoints(qreal pixels);  // rounded to the nearest point

// Replaces the content of `doc` with the model's paragraphs: one block per paragraph,
// bullets as QTextList (ListDisc), tab stops as QTextOption::Tab positions. A model
// without paragraphs gives the empty document.
TK_EXPORT void ToTextDocument(const RtfDocument& model, QTextDocument* doc);

// The model of a document: one paragraph per block (so the empty document gives one
// empty paragraph); images and other objects are dropped.
TK_EXPORT RtfDocument FromTextDocument(const QTextDocument& doc);

// Format conversions used by the two functions above and by the editor.
TK_EXPORT QTextCharFormat ToCharFormat(const RtfCharFormat& f);
// Attributes the format does not set come from the document's default font.
TK_EXPORT RtfCharFormat FromCharFormat(const QTextCharFormat& f, const QFont& defaultFont);

// Indents of a block in the rich-edit convention (points), and setting them.
TK_EXPORT RichEditIndents BlockIndents(const QTextBlockFormat& f);
TK_EXPORT void SetBlockIndents(QTextBlockFormat& f, const RichEditIndents& indents);

}  // namespace tk
