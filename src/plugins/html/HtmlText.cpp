/*
 * Turns CP932 declarations and comments into UTF-8 HTML fragments, and UTF-8 text into escaped
 * HTML or JSON string literals. CP932 input is decoded first, then scanned, and its text goes into
 * the markup through AppendEscaped. A comment takes one of two paths: RTF is read into paragraphs
 * and runs that become styled paragraphs and lists, other text becomes a single paragraph with
 * line breaks. A declaration is split into tokens so that keywords, comments, strings and links
 * each get their own markup. No function keeps changing state between calls, so they can be called
 * in any order.
 */
#include "plugins/html/HtmlText.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "toolkit/rtf/RtfPlain.h"
#include "toolkit/rtf/RtfReader.h"
#include "toolkit/text/Cp932.h"

namespace htmlsite {

namespace {

// Matches ASCII only. The bytes of a multi-byte UTF-8 character never match, so DeclarationHtml
// copies them through as ordinary characters.
bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

// Reserved words and the directives that read as keywords in a declaration.
bool IsKeyword(const std::string& lower) {
    // The lookup is exact, so the word must arrive in lower case: "begin" is found, "Begin" is
    // not. DeclarationHtml lowers it first.
    static const std::set<std::string> words = {
        "absolute",
        "abstract",
        "and",
        "array",
        "as",
        "asm",
        "automated",
        "begin",
        "case",
        "cdecl",
        "class",
        "const",
        "constructor",
        "default",
        "deprecated",
        "destructor",
        "dispid",
        "dispinterface",
        "div",
        "do",
        "downto",
        "dynamic",
        "else",
        "end",
        "except",
        "experimental",
        "export",
        "exports",
        "external",
        "file",
        "final",
        "finalization",
        "finally",
        "for",
        "forward",
        "function",
        "generic",
        "goto",
        "helper",
        "if",
        "implementation",
        "implements",
        "in",
        "inherited",
        "initialization",
        "inline",
        "interface",
        "is",
        "label",
        "library",
        "message",
        "mod",
        "nil",
        "nodefault",
        "not",
        "object",
        "of",
        "on",
        "operator",
        "or",
        "out",
        "overload",
        "override",
        "packed",
        "pascal",
        "platform",
        "private",
        "procedure",
        "program",
        "property",
        "protected",
        "public",
        "published",
        "raise",
        "read",
        "record",
        "reference",
        "register",
        "reintroduce",
        "repeat",
        "resourcestring",
        "safecall",
        "sealed",
        "set",
        "shl",
        "shr",
        "static",
        "stdcall",
        "stored",
        "strict",
        "string",
        "then",
        "threadvar",
        "to",
        "try",
        "type",
        "unit",
        "until",
        "uses",
        "var",
        "varargs",
        "virtual",
        "while",
        "with",
        "write",
        "xor",
    };
    return words.count(lower) != 0;
}

// Works byte by byte, which suits UTF-8 because the characters replaced here are ASCII and never
// occur inside a multi-byte sequence. The double quote is escaped too, so the result also fits an
// attribute value in double quotes; an apostrophe is not, so single-quoted attributes must not be
// used.
void AppendEscaped(std::string& out, std::string_view utf8) {
    for (char c : utf8) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would compare as
        // negative, fall below 0x20 and be dropped.
        default:
            // Control characters other than TAB, LF and CR are not allowed in XML.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
            out += c;
        }
    }
}

// The class name goes in unescaped and must be a plain literal; only the text is escaped.
void Span(std::string& out, const char* cls, std::string_view text) {
    out += "<span class=\"";
    out += cls;
    out += "\">";
    AppendEscaped(out, text);
    out += "</span>";
}

// Lines of plain UTF-8 text (CR LF, CR or LF), trailing empty lines dropped.
std::vector<std::string> Lines(std::string_view text) {
    // "a\r\n\r\nb\n" gives "a", "" and "b": blank lines in the middle stay, those at the end go.
    // Blank text gives an empty vector, so callers must not assume a first line.
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(line));
            // A moved-from string has no specified content, so it is cleared before the next line
            // is collected.
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    lines.push_back(std::move(line));
    while (!lines.empty() && lines.back().find_first_not_of(" \t") == std::string::npos) lines.pop_back();
    return lines;
}

std::string PlainOf(std::string_view cp932) {
    try {
        return Utf8(tk::CommentToPlain(cp932));
    } catch (const tk::Exception&) {
        return Utf8(cp932);  // bytes that are not text: shown as well as they decode
    }
}

std::string Points(int pt) { return std::to_string(pt) + "pt"; }

// The mask keeps the number to six digits, so with "#" and the terminator it exactly fills the
// buffer. 0xFF gives "#0000ff".
std::string ColorText(std::uint32_t rgb) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06x", static_cast<unsigned>(rgb & 0xFFFFFF));
    return buf;
}

// Returns an empty string for a run without special formatting, which lets ParagraphContent leave
// out the span. The base size is a divisor and must not be zero; BaseHalfPoints sees to that.
std::string RunStyle(const tk::RtfCharFormat& f, int baseHalfPoints) {
    std::string s;
    if (f.bold) s += "font-weight:bold;";
    if (f.italic) s += "font-style:italic;";
    // Both decorations must share one property, since a second text-decoration would replace the
    // first.
    if (f.underline || f.strikeOut)
        s += std::string("text-decoration:") + (f.underline ? "underline" : "") +
             (f.underline && f.strikeOut ? " " : "") + (f.strikeOut ? "line-through" : "") + ";";
    if (f.color) s += "color:" + ColorText(*f.color) + ";";
    if (f.halfPoints != baseHalfPoints && f.halfPoints > 0) {
        // Sizes relative to the comment's main size, so the comment follows the page's font.
        char buf[32];
        // A run of 36 half points against a base of 24 gives "font-size:1.5em;".
        std::snprintf(buf, sizeof buf, "font-size:%.3gem;", static_cast<double>(f.halfPoints) / baseHalfPoints);
        s += buf;
    }
    return s;
}

// The size most of the comment's text is written in.
int BaseHalfPoints(const tk::RtfDocument& doc) {
    // Each size is weighed by the length of the text set in it. The map runs from small to large
    // and only a greater weight replaces the best, so on a tie the smaller size wins.
    std::map<int, long> weight;
    for (const tk::RtfParagraph& p : doc.paragraphs)
        for (const tk::RtfRun& r : p.runs) weight[r.format.halfPoints] += r.text.size();
    int best = 24;
    // Starting below zero lets a size win even when its runs hold no text. Without any runs the
    // default of 24 stays.
    long bestWeight = -1;
    for (const auto& [size, w] : weight)
        if (w > bestWeight) {
            best = size;
            bestWeight = w;
        }
    return best > 0 ? best : 24;
}

// The paragraph's lines as HTML; text after a TAB starts at the next tab stop (the paragraph's
// own stops, then every 36 points), each piece before a TAB being an inline block as wide as
// the distance to its stop.
std::string ParagraphContent(const tk::RtfParagraph& p, int base) {
    // The outer vector holds lines, the inner one the pieces between TABs. Each line starts with
    // one empty piece, so lines.back().back() is valid throughout.
    std::vector<std::vector<std::string>> lines(1, std::vector<std::string>(1));
    for (const tk::RtfRun& run : p.runs) {
        const std::string style = RunStyle(run.format, base);
        // Every chunk gets a complete span of its own. A run that crosses a TAB or a line break is
        // closed and reopened, so its span never overlaps the tab span or the break added below.
        auto add = [&](const QString& text) {
            if (text.isEmpty()) return;
            std::string& piece = lines.back().back();
            if (!style.empty()) piece += "<span style=\"" + style + "\">";
            AppendEscaped(piece, text.toUtf8().toStdString());
            if (!style.empty()) piece += "</span>";
        };
        QString chunk;
        for (QChar ch : run.text) {
            if (ch == QChar('\t')) {
                add(chunk);
                chunk.clear();
                lines.back().emplace_back();
            } else if (ch == QChar(0x2028)) {
                add(chunk);
                chunk.clear();
                lines.emplace_back(1);
            } else {
                chunk += ch;
            }
        }
        add(chunk);
    }
    std::string out;
    for (size_t l = 0; l < lines.size(); ++l) {
        if (l) out += "<br/>";
        // Position in points from the paragraph's margin edge. Only the first line adds the first
        // indent, which may be negative for a hanging indent.
        int pos = l == 0 ? p.leftIndent + p.firstIndent : p.leftIndent;
        const std::vector<std::string>& pieces = lines[l];
        for (size_t i = 0; i < pieces.size(); ++i) {
            if (i + 1 == pieces.size()) {
                out += pieces[i];
                break;
            }
            int stop = 0;
            // upper_bound finds the first stop strictly beyond pos, so the width is positive; it
            // needs the stops in ascending order. With left indent 36, first indent -18 and no
            // stops of its own, the first line starts at 18: 18 / 36 + 1 = 1, so the stop is 36
            // and the piece 18pt wide. The next piece starts at 36 and runs to 72.
            auto it = std::upper_bound(p.tabs.begin(), p.tabs.end(), pos);
            stop = it != p.tabs.end() ? *it : (pos / 36 + 1) * 36;
            out += "<span class=\"tab\" style=\"min-width:" + Points(stop - pos) + "\">" + pieces[i] + "</span>";
            pos = stop;
        }
    }
    return out;
}

std::string ParagraphStyle(const tk::RtfParagraph& p, bool bullet) {
    std::string s;
    switch (p.align) {
    case tk::RtfAlign::Center: s += "text-align:center;"; break;
    case tk::RtfAlign::Right: s += "text-align:right;"; break;
    case tk::RtfAlign::Justify: s += "text-align:justify;"; break;
    case tk::RtfAlign::Left: break;
    }
    // A bulleted paragraph's hanging indent is where its bullet stands; the list draws it.
    if (p.leftIndent) s += "margin-left:" + Points(p.leftIndent) + ";";
    if (p.firstIndent && !bullet) s += "text-indent:" + Points(p.firstIndent) + ";";
    if (p.rightIndent) s += "margin-right:" + Points(p.rightIndent) + ";";
    return s;
}

std::string RichHtml(const tk::RtfDocument& doc) {
    const int base = BaseHalfPoints(doc);
    std::string out = "<div class=\"rich\">";
    // The list opens and closes where the bullet flag changes, so neighbouring bulleted paragraphs
    // share one list. Flags no, yes, yes, no give a paragraph, a list of two items and a
    // paragraph.
    bool inList = false;
    for (const tk::RtfParagraph& p : doc.paragraphs) {
        if (p.bullet != inList) {
            out += p.bullet ? "<ul class=\"bullets\">" : "</ul>";
            inList = p.bullet;
        }
        const char* tag = p.bullet ? "li" : "p";
        const std::string style = ParagraphStyle(p, p.bullet);
        std::string content = ParagraphContent(p, base);
        // An empty paragraph would collapse to no height; a no-break space keeps its line. The
        // numeric form is used because XML does not predefine the nbsp entity.
        if (content.empty()) content = "&#160;";
        out += std::string("<") + tag + (style.empty() ? "" : " style=\"" + style + "\"") + ">" + content + "</" + tag +
               ">";
    }
    if (inList) out += "</ul>";
    out += "</div>";
    return out;
}

}  // namespace

std::string Utf8(std::string_view cp932) { return tk::Cp932ToUtf8(cp932); }

std::string Escape(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 8);
    AppendEscaped(out, utf8);
    return out;
}

// The result includes its surrounding quotes. Apostrophes pass unchanged and the backslashes
// belong to JSON, so a caller that puts the result into a JavaScript string literal has to escape
// it once more.
std::string JsonString(std::string_view utf8) {
    std::string out = "\"";
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '<') {
            out += "\\u003c";  // never "</script>" inside a script
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else if (c == 0xE2 && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(utf8[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(utf8[i + 2]) == 0xA9)) {
            // These two separators are three bytes each in UTF-8 (E2 80 A8 and E2 80 A9). JSON
            // allows them raw, but older JavaScript treats them as line ends inside a string
            // literal.
            out += static_cast<unsigned char>(utf8[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

// One pass from left to right: each branch takes a whole token and moves i past it, so the inside
// of a comment, string or number is never looked up as an identifier. linkOf may be null; it
// receives the word in lower case and answers an unescaped href, or empty for no link. Keywords
// are tested first and never reach it.
std::string DeclarationHtml(std::string_view cp932, const std::function<std::string(const std::string&)>& linkOf) {
    std::string text = Utf8(cp932);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    std::string out;
    out.reserve(text.size() * 2);
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (IsIdentStart(c)) {
            size_t j = i;
            while (j < n && IsIdentChar(text[j])) ++j;
            const std::string word = text.substr(i, j - i);
            const std::string lower = tk::LowerAscii(word);
            if (IsKeyword(lower)) {
                Span(out, "kw", word);
            } else if (std::string href = linkOf ? linkOf(lower) : std::string(); !href.empty()) {
                out += "<a class=\"id\" href=\"" + Escape(href) + "\">";
                AppendEscaped(out, word);
                out += "</a>";
            } else {
                AppendEscaped(out, word);
            }
            i = j;
        } else if (c == '{' || (c == '(' && i + 1 < n && text[i + 1] == '*') ||
                   (c == '/' && i + 1 < n && text[i + 1] == '/')) {
            // An unclosed comment runs to the end of the text. The search for "*)" starts after
            // the opening pair, so "(*)" does not close itself. A "//" comment stops before the
            // line break, which the main loop then writes.
            size_t end;
            if (c == '{') {
                end = text.find('}', i);
                end = end == std::string::npos ? n : end + 1;
            } else if (c == '(') {
                end = text.find("*)", i + 2);
                end = end == std::string::npos ? n : end + 2;
            } else {
                end = text.find_first_of("\r\n", i);
                if (end == std::string::npos) end = n;
            }
            Span(out, "cm", std::string_view(text).substr(i, end - i));
            i = end;
        } else if (c == '\'') {
            // A doubled quote stands for one quote inside the literal, so 'it''s' is a single
            // token of seven characters. An unclosed literal ends at the line break, and the
            // following lines are still split into tokens.
            size_t j = i + 1;
            while (j < n) {
                if (text[j] == '\'') {
                    if (j + 1 < n && text[j + 1] == '\'') {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                if (text[j] == '\r' || text[j] == '\n') break;
                ++j;
            }
            Span(out, "st", std::string_view(text).substr(i, j - i));
            i = j;
        } else if (c >= '0' && c <= '9') {
            // In 1E5 all three characters are taken at once; otherwise E5 would be looked up as an
            // identifier.
            size_t j = i;
            while (j < n && IsIdentChar(text[j])) ++j;  // digits, hexadecimal letters, exponent
            AppendEscaped(out, std::string_view(text).substr(i, j - i));
            i = j;
        } else if (c == '$' && i + 1 < n && IsIdentChar(text[i + 1])) {
            size_t j = i + 1;
            while (j < n && IsIdentChar(text[j])) ++j;  // a hexadecimal number is no identifier
            AppendEscaped(out, std::string_view(text).substr(i, j - i));
            i = j;
        } else if (c == '&' && i + 1 < n && IsIdentStart(text[i + 1])) {
            size_t j = i + 1;
            while (j < n && IsIdentChar(text[j])) ++j;  // &name: a keyword used as a name
            AppendEscaped(out, std::string_view(text).substr(i, j - i));
            i = j;
        } else if (c == '\r') {
            out += '\n';
            i += i + 1 < n && text[i + 1] == '\n' ? 2 : 1;
        } else {
            AppendEscaped(out, std::string_view(&text[i], 1));
            ++i;
        }
    }
    return out;
}

// Tests the plain text rather than the raw bytes, so a comment that comes out as nothing but white
// space counts as none.
bool HasComment(std::string_view cp932) {
    if (cp932.empty()) return false;
    const std::string plain = PlainOf(cp932);
    return plain.find_first_not_of(" \t\r\n") != std::string::npos;
}

std::string CommentHtml(std::string_view cp932) {
    if (tk::LooksLikeRtf(cp932)) return RichHtml(tk::ReadRtf(cp932));
    std::string out = "<p class=\"plain\">";
    const std::vector<std::string> lines = Lines(Utf8(cp932));
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += "<br/>";
        AppendEscaped(out, lines[i]);
    }
    out += "</p>";
    return out;
}

std::string FirstSentence(std::string_view cp932) {
    // Only the first line that is not blank is used, so a sentence that continues on the next line
    // ends at the line break.
    for (const std::string& line : Lines(PlainOf(cp932))) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        std::string s = line.substr(start);
        size_t cut = std::string::npos;
        // Both full stops take three bytes in UTF-8, so at + 3 cuts just behind the mark. The
        // earliest end found wins.
        for (const char* end : {"\xE3\x80\x82", "\xEF\xBC\x8E"}) {  // 。 and ．
            const size_t at = s.find(end);
            if (at != std::string::npos && (cut == std::string::npos || at + 3 < cut)) cut = at + 3;
        }
        // The space is required so that a dot inside a number or name does not end the sentence:
        // "Opens 1.5 files. Then closes." gives "Opens 1.5 files." A dot at the very end of the
        // line needs no cut.
        const size_t dot = s.find(". ");
        if (dot != std::string::npos && (cut == std::string::npos || dot + 1 < cut)) cut = dot + 1;
        if (cut != std::string::npos) s.resize(cut);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
        return s;
    }
    return {};
}

}  // namespace htmlsite
