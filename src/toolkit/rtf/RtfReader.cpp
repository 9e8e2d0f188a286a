/*
 * Parses RTF bytes in one forward pass into an RtfDocument. Run sends braces, control words and
 * text bytes to their handlers; braces save and restore the State, whose destination decides what
 * words and text mean there. Text bytes wait in pending_ with the destination, code page and
 * format they were read under, so that multi-byte characters are decoded whole, and flush hands
 * the result to the paragraph, list label or font name. Code that adds text another way, ends a
 * paragraph or stores a font must flush first to keep the order.
 */
#include "toolkit/rtf/RtfReader.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <unordered_map>

#include "toolkit/rtf/CodePage.h"
#include "toolkit/text/Cp932.h"

namespace tk {

// Only the first five bytes are compared, so a leading blank makes the text not RTF; shorter input
// simply compares unequal.
bool LooksLikeRtf(std::string_view bytes) noexcept { return bytes.substr(0, 5) == "{\\rtf"; }

namespace {

// Groups nested deeper than this share the state of the deepest kept level; only
// their count is kept. Real documents stay far below it, and hostile input cannot
// make the state stack grow without bound.
constexpr size_t kMaxKeptDepth = 2000;
// Control words longer than this are not words of the language; they are skipped.
constexpr size_t kMaxWordLength = 32;
// Parameters saturate here instead of overflowing.
constexpr long kMaxParam = 1000000000L;
constexpr qsizetype kMaxFontName = 256;

// Where text goes in the current group. FontTable is the table itself and FontEntry a group inside
// it; ListText gathers the written-out list label, Pn only yields the list kind, and Skip drops
// everything and is inherited by nested groups.
enum class Dest { Body, FontTable, FontEntry, ColorTable, ListText, Pn, Skip };

// How the current paragraph is marked as a list item.
// Override: a list of the list table (\ls), told bullet or number by its label.
enum class ListKind { None, Bullet, Numbered, Override };

// Saved and restored with groups, and kept from one paragraph to the next until \pard resets it.
struct ParaState {
    RtfAlign align = RtfAlign::Left;
    int left = 0, first = 0, right = 0;  // points
    std::vector<int> tabs;
    ListKind list = ListKind::None;
};

// What a brace group saves and restores. Tables, the paragraph being built and the list label live
// in Reader instead, since they outlast the group that fills them.
struct State {
    Dest dest = Dest::Body;
    int font = -1;       // font number; -1: the document default (\deff)
    int colorIndex = 0;  // \cf; 0: automatic
    int uc = 1;          // fallback characters after \u
    RtfCharFormat chr;   // fontName/charset/color are resolved when text is added
    ParaState para;
};

struct Font {
    QString name;
    int charset = kCharsetDefault;
};

enum class Word {
    Unknown,
    Rtf,
    Ansi,
    Mac,
    Pc,
    Pca,
    AnsiCpg,
    Deff,
    FontTable,
    ColorTable,
    SkipDest,
    ListTextDest,
    PnDest,
    PnBullet,
    PnNumbered,
    Font,
    FontCharset,
    Red,
    Green,
    Blue,
    Plain,
    Bold,
    Italic,
    Underline,
    UnderlineNone,
    UnderlineColor,
    Strike,
    FontSize,
    ColorFg,
    Pard,
    AlignLeft,
    AlignCenter,
    AlignRight,
    AlignJustify,
    LeftIndent,
    RightIndent,
    FirstIndent,
    Tab,
    ListOverride,
    Par,
    Line,
    TabChar,
    Cell,
    Row,
    Unicode,
    UnicodeSkip,
    Bin,
    Char,
};

struct WordInfo {
    Word word;
    char16_t ch = 0;  // for Word::Char
};

// Built once, at the first lookup. The keys are views of string literals, so they stay valid as
// long as the table.
const std::unordered_map<std::string_view, WordInfo>& words() {
    static const std::unordered_map<std::string_view, WordInfo> table = [] {
        std::unordered_map<std::string_view, WordInfo> t{
            {"rtf", {Word::Rtf}},
            {"ansi", {Word::Ansi}},
            {"mac", {Word::Mac}},
            {"pc", {Word::Pc}},
            {"pca", {Word::Pca}},
            {"ansicpg", {Word::AnsiCpg}},
            {"deff", {Word::Deff}},
            {"fonttbl", {Word::FontTable}},
            {"colortbl", {Word::ColorTable}},
            {"pntext", {Word::ListTextDest}},
            {"listtext", {Word::ListTextDest}},
            {"pn", {Word::PnDest}},
            {"pnlvlblt", {Word::PnBullet}},
            {"pnlvlbody", {Word::PnNumbered}},
            {"pnlvlcont", {Word::PnNumbered}},
            {"pnlvl", {Word::PnNumbered}},
            {"f", {Word::Font}},
            {"fcharset", {Word::FontCharset}},
            {"red", {Word::Red}},
            {"green", {Word::Green}},
            {"blue", {Word::Blue}},
            {"plain", {Word::Plain}},
            {"b", {Word::Bold}},
            {"i", {Word::Italic}},
            {"ul", {Word::Underline}},
            {"ulnone", {Word::UnderlineNone}},
            {"ulc", {Word::UnderlineColor}},
            {"strike", {Word::Strike}},
            {"striked", {Word::Strike}},
            {"fs", {Word::FontSize}},
            {"cf", {Word::ColorFg}},
            {"pard", {Word::Pard}},
            {"ql", {Word::AlignLeft}},
            {"qc", {Word::AlignCenter}},
            {"qr", {Word::AlignRight}},
            {"qj", {Word::AlignJustify}},
            {"qd", {Word::AlignJustify}},
            {"li", {Word::LeftIndent}},
            {"lin", {Word::LeftIndent}},
            {"ri", {Word::RightIndent}},
            {"rin", {Word::RightIndent}},
            {"fi", {Word::FirstIndent}},
            {"tx", {Word::Tab}},
            {"ls", {Word::ListOverride}},
            {"par", {Word::Par}},
            {"line", {Word::Line}},
            {"tab", {Word::TabChar}},
            {"cell", {Word::Cell}},
            {"nestcell", {Word::Cell}},
            {"row", {Word::Row}},
            {"u", {Word::Unicode}},
            {"uc", {Word::UnicodeSkip}},
            {"bin", {Word::Bin}},
            {"bullet", {Word::Char, 0x2022}},
            {"emdash", {Word::Char, 0x2014}},
            {"endash", {Word::Char, 0x2013}},
            {"emspace", {Word::Char, 0x2003}},
            {"enspace", {Word::Char, 0x2002}},
            {"qmspace", {Word::Char, 0x2005}},
            {"lquote", {Word::Char, 0x2018}},
            {"rquote", {Word::Char, 0x2019}},
            {"ldblquote", {Word::Char, 0x201C}},
            {"rdblquote", {Word::Char, 0x201D}},
        };
        // Underline styles all read as underline.
        for (std::string_view u :
             {"uld", "uldb", "ulw", "ulth", "uldash", "uldashd", "uldashdd", "ulwave", "ulhwave", "ululdbwave", "ulthd",
              "ulthdash", "ulthdashd", "ulthdashdd", "ulldash", "ulthldash", "uldbwave"})
            t.emplace(u, WordInfo{Word::Underline});
        // Destinations whose content is not body text, written without \*.
        for (std::string_view d : {"stylesheet",
                                   "info",
                                   "pict",
                                   "header",
                                   "headerl",
                                   "headerr",
                                   "headerf",
                                   "footer",
                                   "footerl",
                                   "footerr",
                                   "footerf",
                                   "footnote",
                                   "fldinst",
                                   "nonshppict",
                                   "shp",
                                   "template",
                                   "revtbl",
                                   "listtable",
                                   "listoverridetable",
                                   "xe",
                                   "tc",
                                   "txe",
                                   "annotation",
                                   "atnid",
                                   "atnauthor",
                                   "filetbl",
                                   "objdata",
                                   "objclass",
                                   "pnseclvl",
                                   "datafield",
                                   "bkmkstart",
                                   "bkmkend",
                                   "themedata",
                                   "colorschememapping",
                                   "datastore",
                                   "latentstyles",
                                   "xmlnstbl",
                                   "rsidtbl",
                                   "generator",
                                   "userprops",
                                   "docvar",
                                   "pgdsctbl",
                                   "pntxta",
                                   "pntxtb",
                                   "falt",
                                   "panose",
                                   "fname",
                                   "private",
                                   "comment",
                                   "title",
                                   "subject",
                                   "author",
                                   "operator",
                                   "keywords",
                                   "doccomm"})
            t.emplace(d, WordInfo{Word::SkipDest});
        return t;
    }();
    return table;
}

// Rounds to the nearest point, halves away from zero: 720 gives 36, 30 gives 2 and -30 gives -2.
int twipsToPoints(long twips) { return static_cast<int>(std::lround(static_cast<double>(twips) / 20.0)); }

// One Reader reads one text once, since Run moves the finished document out. in_ is a view, so the
// bytes must stay alive until Run returns.
class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}

    RtfDocument Run() {
        const size_t n = in_.size();
        while (pos_ < n && !done_) {
            unsigned char c = static_cast<unsigned char>(in_[pos_]);
            switch (c) {
            case '{':
                ++pos_;
                openGroup();
                break;
            case '}':
                ++pos_;
                closeGroup();
                break;
            case '\\': control(); break;
            case '\r':
            case '\n': ++pos_; break;
            case '\t':
                ++pos_;
                addChars(QStringLiteral("\t"));
                break;
            default:
                ++pos_;
                if (c < 0x20) break;  // stray control bytes are not text
                textByte(c);
                break;
            }
        }
        flush();
        // Text after the last \par still makes a paragraph, but a text that ends with \par gains
        // no empty one.
        if (!para_.runs.empty()) endParagraph();
        return std::move(doc_);
    }

private:
    // --- groups -------------------------------------------------------------------
    void openGroup() {
        flush();
        fallbackLeft_ = 0;
        star_ = false;
        if (stack_.size() >= kMaxKeptDepth) {
            ++overflow_;
            return;
        }
        stack_.push_back(cur_);
        // A group directly in the font table is a font entry, while groups inside a colour table
        // or \pn hold nothing that is read.
        switch (cur_.dest) {
        case Dest::FontTable: cur_.dest = Dest::FontEntry; break;
        case Dest::ColorTable:
        case Dest::Pn: cur_.dest = Dest::Skip; break;
        default: break;
        }
    }

    void closeGroup() {
        flush();
        fallbackLeft_ = 0;
        star_ = false;
        // Groups close innermost first, so the counted ones must be used up before a saved State
        // is popped.
        if (overflow_ > 0) {
            --overflow_;
            return;
        }
        if (stack_.empty()) {  // the outermost group is closed: the document ends
            done_ = true;
            return;
        }
        State child = std::move(cur_);
        cur_ = std::move(stack_.back());
        stack_.pop_back();
        // An entry is stored when its outermost group closes. A nested group such as {\*\falt ...}
        // closes as Skip or returns to FontEntry, so the entry stays open. If ';' has stored it
        // already, this only clears the buffers.
        if (child.dest == Dest::FontEntry && cur_.dest != Dest::FontEntry) storeFont();
        // The list kind found inside \pn describes the paragraph outside it, and restoring the
        // State would lose it.
        if (child.dest == Dest::Pn && cur_.dest != Dest::Pn) cur_.para.list = child.para.list;
        if (stack_.empty()) done_ = true;  // the document's own group is closed
    }

    // --- control words and symbols ------------------------------------------------
    void control() {
        const size_t n = in_.size();
        ++pos_;  // the backslash
        if (pos_ >= n) return;
        unsigned char c = static_cast<unsigned char>(in_[pos_]);
        if (!isAsciiLetter(static_cast<char>(c))) {
            ++pos_;
            symbol(c);
            return;
        }
        size_t start = pos_;
        while (pos_ < n && isAsciiLetter(in_[pos_])) ++pos_;
        std::string_view word = in_.substr(start, pos_ - start);
        bool hasParam = false;
        bool negative = false;
        long value = 0;
        // A minus sign belongs to the word only when a digit follows; otherwise it is text, as in
        // \b-x.
        if (pos_ + 1 < n && in_[pos_] == '-' && isDigit(in_[pos_ + 1])) {
            negative = true;
            ++pos_;
        }
        while (pos_ < n && isDigit(in_[pos_])) {
            hasParam = true;
            if (value < kMaxParam) value = value * 10 + (in_[pos_] - '0');
            ++pos_;
        }
        value = std::min(value, kMaxParam);
        if (negative) value = -value;
        // One blank ends the word and is not text; a second one is. \bin data therefore starts
        // right after it.
        if (pos_ < n && in_[pos_] == ' ') ++pos_;
        if (word.size() > kMaxWordLength) word = {};
        controlWord(word, hasParam, value);
    }

    void symbol(unsigned char c) {
        if (c == '*') {
            star_ = true;
            return;
        }
        star_ = false;
        if (c == '\'') {
            int byte = 0, digits = 0;
            // Takes up to two hex digits: \'e9 gives 0xE9, \'4 before a character that is no hex
            // digit gives 0x04, and no digit gives no byte.
            while (digits < 2 && pos_ < in_.size()) {
                int h = hexValue(in_[pos_]);
                if (h < 0) break;
                byte = byte * 16 + h;
                ++digits;
                ++pos_;
            }
            if (digits > 0) textByte(static_cast<unsigned char>(byte), true);
            return;
        }
        if (c == '\\' || c == '{' || c == '}') {
            textByte(c, true);
            return;
        }
        if (consumeFallback()) return;
        switch (c) {
        case '~': addChars(QString(QChar(0x00A0))); break;
        case '_': addChars(QString(QChar(0x2011))); break;
        case '\r':
        case '\n':
            // A backslash before a line end means \par. Of a CR LF the LF is then skipped by Run.
            if (cur_.dest == Dest::Body) endParagraph();
            break;
        case '\t': addChars(QStringLiteral("\t")); break;
        default: break;  // \- optional hyphen, \: index subentry, \| formula: no text
        }
    }

    void controlWord(std::string_view word, bool hasParam, long value) {
        auto it = words().find(word);
        WordInfo info = it == words().end() ? WordInfo{Word::Unknown} : it->second;
        // Comes before the Skip and \* tests because raw data may hold braces and backslashes that
        // would upset the group count. The length is cut to what is left of the input.
        if (info.word == Word::Bin) {  // binary data is skipped wherever it stands
            star_ = false;
            if (value > 0) pos_ += std::min(static_cast<size_t>(value), in_.size() - pos_);
            return;
        }
        // In a skipped group only braces and \bin lengths are tracked, so no word in it can change
        // the state.
        if (cur_.dest == Dest::Skip) return;
        if (star_) {
            star_ = false;
            // \* marks a destination that a reader may ignore. Only \pn and list text are read in
            // that form; with another word the rest of the group is dropped, even if the word is
            // known.
            if (info.word != Word::PnDest && info.word != Word::ListTextDest) {
                cur_.dest = Dest::Skip;
                return;
            }
        }
        if (consumeFallback()) return;
        // A bare switch turns on and a zero parameter turns off: \b and \b1 are bold, \b0 is not.
        const bool on = !hasParam || value != 0;
        switch (cur_.dest) {
        case Dest::FontTable:
        case Dest::FontEntry:
            if (info.word == Word::Unicode || info.word == Word::UnicodeSkip) break;  // names may hold \u
            if (info.word == Word::Font) {
                if (entryActive_) storeFont();
                entryActive_ = true;
                entryIndex_ = static_cast<int>(value);
            } else if (info.word == Word::FontCharset) {
                entryCharset_ = static_cast<int>(value);
            } else if (info.word == Word::SkipDest) {
                cur_.dest = Dest::Skip;
            }
            return;
        case Dest::ColorTable:
            // Naming a component makes the entry a real colour even at value 0, so
            // \red0\green0\blue0; is black while a bare ';' is automatic.
            if (info.word == Word::Red) red_ = clampByte(value), colorSeen_ = true;
            if (info.word == Word::Green) green_ = clampByte(value), colorSeen_ = true;
            if (info.word == Word::Blue) blue_ = clampByte(value), colorSeen_ = true;
            return;
        case Dest::Pn:
            if (info.word == Word::PnBullet) cur_.para.list = ListKind::Bullet;
            if (info.word == Word::PnNumbered) cur_.para.list = ListKind::Numbered;
            return;
        default: break;
        }

        // Body text, list text, and \u in font names.
        switch (info.word) {
        case Word::Ansi: ansiCodePage_ = 1252; break;
        case Word::Mac: ansiCodePage_ = 10000; break;
        case Word::Pc: ansiCodePage_ = 437; break;
        case Word::Pca: ansiCodePage_ = 850; break;
        case Word::AnsiCpg:
            if (value > 0 && value < 100000) ansiCodePage_ = static_cast<int>(value);
            break;
        case Word::Deff: defaultFont_ = static_cast<int>(value); break;
        case Word::FontTable:
            cur_.dest = Dest::FontTable;
            entryActive_ = false;
            break;
        case Word::ColorTable:
            cur_.dest = Dest::ColorTable;
            // A second table replaces the first, so indexes count from its start.
            colors_.clear();
            resetColor();
            break;
        case Word::SkipDest: cur_.dest = Dest::Skip; break;
        case Word::ListTextDest:
            // A new label replaces one left over, while the word repeated inside the same label
            // keeps what was gathered.
            if (cur_.dest != Dest::ListText) listText_.clear();
            cur_.dest = Dest::ListText;
            break;
        case Word::PnDest:
            cur_.dest = Dest::Pn;
            // Numbered is assumed until \pnlvlblt inside the group says otherwise; a kind already
            // set stays until such a word changes it.
            if (cur_.para.list == ListKind::None) cur_.para.list = ListKind::Numbered;
            break;
        case Word::Font: cur_.font = static_cast<int>(value); break;
        case Word::Plain:
            cur_.chr = RtfCharFormat{};
            cur_.font = -1;
            cur_.colorIndex = 0;
            break;
        case Word::Bold: cur_.chr.bold = on; break;
        case Word::Italic: cur_.chr.italic = on; break;
        case Word::Underline: cur_.chr.underline = on; break;
        case Word::UnderlineNone: cur_.chr.underline = false; break;
        case Word::Strike: cur_.chr.strikeOut = on; break;
        // Missing, zero or negative sizes fall back to 24 half-points, 12 pt; the upper bound of
        // 3276 is 1638 pt.
        case Word::FontSize: cur_.chr.halfPoints = value > 0 ? static_cast<int>(std::min(value, 3276L)) : 24; break;
        case Word::ColorFg: cur_.colorIndex = static_cast<int>(value); break;
        case Word::Pard: cur_.para = ParaState{}; break;
        case Word::AlignLeft: cur_.para.align = RtfAlign::Left; break;
        case Word::AlignCenter: cur_.para.align = RtfAlign::Center; break;
        case Word::AlignRight: cur_.para.align = RtfAlign::Right; break;
        case Word::AlignJustify: cur_.para.align = RtfAlign::Justify; break;
        case Word::LeftIndent: cur_.para.left = twipsToPoints(value); break;
        case Word::RightIndent: cur_.para.right = twipsToPoints(value); break;
        case Word::FirstIndent: cur_.para.first = twipsToPoints(value); break;
        case Word::Tab:
            if (cur_.para.tabs.size() < 256) cur_.para.tabs.push_back(twipsToPoints(value));
            break;
        case Word::ListOverride:
            // A kind already given by \pn wins; \ls alone leaves the choice of bullet or number to
            // the label.
            if (value > 0 && cur_.para.list == ListKind::None) cur_.para.list = ListKind::Override;
            break;
        case Word::Par:
        case Word::Row:
            if (cur_.dest == Dest::Body) endParagraph();
            break;
        case Word::Line: addChars(QString(QChar(QChar::LineSeparator))); break;
        case Word::TabChar:
        case Word::Cell: addChars(QStringLiteral("\t")); break;
        case Word::Char: addChars(QString(QChar(info.ch))); break;
        case Word::Unicode: {
            long u = value < 0 ? value + 65536 : value;
            if (u > 0 && u <= 0xFFFF) addChars(QString(QChar(static_cast<char16_t>(u))));
            fallbackLeft_ = cur_.uc;
            break;
        }
        case Word::UnicodeSkip: cur_.uc = static_cast<int>(std::clamp(value, 0L, 16L)); break;
        default: break;  // unknown or irrelevant here: skipped
        }
    }

    // A character read right after \u is its fallback for readers without Unicode;
    // true when the item just read is one of those and so is dropped.
    bool consumeFallback() {
        if (fallbackLeft_ <= 0) return false;
        --fallbackLeft_;
        return true;
    }

    // --- text -----------------------------------------------------------------------
    int currentCodePage() const {
        if (cur_.dest == Dest::FontTable || cur_.dest == Dest::FontEntry) {
            // A font name is read in the code page of its own charset, so \fcharset must stand
            // before the name to have an effect on it.
            int cp = rtfcp::CodePageOfCharset(entryCharset_);
            return cp ? cp : ansiCodePage_;
        }
        auto f = fonts_.find(cur_.font >= 0 ? cur_.font : defaultFont_);
        // A font whose charset has no code page, such as charset 1, and a font missing from the
        // table both use the document's code page.
        int cp = f == fonts_.end() ? 0 : rtfcp::CodePageOfCharset(f->second.charset);
        return cp ? cp : ansiCodePage_;
    }

    RtfCharFormat currentFormat() const {
        RtfCharFormat f = cur_.chr;
        auto font = fonts_.find(cur_.font >= 0 ? cur_.font : defaultFont_);
        if (font != fonts_.end()) {
            f.fontName = font->second.name;
            f.charset = font->second.charset;
        } else {
            f.fontName.clear();
            f.charset = kCharsetDefault;
        }
        // Index 0, a negative one and one past the table mean the automatic colour, so entry 0 is
        // not used even when the table defines it. With the table ";\red255\green0\blue0;" \cf1
        // gives 0xFF0000.
        if (cur_.colorIndex > 0 && static_cast<size_t>(cur_.colorIndex) < colors_.size())
            f.color = colors_[static_cast<size_t>(cur_.colorIndex)];
        else
            f.color.reset();
        return f;
    }

    // A text byte, literal or written as \'hh (escaped: it cannot start a double-byte
    // pair read from the stream itself).
    void textByte(unsigned char b, bool escaped = false) {
        star_ = false;
        if (consumeFallback()) {
            // A raw lead byte in the fallback takes its trail byte with it.
            if (!escaped && isTextDest() && rtfcp::IsDoubleByteLead(currentCodePage(), b) && pos_ < in_.size()) ++pos_;
            return;
        }
        switch (cur_.dest) {
        case Dest::Skip:
        case Dest::Pn: return;
        case Dest::ColorTable:
            if (b == ';') {
                colors_.push_back(colorSeen_ ? std::optional<std::uint32_t>((static_cast<std::uint32_t>(red_) << 16) |
                                                                            (static_cast<std::uint32_t>(green_) << 8) |
                                                                            static_cast<std::uint32_t>(blue_))
                                             : std::nullopt);
                resetColor();
            }
            return;
        case Dest::FontTable:
        case Dest::FontEntry:
            if (b == ';') {
                storeFont();
                return;
            }
            break;
        default: break;
        }
        int cp = currentCodePage();
        queueByte(b, cp);
        // The trail byte of a raw pair is taken at once, before Run can read it as syntax: in 83
        // 5C the second byte is a backslash. After \'hh the trail byte comes as an item of its own
        // and joins its lead in pending_.
        if (!escaped && rtfcp::IsDoubleByteLead(cp, b) && pos_ < in_.size()) {
            queueByte(static_cast<unsigned char>(in_[pos_]), cp);
            ++pos_;
        }
    }

    bool isTextDest() const {
        return cur_.dest == Dest::Body || cur_.dest == Dest::ListText || cur_.dest == Dest::FontTable ||
               cur_.dest == Dest::FontEntry;
    }

    void queueByte(unsigned char b, int cp) {
        RtfCharFormat fmt = currentFormat();
        // Bytes gather only while destination, code page and format stay the same, so \'82\'a0 is
        // decoded as one character; a change starts a new stretch.
        if (!pending_.empty() && (pendingDest_ != cur_.dest || pendingCodePage_ != cp || !(pendingFormat_ == fmt)))
            flush();
        if (pending_.empty()) {
            pendingDest_ = cur_.dest;
            pendingCodePage_ = cp;
            pendingFormat_ = std::move(fmt);
        }
        pending_.push_back(static_cast<char>(b));
    }

    void flush() {
        if (pending_.empty()) return;
        // Uses the stored values, not cur_, which may have changed since the bytes were read: in
        // "a\b b" the "a" is decoded after bold is on and still comes out plain.
        QString s = rtfcp::Decode(pendingCodePage_, pending_);
        pending_.clear();
        deliver(pendingDest_, s, pendingFormat_);
    }

    void addChars(const QString& s) {
        star_ = false;
        if (!isTextDest()) return;
        // Waiting bytes stand before this character in the source, so they must be delivered
        // first.
        flush();
        deliver(cur_.dest, s, currentFormat());
    }

    void deliver(Dest dest, const QString& text, const RtfCharFormat& fmt) {
        // Control characters other than TAB are not text of a paragraph.
        QString s = text;
        s.removeIf([](QChar c) { return c.unicode() < 0x20 && c != u'\t'; });
        switch (dest) {
        case Dest::Body: AppendRun(para_, s, fmt); break;
        case Dest::ListText: listText_ += s; break;
        case Dest::FontTable:
        case Dest::FontEntry:
            // A face name is one line of at most kMaxFontName characters.
            s.removeIf([](QChar c) { return c == u'\t' || c == QChar::LineSeparator; });
            entryName_ += s.left(std::max<qsizetype>(0, kMaxFontName - entryName_.size()));
            break;
        default: break;
        }
    }

    // --- tables ---------------------------------------------------------------------
    void storeFont() {
        flush();
        // Text without a preceding \f has no number to be stored under and is thrown away. A
        // number given twice takes the later entry.
        if (entryActive_) {
            Font f;
            f.name = entryName_.trimmed();
            f.charset = entryCharset_;
            fonts_[entryIndex_] = f;
        }
        entryActive_ = false;
        entryName_.clear();
        // An entry that names no charset must not inherit the one before it.
        entryCharset_ = kCharsetDefault;
    }

    void resetColor() {
        red_ = green_ = blue_ = 0;
        colorSeen_ = false;
    }

    // --- paragraphs -----------------------------------------------------------------
    void endParagraph() {
        // Must run before para_ is moved out, or the last bytes would land in the next paragraph.
        flush();
        RtfParagraph p = std::move(para_);
        para_ = RtfParagraph{};
        // Read at the end of the paragraph: the settings in force at \par count for the whole of
        // it.
        const ParaState& ps = cur_.para;
        p.align = ps.align;
        p.leftIndent = ps.left;
        p.firstIndent = ps.first;
        p.rightIndent = ps.right;
        p.tabs = ps.tabs;
        // \tx may come in any order, and rounding can make two stops equal: 720 and 725 twips are
        // both 36 points.
        std::sort(p.tabs.begin(), p.tabs.end());
        p.tabs.erase(std::unique(p.tabs.begin(), p.tabs.end()), p.tabs.end());
        // A bullet becomes the flag and its label is dropped. A number has no field in the model,
        // so its label stays as text: "1.\t" before "Item" gives "1.\tItem".
        bool keepListText = !listText_.isEmpty();
        if (ps.list == ListKind::Bullet) {
            p.bullet = true;
            keepListText = false;
        } else if (ps.list == ListKind::Override && isBulletLabel(listText_)) {
            p.bullet = true;
            keepListText = false;
        }
        if (keepListText) {
            // The label takes the first run's format so that it merges into that run; an empty
            // paragraph uses the current format.
            RtfCharFormat fmt = p.runs.empty() ? currentFormat() : p.runs.front().format;
            RtfParagraph labelled;
            AppendRun(labelled, listText_, fmt);
            for (RtfRun& r : p.runs) AppendRun(labelled, r.text, r.format);
            p.runs = std::move(labelled.runs);
        }
        // Cleared even when unused, or the label would turn up in the next paragraph.
        listText_.clear();
        doc_.paragraphs.push_back(std::move(p));
    }

    // A list label that is a single symbol (a bullet) rather than a number.
    static bool isBulletLabel(const QString& label) {
        QString t;
        for (QChar c : label)
            if (c != u'\t' && c != u' ') t += c;
        // A missing label, or one of blanks only, counts as a bullet.
        if (t.isEmpty()) return true;
        uint code = t.at(0).unicode();
        if (t.size() == 2 && t.at(0).isHighSurrogate()) return true;
        // A lone letter, digit or round bracket is taken as numbering; "1." is longer than one
        // character and fails as well.
        return t.size() == 1 && !t.at(0).isLetterOrNumber() && code != u'(' && code != u')';
    }

    static bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static int hexValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    static int clampByte(long v) { return static_cast<int>(std::clamp(v, 0L, 255L)); }

    std::string_view in_;
    size_t pos_ = 0;
    bool done_ = false;
    // The states of the enclosing groups, outermost first; cur_ is the innermost and is not in it.
    std::vector<State> stack_;
    // Open groups beyond kMaxKeptDepth; while it is not zero, stack_ does not change.
    size_t overflow_ = 0;
    State cur_;
    bool star_ = false;
    int fallbackLeft_ = 0;

    int ansiCodePage_ = 1252;
    int defaultFont_ = 0;
    std::map<int, Font> fonts_;
    bool entryActive_ = false;
    int entryIndex_ = 0;
    int entryCharset_ = kCharsetDefault;
    QString entryName_;
    std::vector<std::optional<std::uint32_t>> colors_;
    int red_ = 0, green_ = 0, blue_ = 0;
    bool colorSeen_ = false;

    // Undecoded bytes. The three fields below describe all of them and have a meaning only while
    // it is not empty.
    std::string pending_;
    Dest pendingDest_ = Dest::Body;
    int pendingCodePage_ = 0;
    RtfCharFormat pendingFormat_;

    RtfDocument doc_;
    // The paragraph being built holds only runs; its other fields are set when it ends.
    RtfParagraph para_;
    QString listText_;
};

}  // namespace

RtfDocument ReadRtf(std::string_view bytes) {
    // The check also guarantees an opening brace, so the document's own group is on the stack
    // before any text is read.
    if (!LooksLikeRtf(bytes)) throw NotRtfError(Utf8ToCp932("テキストは RTF ではありません。"));
    return Reader(bytes).Run();
}

}  // namespace tk
