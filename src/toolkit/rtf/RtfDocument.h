#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

#include "toolkit/Export.h"

// The document model of our RTF codec: paragraphs of character runs, as the comment
// editor keeps rich text. Text is Unicode (QString); CP932 appears only at the edges
// (RTF bytes in and out, plain text for reports).
//
// Units: lengths (indents, tab stops) are whole points; RTF keeps twips (points x 20),
// QTextDocument keeps 96-dpi pixels (points x 4 / 3). Font sizes are half-points, as RTF
// keeps them (\fs24 = 12 pt).
namespace tk {

// RTF \fcharset values that matter to us.
constexpr int kCharsetAnsi = 0;
constexpr int kCharsetDefault = 1;
constexpr int kCharsetSymbol = 2;
constexpr int kCharsetShiftJis = 128;

struct RtfCharFormat {
    QString fontName;                // face name; empty: the document's default font
    int charset = kCharsetShiftJis;  // \fcharset of the font
    int halfPoints = 24;             // \fs: size in half-points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::optional<std::uint32_t> color;  // 0xRRGGBB; none: the automatic (window text) colour

    bool operator==(const RtfCharFormat&) const = default;
};

// One stretch of text in one format. Text holds TAB for a tab and U+2028 (line separator)
// for a line break inside the paragraph; never CR or LF.
struct RtfRun {
    QString text;
    RtfCharFormat format;

    bool operator==(const RtfRun&) const = default;
};

enum class RtfAlign { Left, Center, Right, Justify };

// Indents are kept as RTF and QTextBlockFormat keep them: leftIndent applies to every
// line, firstIndent is added to it on the first line (negative for a hanging indent).
// The rich-edit convention (first line from the edge, the other lines relative to the
// first) is available through RichEditIndents below.
struct RtfParagraph {
    std::vector<RtfRun> runs;
    RtfAlign align = RtfAlign::Left;
    int leftIndent = 0;     // points (\li)
    int firstIndent = 0;    // points, relative to leftIndent (\fi)
    int rightIndent = 0;    // points (\ri)
    std::vector<int> tabs;  // tab stop positions in points, ascending
    bool bullet = false;    // bulleted paragraph

    QString Text() const;  // the runs' text joined
    bool operator==(const RtfParagraph&) const = default;
};

struct RtfDocument {
    std::vector<RtfParagraph> paragraphs;

    bool operator==(const RtfDocument&) const = default;
};

// Paragraph indents as a rich-edit control's paragraph format holds them: first is the
// first-line indent from the left edge, left the indent of the following lines measured
// from the first-line indent, right from the right edge. All in points.
struct RichEditIndents {
    int first = 0;
    int left = 0;
    int right = 0;

    bool operator==(const RichEditIndents&) const = default;
};

inline RichEditIndents ToRichEditIndents(const RtfParagraph& p) {
    return {p.leftIndent + p.firstIndent, -p.firstIndent, p.rightIndent};
}
inline void SetRichEditIndents(RtfParagraph& p, const RichEditIndents& r) {
    p.leftIndent = r.first + r.left;
    p.firstIndent = -r.left;
    p.rightIndent = r.right;
}

// Appends text in a format to a paragraph, merging with the last run when the format is
// the same. Empty text adds nothing.
TK_EXPORT void AppendRun(RtfParagraph& p, const QString& text, const RtfCharFormat& format);

}  // namespace tk
