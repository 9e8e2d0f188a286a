/*
 * Serialises the paragraph model to RTF in two passes. The first collects fonts and colours,
 * because the header that lists them comes before the text that refers to them by index. The
 * second writes the paragraphs, emitting a character control word only where a run differs from
 * the state left by the text before it. Text goes through one escaping routine, which picks plain
 * ASCII, code-page bytes or Unicode escapes for each character.
 */
#include "toolkit/rtf/RtfWriter.h"

#include <cstdio>
#include <vector>

#include "toolkit/text/Cp932.h"

namespace tk {

QString DefaultRtfFontName() { return QString::fromUtf8("ＭＳ Ｐゴシック"); }

namespace {

// Name and character set together identify a font table entry, since \fcharset belongs to the
// entry: one face used with two character sets takes two indices.
struct FontKey {
    QString name;
    int charset;
    bool operator==(const FontKey&) const = default;
};

// Bytes of CP932 text go out as \'hh under these character sets (the header names
// code page 932, which a default character set also means).
bool writesCp932(int charset) { return charset == kCharsetShiftJis || charset == kCharsetDefault; }

// Five chars hold the backslash, the quote, two hex digits and the terminator.
void appendHex(std::string& out, unsigned char b) {
    char buf[5];
    std::snprintf(buf, sizeof buf, "\\'%02x", b);
    out += buf;
}

void appendUnicodeEscape(std::string& out, char16_t unit) {
    int n = unit > 0x7FFF ? static_cast<int>(unit) - 0x10000 : static_cast<int>(unit);
    out += "\\u" + std::to_string(n) + "?";
}

// Text of one run; `cp932` tells whether double-byte CP932 bytes may be written.
void appendText(std::string& out, const QString& text, bool cp932) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text.at(i).unicode();
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\t') {
            // The trailing space ends the control word and is swallowed by the reader. Without it,
            // a following "le" would turn \tab into \table.
            out += "\\tab ";
        } else if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c == '\n' || c == '\r') {
            out += "\\line ";
        } else if (c == 0x00A0) {
            out += "\\~";
        } else if (c < 0x20) {
            // other control characters are not text
        } else if (c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            qsizetype len =
                (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
            QString one = text.mid(i, len);
            bool lossless = false;
            std::string bytes = cp932 ? FromQString(one, &lossless) : std::string();
            // A character that CP932 folds onto ASCII (U+00A5 onto a backslash) goes out as \u.
            if (cp932 && lossless && !bytes.empty() && static_cast<unsigned char>(bytes[0]) >= 0x80) {
                for (unsigned char b : bytes) appendHex(out, b);
            } else {
                for (QChar u : one) appendUnicodeEscape(out, u.unicode());
            }
            i += len - 1;
        }
    }
}

// Good for one document and one Run: the tables and character state build up in the members, and
// Run moves the output away. The document is held by reference and must outlive the writer.
class Writer {
public:
    explicit Writer(const RtfDocument& doc) : doc_(doc) {}

    std::string Run() {
        // Has to come before the header. A font or colour first met while writing the body would
        // get an index that the tables already written do not contain.
        collectTables();
        out_ = "{\\rtf1\\ansi\\ansicpg932\\deff0\\deflang1041{\\fonttbl";
        for (size_t i = 0; i < fonts_.size(); ++i) {
            out_ += "{\\f" + std::to_string(i) + "\\fnil\\fcharset" + std::to_string(fonts_[i].charset) + " ";
            QString name = fonts_[i].name;
            // A semicolon ends a font table entry, so one inside the name would cut it short.
            name.remove(u';');
            appendText(out_, name, writesCp932(fonts_[i].charset));
            out_ += ";}";
        }
        // The lone semicolon is entry 0, the automatic colour. Real colours therefore start at 1,
        // as colorIndex counts them.
        out_ += "}\r\n{\\colortbl ;";
        for (std::uint32_t c : colors_)
            out_ += "\\red" + std::to_string((c >> 16) & 0xFF) + "\\green" + std::to_string((c >> 8) & 0xFF) +
                    "\\blue" + std::to_string(c & 0xFF) + ";";
        out_ += "}\r\n\\viewkind4\\uc1";
        for (const RtfParagraph& p : doc_.paragraphs) paragraph(p);
        out_ += "}\r\n";
        return std::move(out_);
    }

private:
    // A run without a font name also gives up its own character set, so that the default font
    // always appears with the Shift-JIS one.
    FontKey keyOf(const RtfCharFormat& f) const {
        if (f.fontName.isEmpty()) return {DefaultRtfFontName(), kCharsetShiftJis};
        return {f.fontName, f.charset};
    }

    // Returns the existing index or appends the font. Entries are never moved or removed, so an
    // index stays valid once handed out.
    int fontIndex(const FontKey& k) {
        for (size_t i = 0; i < fonts_.size(); ++i)
            if (fonts_[i] == k) return static_cast<int>(i);
        fonts_.push_back(k);
        return static_cast<int>(fonts_.size() - 1);
    }

    int colorIndex(const std::optional<std::uint32_t>& c) {
        if (!c) return 0;
        for (size_t i = 0; i < colors_.size(); ++i)
            if (colors_[i] == (*c & 0xFFFFFF)) return static_cast<int>(i + 1);
        colors_.push_back(*c & 0xFFFFFF);
        return static_cast<int>(colors_.size());
    }

    void collectTables() {
        // Font 0 is the document default: the first run's font, or the default font.
        FontKey first{DefaultRtfFontName(), kCharsetShiftJis};
        for (const RtfParagraph& p : doc_.paragraphs)
            if (!p.runs.empty()) {
                first = keyOf(p.runs.front().format);
                break;
            }
        // Called for its side effect: registering this font before the others gives it index 0,
        // which \deff0 names.
        fontIndex(first);
        bool bullets = false;
        for (const RtfParagraph& p : doc_.paragraphs) {
            bullets = bullets || p.bullet;
            for (const RtfRun& r : p.runs) {
                fontIndex(keyOf(r.format));
                colorIndex(r.format.color);
            }
        }
        // Registered after the runs' fonts so that it cannot take index 0. If a run already uses
        // the same font and character set, that entry is shared.
        if (bullets) symbolFont_ = fontIndex({QStringLiteral("Symbol"), kCharsetSymbol});
    }

    void word(const char* w, long value) { out_ += std::string("\\") + w + std::to_string(value); }

    // \pard resets paragraph properties but not character ones, so indents, tabs and alignment are
    // written afresh here while the character state carries over from the previous paragraph.
    void paragraph(const RtfParagraph& p) {
        out_ += "\\pard";
        // The delimiter is written only after a control word, where the reader swallows it; a
        // space anywhere else would show up as text.
        bool pending = true;  // a control word was written last and needs its delimiter
        if (p.bullet) {
            std::string f = std::to_string(symbolFont_);
            out_ += "{\\pntext\\f" + f + "\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf" + f + "\\pnindent0{\\pntxtb\\'b7}}";
            // The bullet groups end in a closing brace, which needs no delimiter. Their font
            // change also ends with the group, so font_ stays right.
            pending = false;
        }
        // RTF indents and tab stops are in twentieths of a point: -18 pt is written as \fi-360.
        // Zero is left out because \pard has just set it.
        if (p.firstIndent) word("fi", p.firstIndent * 20L), pending = true;
        if (p.leftIndent) word("li", p.leftIndent * 20L), pending = true;
        if (p.rightIndent) word("ri", p.rightIndent * 20L), pending = true;
        for (int t : p.tabs) word("tx", t * 20L), pending = true;
        switch (p.align) {
        case RtfAlign::Center: out_ += "\\qc", pending = true; break;
        case RtfAlign::Right: out_ += "\\qr", pending = true; break;
        case RtfAlign::Justify: out_ += "\\qj", pending = true; break;
        case RtfAlign::Left: break;
        }
        for (const RtfRun& r : p.runs) {
            const RtfCharFormat& f = r.format;
            FontKey key = keyOf(f);
            int fi = fontIndex(key);
            if (fi != font_) word("f", fi), font_ = fi, pending = true;
            // size_ starts at 24 half-points, the RTF default, so a document opening in 12 pt
            // writes no \fs until the size changes.
            if (f.halfPoints != size_) word("fs", f.halfPoints), size_ = f.halfPoints, pending = true;
            if (f.bold != bold_) out_ += f.bold ? "\\b" : "\\b0", bold_ = f.bold, pending = true;
            if (f.italic != italic_) out_ += f.italic ? "\\i" : "\\i0", italic_ = f.italic, pending = true;
            if (f.underline != underline_)
                out_ += f.underline ? "\\ul" : "\\ulnone", underline_ = f.underline, pending = true;
            if (f.strikeOut != strike_)
                out_ += f.strikeOut ? "\\strike" : "\\strike0", strike_ = f.strikeOut, pending = true;
            int ci = colorIndex(f.color);
            if (ci != color_) word("cf", ci), color_ = ci, pending = true;
            if (pending) out_ += ' ';
            pending = false;
            appendText(out_, r.text, writesCp932(key.charset));
        }
        // Readers ignore raw line breaks in RTF, so this one only splits the output into lines;
        // \par is what ends the paragraph.
        out_ += "\\par\r\n";
    }

    const RtfDocument& doc_;
    std::string out_;
    std::vector<FontKey> fonts_;
    std::vector<std::uint32_t> colors_;
    int symbolFont_ = 0;
    // The character state the reader is in: the defaults after the header.
    int font_ = 0, size_ = 24, color_ = 0;
    bool bold_ = false, italic_ = false, underline_ = false, strike_ = false;
};

}  // namespace

std::string WriteRtf(const RtfDocument& doc) { return Writer(doc).Run(); }

}  // namespace tk
