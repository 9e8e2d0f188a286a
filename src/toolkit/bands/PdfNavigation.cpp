// Concatenations build their result at once: the update is made of a great many small pieces.
#define QT_USE_QSTRINGBUILDER
#include "toolkit/bands/PdfNavigation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"

namespace tk {
namespace {

// Used for trouble found in the input PDF, while BadNavigation is for trouble in the outline,
// links or language the caller passed. Neither returns, so code after a call can rely on the
// checked condition.
[[noreturn]] void NotOurs(const std::string& why) {
    throw Exception(Utf8ToCp932("このプログラムが書いた PDF ではありません: ") + why);
}

[[noreturn]] void BadNavigation(const std::string& why) {
    throw Exception(Utf8ToCp932("PDF に目次とリンクを追加できません: ") + why);
}

// One parsed PDF value. Values keep their place in the input, so that what is copied into
// the update is Qt's own bytes, and only the few objects read need to be understood.
struct Value {
    enum class Kind { Null, Bool, Number, Name, String, Array, Dict, Ref };
    Kind kind = Kind::Null;
    // Half-open range: `end` is one past the last byte. The offsets are only meaningful for the
    // buffer the value was parsed from, so Raw must be called on that same PdfFile.
    qsizetype begin = 0, end = 0;
    double number = 0;
    int num = 0, gen = 0;  // a reference
    QByteArray name;       // a name, without its slash
    std::vector<Value> items;
    // Kept in file order, so a rewritten dictionary lists its surviving entries as before. Keys
    // are stored undecoded, which lets Dict write them back byte for byte.
    std::vector<std::pair<QByteArray, Value>> entries;

    // Returns the first match, or null when the key is absent or the value is no dictionary,
    // because `entries` is then empty. The pointer lives only as long as this Value does.
    const Value* Find(const char* key) const {
        for (const auto& [k, v] : entries)
            if (k == key) return &v;
        return nullptr;
    }
    bool IsName(const char* n) const { return kind == Kind::Name && name == n; }
};

bool IsWhite(char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool IsDelimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
           c == '%';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The objects of a PDF with a classic cross-reference table, read on demand.
class PdfFile {
public:
    // Reads the trailer and every cross-reference section at once, but no other objects. `bytes`
    // is held by reference and must outlive the PdfFile.
    explicit PdfFile(const QByteArray& bytes) : d_(bytes) {
        if (!d_.startsWith("%PDF-")) NotOurs("no PDF header");
        // The last occurrence counts, since each appended update ends with a startxref of its own.
        // It has to lie within the final 1024 bytes; 9 is the length of the keyword.
        qsizetype at = d_.lastIndexOf("startxref");
        if (at < 0 || d_.size() - at > 1024) NotOurs("no startxref at the end");
        pos_ = at + 9;
        lastXref_ = ReadInteger("startxref offset");
        ReadXrefChain(lastXref_);
        if (!trailer_.Find("Root") || trailer_.Find("Root")->kind != Value::Kind::Ref) NotOurs("no catalog");
        if (trailer_.Find("Encrypt")) NotOurs("encrypted");
        const Value* size = trailer_.Find("Size");
        if (!size || size->kind != Value::Kind::Number) NotOurs("no /Size in the trailer");
        // Becomes the first number UpdateWriter hands out, so new objects do not take numbers
        // below the trailer's /Size.
        size_ = static_cast<int>(size->number);
    }

    const QByteArray& Bytes() const { return d_; }
    QByteArray Raw(const Value& v) const { return d_.mid(v.begin, v.end - v.begin); }
    const Value& Trailer() const { return trailer_; }
    long long LastXref() const { return lastXref_; }
    int Size() const { return size_; }

    // The object a reference names; a dictionary or an array where `kind` asks for one.
    Value Object(const Value& ref, Value::Kind kind) {
        if (ref.kind != Value::Kind::Ref) NotOurs("a reference was expected");
        auto it = offsets_.find(ref.num);
        if (it != offsets_.end() && it->second == -2)
            NotOurs("object " + std::to_string(ref.num) + " is in an object stream");
        if (it == offsets_.end() || it->second < 0)
            NotOurs("object " + std::to_string(ref.num) + " is not in the cross-reference table");
        pos_ = it->second;
        int num = static_cast<int>(ReadInteger("object number"));
        int gen = static_cast<int>(ReadInteger("generation"));
        // The header at the offset must repeat the number and generation of the reference. This
        // catches a table whose offsets have shifted before wrong bytes are parsed as the object.
        if (num != ref.num || gen != ref.gen || !ReadKeyword("obj"))
            NotOurs("object " + std::to_string(ref.num) + " is not where the table says");
        Value v = ParseValue(0);
        if (v.kind != kind) NotOurs("object " + std::to_string(ref.num) + " is of the wrong type");
        return v;
    }

private:
    // Walks from the newest section to the oldest through /Prev, filling `offsets_`. The walk ends
    // only at a classic section without /Prev, and `trailer_` is taken from the first section
    // visited.
    void ReadXrefChain(long long offset) {
        std::set<long long> seen;
        bool newest = true;
        while (true) {
            // `seen` holds the offsets already visited, so a /Prev that points back into the chain
            // throws instead of looping forever.
            if (offset < 0 || offset >= d_.size() || !seen.insert(offset).second) NotOurs("bad cross-reference offset");
            pos_ = offset;
            if (!ReadKeyword("xref")) {
                // A cross-reference stream is read where it is an update (as this program
                // writes its navigation); the document below it keeps its classic table.
                Value trailer;
                if (!ReadXrefStream(trailer)) NotOurs("no classic cross-reference table");
                if (newest) trailer_ = trailer;
                newest = false;
                // ReadXrefStream returns true only when /Prev exists and is a number, so the
                // pointer needs no test here.
                offset = static_cast<long long>(trailer.Find("Prev")->number);
                continue;
            }
            while (!ReadKeyword("trailer")) {
                long long first = ReadInteger("cross-reference subsection");
                long long count = ReadInteger("cross-reference subsection");
                // The upper bound keeps the object numbers within int for the casts below and
                // limits how many entries a section can claim.
                if (first < 0 || count < 0 || first + count > 8'000'000) NotOurs("bad cross-reference subsection");
                for (long long i = 0; i < count; ++i) {
                    long long at = ReadInteger("cross-reference entry");
                    ReadInteger("cross-reference entry");
                    SkipWhite();
                    // An entry such as "0000000017 00000 n" is read as two integers and one
                    // letter, so the exact spacing and line ends do not matter.
                    char type = pos_ < d_.size() ? d_[pos_++] : 0;
                    if (type != 'n' && type != 'f') NotOurs("bad cross-reference entry");
                    // A later section's entry wins over an earlier one's.
                    if (type == 'n' && (at <= 0 || at >= d_.size())) NotOurs("bad cross-reference entry");
                    // try_emplace leaves an existing key alone, and newer sections are read first,
                    // so the newest entry stays. Free entries are stored too: without the -1, an
                    // older offset of a deleted object would come back.
                    offsets_.try_emplace(static_cast<int>(first + i), type == 'n' ? at : -1);
                }
            }
            Value trailer = ParseValue(0);
            if (trailer.kind != Value::Kind::Dict) NotOurs("no trailer dictionary");
            if (newest) trailer_ = trailer;
            newest = false;
            const Value* prev = trailer.Find("Prev");
            if (!prev) break;
            if (prev->kind != Value::Kind::Number) NotOurs("bad /Prev");
            offset = static_cast<long long>(prev->number);
        }
    }

    // At a cross-reference stream with /Prev: reads its entries (objects in object streams
    // are known but cannot be read here) into `trailer`; false for anything else.
    bool ReadXrefStream(Value& trailer) {
        // The cursor returns here when the bytes turn out not to be a cross-reference stream with
        // /Prev. Once the dictionary has been recognised, malformed details throw instead of
        // returning false.
        const qsizetype start = pos_;
        QByteArray num = Token(), gen = Token();
        bool numOk = false, genOk = false;
        num.toInt(&numOk);
        gen.toInt(&genOk);
        if (!numOk || !genOk || !ReadKeyword("obj")) return pos_ = start, false;
        trailer = ParseValue(0);
        const Value* type = trailer.Find("Type");
        const Value* prev = trailer.Find("Prev");
        if (trailer.kind != Value::Kind::Dict || !type || !type->IsName("XRef") || !prev ||
            prev->kind != Value::Kind::Number)
            return pos_ = start, false;
        const Value* w = trailer.Find("W");
        const Value* length = trailer.Find("Length");
        const Value* filter = trailer.Find("Filter");
        const Value* size = trailer.Find("Size");
        // /Length has to be a direct number, because a reference could not be resolved while the
        // table is still being built. /DecodeParms is refused since the decoded bytes are used as
        // they come, with no predictor undone.
        if (!w || w->kind != Value::Kind::Array || w->items.size() != 3 || !length ||
            length->kind != Value::Kind::Number || !size || size->kind != Value::Kind::Number ||
            trailer.Find("DecodeParms") || (filter && !filter->IsName("FlateDecode")))
            NotOurs("bad cross-reference stream");
        int widths[3];
        for (int i = 0; i < 3; ++i) {
            widths[i] = w->items[i].kind == Value::Kind::Number ? static_cast<int>(w->items[i].number) : -1;
            // `field` gathers a value in a 64-bit integer, so more than 8 bytes could not be held.
            if (widths[i] < 0 || widths[i] > 8) NotOurs("bad cross-reference stream");
        }
        std::vector<std::pair<long long, long long>> sections;  // first, count
        if (const Value* index = trailer.Find("Index")) {
            if (index->kind != Value::Kind::Array || index->items.size() % 2) NotOurs("bad cross-reference stream");
            for (size_t i = 0; i < index->items.size(); i += 2)
                sections.emplace_back(static_cast<long long>(index->items[i].number),
                                      static_cast<long long>(index->items[i + 1].number));
        } else {
            // Without /Index there is a single section, covering object 0 up to /Size.
            sections.emplace_back(0, static_cast<long long>(size->number));
        }
        if (!ReadKeyword("stream")) NotOurs("bad cross-reference stream");
        // The data starts after the line end that follows the keyword, either CR LF or LF.
        // Skipping white space in general would eat data bytes that happen to look like it.
        if (pos_ < d_.size() && d_[pos_] == '\r') ++pos_;
        if (pos_ < d_.size() && d_[pos_] == '\n') ++pos_;
        const qsizetype bytes = static_cast<qsizetype>(length->number);
        if (bytes < 0 || pos_ + bytes > d_.size()) NotOurs("bad cross-reference stream");
        const int entry = widths[0] + widths[1] + widths[2];
        long long count = 0;
        for (const auto& [first, n] : sections) {
            if (first < 0 || n < 0 || first + n > 8'000'000) NotOurs("bad cross-reference stream");
            count += n;
        }
        QByteArray data = d_.mid(pos_, bytes);
        if (filter) data = Inflate(data, count * entry);
        // The exact length is what lets the loop below index `data` without checks. With widths 1,
        // 4 and 2 an entry is 7 bytes, so 10 entries need exactly 70.
        if (data.size() != count * entry) NotOurs("bad cross-reference stream");
        // Reads a big-endian number of `width` bytes, for example 01 2C gives 300. A column of
        // width 0 is not stored and takes the fallback, which makes a missing type column mean
        // type 1.
        auto field = [&](qsizetype at, int width, long long fallback) {
            if (width == 0) return fallback;
            long long v = 0;
            for (int i = 0; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(data[at + i]);
            return v;
        };
        qsizetype at = 0;
        for (const auto& [first, n] : sections)
            for (long long i = 0; i < n; ++i, at += entry) {
                const long long kind = field(at, widths[0], 1), second = field(at + widths[0], widths[1], 0);
                if (kind == 1 && (second <= 0 || second >= d_.size())) NotOurs("bad cross-reference entry");
                // -1: free; -2: in an object stream
                offsets_.try_emplace(static_cast<int>(first + i), kind == 1 ? second : kind == 2 ? -2 : -1);
            }
        return true;
    }

    // The Flate-encoded `data`, `size` bytes once decoded.
    static QByteArray Inflate(const QByteArray& data, long long size) {
        QByteArray framed(4, 0);
        for (int i = 0; i < 4; ++i) framed[i] = static_cast<char>((size >> (24 - 8 * i)) & 0xFF);
        QByteArray out = qUncompress(framed + data);
        // qUncompress reports failure as an empty array, which is only a valid result when nothing
        // was expected.
        if (out.isEmpty() && size > 0) NotOurs("bad cross-reference stream");
        return out;
    }

    // Comments count as white space and run to the end of their line. The line end itself is taken
    // by the next round of the loop.
    void SkipWhite() {
        while (pos_ < d_.size()) {
            char c = d_[pos_];
            if (IsWhite(c)) {
                ++pos_;
            } else if (c == '%') {
                while (pos_ < d_.size() && d_[pos_] != '\n' && d_[pos_] != '\r') ++pos_;
            } else {
                break;
            }
        }
    }

    // Skips leading white space, then takes bytes up to the next white space or delimiter. The
    // delimiter is not consumed, so the result is empty when one comes next or the input is at its
    // end.
    QByteArray Token() {
        SkipWhite();
        qsizetype start = pos_;
        while (pos_ < d_.size() && !IsWhite(d_[pos_]) && !IsDelimiter(d_[pos_])) ++pos_;
        return d_.mid(start, pos_ - start);
    }

    // Accepts digits only: an empty token, a sign or a value too large for 64 bits throws, with
    // `what` naming the item in the message.
    long long ReadInteger(const char* what) {
        QByteArray t = Token();
        bool ok = !t.isEmpty();
        for (char c : t) ok = ok && IsDigit(c);
        long long v = ok ? t.toLongLong(&ok) : 0;
        if (!ok) NotOurs(std::string("bad ") + what);
        return v;
    }

    // Consumes the keyword only when the whole token matches. Otherwise the cursor goes back, so
    // callers can try one reading and then another.
    bool ReadKeyword(const char* keyword) {
        qsizetype start = pos_;
        if (Token() == keyword) return true;
        pos_ = start;
        return false;
    }

    // Recursive descent over one value, leaving the cursor just past it. Strings are only
    // delimited, not decoded, since they are copied through Raw. `depth` bounds the recursion, so
    // deep nesting throws instead of exhausting the stack.
    Value ParseValue(int depth) {
        if (depth > 64) NotOurs("values nested too deep");
        SkipWhite();
        if (pos_ >= d_.size()) NotOurs("unexpected end");
        Value v;
        v.begin = pos_;
        char c = d_[pos_];
        // Must be tested before the single '<', which begins a hex string.
        if (c == '<' && pos_ + 1 < d_.size() && d_[pos_ + 1] == '<') {
            v.kind = Value::Kind::Dict;
            pos_ += 2;
            while (true) {
                SkipWhite();
                if (d_.mid(pos_, 2) == ">>") break;
                if (pos_ >= d_.size() || d_[pos_] != '/') NotOurs("bad dictionary");
                // The slash was checked just before, so the nested call yields a name. Key and
                // value are parsed in separate statements because both move the same cursor and
                // their order must be fixed.
                QByteArray key = ParseValue(depth + 1).name;
                v.entries.emplace_back(key, ParseValue(depth + 1));
            }
            pos_ += 2;
        } else if (c == '<') {
            v.kind = Value::Kind::String;
            qsizetype close = d_.indexOf('>', pos_);
            if (close < 0) NotOurs("unterminated string");
            pos_ = close + 1;
        } else if (c == '[') {
            v.kind = Value::Kind::Array;
            ++pos_;
            while (true) {
                SkipWhite();
                if (pos_ < d_.size() && d_[pos_] == ']') break;
                // At the end of the input this call throws, which is what ends the loop for an
                // array that is never closed.
                v.items.push_back(ParseValue(depth + 1));
            }
            ++pos_;
        } else if (c == '(') {
            v.kind = Value::Kind::String;
            // Counts unescaped parentheses, since balanced ones may stand inside a string. In
            // "(a(b)c)" the count goes 1, 2, 1, 0, and the string ends at the last one.
            int open = 0;
            for (; pos_ < d_.size(); ++pos_) {
                char s = d_[pos_];
                if (s == '\\') {
                    // Steps over the escaped character, so "\)" does not close the string. A
                    // backslash as the last byte pushes the cursor past the end, and the check
                    // below throws.
                    ++pos_;
                } else if (s == '(') {
                    ++open;
                } else if (s == ')' && --open == 0) {
                    break;
                }
            }
            if (pos_ >= d_.size()) NotOurs("unterminated string");
            ++pos_;
        } else if (c == '/') {
            v.kind = Value::Kind::Name;
            ++pos_;
            v.name = Token();
        } else if (IsDigit(c) || c == '+' || c == '-' || c == '.') {
            QByteArray t = Token();
            bool ok = false;
            v.kind = Value::Kind::Number;
            v.number = t.toDouble(&ok);
            if (!ok) NotOurs("bad number");
            bool integer = true;
            // Only plain digits can begin a reference; "-1" or "1.5" stay numbers without looking
            // ahead.
            for (char ch : t) integer = integer && IsDigit(ch);
            if (integer) {
                // "12 0 R" is one value, a reference.
                qsizetype after = pos_;
                QByteArray gen = Token();
                bool genOk = !gen.isEmpty();
                for (char ch : gen) genOk = genOk && IsDigit(ch);
                // In "[0 0 595 842]" the first 0 is followed by 0 and then 595, not R, so the
                // cursor returns to just after the first 0 and a number results. In "12 0 R" all
                // three tokens are consumed.
                if (genOk && Token() == "R") {
                    v.kind = Value::Kind::Ref;
                    v.num = t.toInt(&ok);
                    v.gen = gen.toInt(&genOk);
                    if (!ok || !genOk) NotOurs("bad reference");
                } else {
                    pos_ = after;
                }
            }
        } else {
            QByteArray t = Token();
            if (t == "true" || t == "false") {
                v.kind = Value::Kind::Bool;
            } else if (t == "null") {
                v.kind = Value::Kind::Null;
            } else {
                NotOurs("unexpected '" + (t.isEmpty() ? QByteArray(1, c) : t.left(20)).toStdString() + "'");
            }
        }
        v.end = pos_;
        return v;
    }

    const QByteArray& d_;
    // The one read cursor, moved by every parsing method, Object included. Code that looks ahead
    // has to save and restore it.
    qsizetype pos_ = 0;
    // The value -2 marks an object kept in an object stream, which Object refuses to read.
    std::map<int, long long> offsets_;  // object number -> offset; -1 for a free object
    Value trailer_;
    long long lastXref_ = 0;
    int size_ = 0;
};

struct Page {
    Value ref;  // its object
    // `left` and `top` are in PDF coordinates, where y grows upwards, so `top` is the largest y of
    // the page box. Link and destination positions are measured downwards from it.
    double left = 0, top = 0, height = 0;
};

// Walks the page tree depth first and appends the leaves in document order, so an index into
// `pages` is the page index that links and destinations use. `mediaBox` is the nearest box set by
// an ancestor, or null.
void CollectPages(PdfFile& pdf, const Value& ref, const Value* mediaBox, int depth, std::set<int>& seen,
                  std::vector<Page>& pages) {
    // A node reached twice is refused, which stops cycles and also a page listed under two
    // parents.
    if (depth > 32 || !seen.insert(ref.num).second) NotOurs("bad page tree");
    Value node = pdf.Object(ref, Value::Kind::Dict);
    if (const Value* box = node.Find("MediaBox")) mediaBox = box;
    const Value* type = node.Find("Type");
    if (type && type->IsName("Pages")) {
        const Value* kids = node.Find("Kids");
        if (!kids || kids->kind != Value::Kind::Array) NotOurs("a page tree node without /Kids");
        // `node` lives until the kids are read, so the inherited box stays valid.
        Value inherited = mediaBox ? *mediaBox : Value();
        for (const Value& kid : kids->items)
            CollectPages(pdf, kid, mediaBox ? &inherited : nullptr, depth + 1, seen, pages);
    } else if (type && type->IsName("Page")) {
        if (!mediaBox || mediaBox->kind != Value::Kind::Array || mediaBox->items.size() != 4) NotOurs("no /MediaBox");
        double b[4];
        for (int i = 0; i < 4; ++i) {
            if (mediaBox->items[i].kind != Value::Kind::Number) NotOurs("bad /MediaBox");
            b[i] = mediaBox->items[i].number;
        }
        // The box may name any two opposite corners, hence min, max and fabs. For [0 0 595 842]
        // this gives left 0, top 842 and height 842.
        Page page{ref, std::min(b[0], b[2]), std::max(b[1], b[3]), std::fabs(b[3] - b[1])};
        pages.push_back(std::move(page));
    } else {
        NotOurs("bad page tree");
    }
}

// A number as PDF writes it: at most two decimals, no exponent, the same text for the same value.
// Written from whole hundredths: a document holds tens of thousands of them.
QByteArray Num(double v) {
    long long hundredths = std::llround(v * 100);
    QByteArray t;
    if (hundredths < 0) {
        t += '-';
        hundredths = -hundredths;
    }
    t += QByteArray::number(hundredths / 100);
    if (const int fraction = static_cast<int>(hundredths % 100)) {
        t += '.';
        t += static_cast<char>('0' + fraction / 10);
        if (fraction % 10) t += static_cast<char>('0' + fraction % 10);
    }
    return t;
}

QByteArray Ref(const Value& ref) { return QByteArray::number(ref.num) + ' ' + QByteArray::number(ref.gen) + " R"; }
QByteArray Ref(int num) { return QByteArray::number(num) + " 0 R"; }

// A text string: printable ASCII as it is (the same in PDF's own encoding), anything else
// UTF-16BE with its byte order mark, in hex.
QByteArray TextString(const QString& text) {
    bool ascii = true;
    for (QChar c : text) ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7F;
    if (ascii) {
        QByteArray out = "(";
        for (QChar c : text) {
            const char b = static_cast<char>(c.unicode());
            if (b == '(' || b == ')' || b == '\\') out += '\\';
            out += b;
        }
        return out + ')';
    }
    QByteArray bytes("\xFE\xFF", 2);
    for (QChar c : text) {
        bytes += static_cast<char>(c.unicode() >> 8);
        bytes += static_cast<char>(c.unicode() & 0xFF);
    }
    return '<' + bytes.toHex().toUpper() + '>';
}

// A dictionary holding `old`'s entries but those in `replaced`, then `added` (already written).
QByteArray Dict(const PdfFile& pdf, const Value& old, const std::set<QByteArray>& replaced, const QByteArray& added) {
    QByteArray out = "<<";
    for (const auto& [key, value] : old.entries)
        if (!replaced.count(key)) out += " /" + key + ' ' + pdf.Raw(value);
    return out + added + " >>";
}

void CheckDestination(const PdfDestination& dest, int pageCount, const char* what) {
    if (dest.page < 0 || dest.page >= pageCount)
        BadNavigation(std::string(what) + " goes to page index " + std::to_string(dest.page) + " of " +
                      std::to_string(pageCount) + " pages");
    // A finite y outside the page is accepted here, because UpdateWriter::Dest clamps it to the
    // page.
    if (!std::isfinite(dest.y)) BadNavigation(std::string(what) + " has no position");
}

// Runs over the whole tree before anything is written. The depth limit also bounds the recursion
// in PutOutline, which has no check of its own.
void CheckOutline(const std::vector<PdfOutlineEntry>& entries, int pageCount, int depth) {
    if (depth > 32) BadNavigation("the outline is nested too deep");
    for (const PdfOutlineEntry& entry : entries) {
        CheckDestination(entry.dest, pageCount, "an outline entry");
        CheckOutline(entry.children, pageCount, depth + 1);
    }
}

// Writes the update: changed objects as they are, new ones packed into compressed object
// streams, and a compressed cross-reference stream pointing back at the previous section.
// Outline entries and links are many small, alike objects: packed, they take a fraction of
// the room.
class UpdateWriter {
public:
    // `pdf` and `pages` are kept by reference and must outlive the writer.
    UpdateWriter(const PdfFile& pdf, const std::vector<Page>& pages) : pdf_(pdf), pages_(pages), next_(pdf.Size()) {
        const QByteArray& bytes = pdf.Bytes();
        if (!bytes.endsWith('\n') && !bytes.endsWith('\r')) out_ += '\n';  // the update begins on a line of its own
    }

    // Only reserves a number. Objects can thus refer to one another before they are written, but
    // each number still needs its Put or PutPacked to appear in the cross-reference table.
    int NewObject() { return next_++; }

    // An object written as it is: a page, the catalog, the information.
    void Put(int num, int gen, const QByteArray& body) {
        // The offset must be taken before the object is appended, so that it points at the
        // object's first byte.
        entries_[num] = {1, Offset(), gen};
        out_ += QByteArray::number(num) + ' ' + QByteArray::number(gen) + " obj\n" + body + "\nendobj\n";
    }

    // A new object, packed into an object stream.
    void PutPacked(int num, const QByteArray& body) {
        // The first object of a batch reserves the number of its stream, so the entries can name
        // that stream before it is written.
        if (packed_.empty()) stream_ = NewObject();
        // The size before insertion is the object's index in the stream: the third object gets 2.
        // The statement therefore has to come before the emplace_back below.
        entries_[num] = {2, stream_, static_cast<long long>(packed_.size())};
        packed_.emplace_back(num, packedBody_.size());
        packedBody_ += body + '\n';
        if (packed_.size() == kPerStream) FlushPacked();
    }

    // Turns a distance down from the page's top into PDF's upward y: with top 842, y 100 gives
    // 742. `dest.page` is used as an index unchecked, so CheckDestination must have accepted it.
    QByteArray Dest(const PdfDestination& dest) const {
        const Page& page = pages_[static_cast<size_t>(dest.page)];
        double y = std::clamp(dest.y, 0.0, page.height);
        return '[' + Ref(page.ref) + " /XYZ " + Num(page.left) + ' ' + Num(page.top - y) + " null]";
    }

    // Numbers `entries` (siblings first, so each knows its neighbours) and writes them below `parent`.
    void PutOutline(const std::vector<PdfOutlineEntry>& entries, int parent, int* first, int* last) {
        std::vector<int> nums;
        for (size_t i = 0; i < entries.size(); ++i) nums.push_back(NewObject());
        *first = nums.front();
        *last = nums.back();
        for (size_t i = 0; i < entries.size(); ++i) {
            const PdfOutlineEntry& entry = entries[i];
            QByteArray body = "<< /Title " + TextString(entry.title) + " /Parent " + Ref(parent);
            if (i > 0) body += " /Prev " + Ref(nums[i - 1]);
            if (i + 1 < entries.size()) body += " /Next " + Ref(nums[i + 1]);
            if (!entry.children.empty()) {
                int childFirst = 0, childLast = 0;
                PutOutline(entry.children, nums[i], &childFirst, &childLast);
                // Closed: a negative count of the entries that opening it shows.
                body += " /First " + Ref(childFirst) + " /Last " + Ref(childLast) + " /Count -" +
                        QByteArray::number(static_cast<qsizetype>(entry.children.size()));
            }
            body += " /Dest " + Dest(entry.dest) + " >>";
            PutPacked(nums[i], body);
        }
    }

    // The update, closed by its cross-reference stream, whose dictionary also holds `trailerExtra`.
    QByteArray Finish(const QByteArray& trailerExtra) {
        // Has to come before the position below is taken, since flushing appends a stream and adds
        // its entry to the table.
        FlushPacked();
        const int self = NewObject();
        const long long at = Offset();
        // The cross-reference stream lists itself, so its entry must exist before the table is
        // built.
        entries_[self] = {1, at, 0};
        // Type (1 byte), offset or object stream (4), generation or index in the stream (2).
        QByteArray table, index;
        // The map is sorted by number, so consecutive objects form runs, each written as its first
        // number and its length. Objects 3, 7, 8 and 9 give "3 1 7 3". The table bytes follow in
        // the same order.
        for (auto it = entries_.begin(); it != entries_.end();) {
            auto end = it;
            int count = 0;
            while (end != entries_.end() && end->first == it->first + count) ++end, ++count;
            index += ' ' + QByteArray::number(it->first) + ' ' + QByteArray::number(count);
            for (; it != end; ++it) {
                const Entry& e = it->second;
                table += static_cast<char>(e.type);
                // Most significant byte first, as `field` reads it back: offset 300 is written as
                // 00 00 01 2C.
                for (int shift = 24; shift >= 0; shift -= 8) table += static_cast<char>((e.second >> shift) & 0xFF);
                table += static_cast<char>((e.third >> 8) & 0xFF);
                table += static_cast<char>(e.third & 0xFF);
            }
        }
        const QByteArray data = Deflate(table);
        out_ += QByteArray::number(self) + " 0 obj\n<< /Type /XRef /Size " +
                QByteArray::number(std::max(next_, pdf_.Size())) + " /W [1 4 2] /Index [" + index.mid(1) + "]" +
                trailerExtra + " /Prev " + QByteArray::number(pdf_.LastXref()) + " /Filter /FlateDecode /Length " +
                QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" +
                QByteArray::number(at) + "\n%%EOF\n";
        return std::move(out_);
    }

private:
    // Also bounds an object's index in its stream to 1999, which fits the two bytes the table
    // gives it.
    static constexpr size_t kPerStream = 2000;

    struct Entry {
        int type = 1;
        long long second = 0;  // type 1: offset; type 2: the object stream
        long long third = 0;   // type 1: generation; type 2: index in the stream
    };

    // Position in the finished file, counting the original bytes in front of the update. With 1000
    // original bytes and 50 written so far, the next object starts at 1050.
    long long Offset() const { return pdf_.Bytes().size() + out_.size(); }

    // qCompress puts four bytes of length before the zlib data; mid(4) drops them, since a PDF
    // stream holds only the zlib data.
    static QByteArray Deflate(const QByteArray& data) { return qCompress(data, 1).mid(4); }  // zlib's, unframed

    // Writes the batch as one stream: pairs of object number and offset, then the bodies. Offsets
    // count from the start of the bodies, which /First gives as the header's length. Clearing
    // `packed_` makes the next PutPacked open a new stream.
    void FlushPacked() {
        if (packed_.empty()) return;
        QByteArray header;
        for (const auto& [num, offset] : packed_)
            header += QByteArray::number(num) + ' ' + QByteArray::number(offset) + ' ';
        const QByteArray data = Deflate(header + packedBody_);
        entries_[stream_] = {1, Offset(), 0};
        out_ += QByteArray::number(stream_) + " 0 obj\n<< /Type /ObjStm /N " +
                QByteArray::number(static_cast<qsizetype>(packed_.size())) + " /First " +
                QByteArray::number(header.size()) + " /Filter /FlateDecode /Length " + QByteArray::number(data.size()) +
                " >>\nstream\n" + data + "\nendstream\nendobj\n";
        packed_.clear();
        packedBody_.clear();
    }

    const PdfFile& pdf_;
    const std::vector<Page>& pages_;
    int next_;
    QByteArray out_;
    std::map<int, Entry> entries_;
    int stream_ = 0;                                 // the object stream being filled
    std::vector<std::pair<int, qsizetype>> packed_;  // its objects: number, offset in the body
    QByteArray packedBody_;
};

}  // namespace

// The update holds absolute offsets, so it only fits directly behind the very bytes it was made
// from.
QByteArray AddPdfNavigation(const QByteArray& bytes, const PdfNavigation& navigation) {
    return bytes + PdfNavigationUpdate(bytes, navigation);
}

// Checks the page tree and all of the navigation before the writer is created. The update is then
// built in memory, so an exception leaves the caller with no partial result.
QByteArray PdfNavigationUpdate(const QByteArray& bytes, const PdfNavigation& navigation) {
    PdfFile pdf(bytes);
    Value rootRef = *pdf.Trailer().Find("Root");
    Value catalog = pdf.Object(rootRef, Value::Kind::Dict);
    const Value* type = catalog.Find("Type");
    const Value* pagesRef = catalog.Find("Pages");
    if (!type || !type->IsName("Catalog") || !pagesRef) NotOurs("bad catalog");
    std::vector<Page> pages;
    std::set<int> seen;
    CollectPages(pdf, *pagesRef, nullptr, 0, seen, pages);
    if (pages.empty()) NotOurs("no pages");
    const int pageCount = static_cast<int>(pages.size());

    CheckOutline(navigation.outline, pageCount, 0);
    for (const PdfLink& link : navigation.links) {
        if (link.page < 0 || link.page >= pageCount)
            BadNavigation("a link is on page index " + std::to_string(link.page) + " of " + std::to_string(pageCount) +
                          " pages");
        const QRectF& r = link.rect;
        if (!std::isfinite(r.x()) || !std::isfinite(r.y()) || !std::isfinite(r.width()) || !std::isfinite(r.height()))
            BadNavigation("a link has no rectangle");
        CheckDestination(link.dest, pageCount, "a link");
    }
    bool tagOk = navigation.language.size() <= 35;
    // Letters, digits and hyphens in ASCII need no escaping, so the tag can go straight into a
    // literal string below and toLatin1 loses nothing.
    for (QChar c : navigation.language)
        tagOk = tagOk && c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('-'));
    if (!tagOk) BadNavigation("bad language tag");

    UpdateWriter writer(pdf, pages);

    // The links, gathered by page; each page that gets some is written again with them.
    std::map<int, std::vector<int>> linksOnPage;
    // The annotations only need numbers at this point. The pages that list them are written
    // afterwards, once each, however many links they hold.
    for (const PdfLink& link : navigation.links) {
        const Page& page = pages[static_cast<size_t>(link.page)];
        // A rectangle with negative width or height is turned the right way round, so the left and
        // lower edges come first in /Rect. With left 0 and top 842, a link at x 50, y 100, 200
        // wide and 20 high becomes [50 722 250 742].
        QRectF r = link.rect.normalized();
        int num = writer.NewObject();
        writer.PutPacked(num, "<< /Type /Annot /Subtype /Link /Rect [" + Num(page.left + r.left()) + ' ' +
                                  Num(page.top - r.bottom()) + ' ' + Num(page.left + r.right()) + ' ' +
                                  Num(page.top - r.top()) + "] /Border [0 0 0] /Dest " + writer.Dest(link.dest) +
                                  " >>");
        linksOnPage[link.page].push_back(num);
    }
    for (const auto& [index, nums] : linksOnPage) {
        const Page& page = pages[static_cast<size_t>(index)];
        QByteArray annots = " /Annots [";
        // Read again here rather than kept: thousands of parsed pages take a lot of memory.
        const Value dict = pdf.Object(page.ref, Value::Kind::Dict);
        if (const Value* old = dict.Find("Annots")) {
            // An array kept in an object of its own is resolved and its items are copied into the
            // page. The separate array object itself is not changed.
            Value array = old->kind == Value::Kind::Ref ? pdf.Object(*old, Value::Kind::Array) : *old;
            if (array.kind != Value::Kind::Array) NotOurs("bad /Annots");
            for (const Value& item : array.items) annots += pdf.Raw(item) + ' ';
        }
        for (int num : nums) annots += Ref(num) + ' ';
        annots += ']';
        // The page keeps its number and generation, so the page tree and all destinations that
        // name it now reach the new copy.
        writer.Put(page.ref.num, page.ref.gen, Dict(pdf, dict, {"Annots"}, annots));
    }

    QByteArray catalogAdded;
    if (!navigation.outline.empty()) {
        // The root's number is reserved first because the top entries name it as /Parent, while
        // its body waits for the first and last numbers PutOutline returns.
        int root = writer.NewObject();
        int first = 0, last = 0;
        writer.PutOutline(navigation.outline, root, &first, &last);
        writer.PutPacked(root, "<< /Type /Outlines /First " + Ref(first) + " /Last " + Ref(last) + " /Count " +
                                   QByteArray::number(static_cast<qsizetype>(navigation.outline.size())) + " >>");
        catalogAdded += " /Outlines " + Ref(root) + " /PageMode /UseOutlines";
    }
    if (!navigation.language.isEmpty()) catalogAdded += " /Lang (" + navigation.language.toLatin1() + ')';
    // Object streams need version 1.5; the catalog's version overrides the header's.
    std::set<QByteArray> catalogReplaced = {"Outlines", "PageMode", "Lang"};
    // The three characters after "%PDF-" are compared as text: "1.4" sorts before "1.5" and adds a
    // version, while "1.7" does not.
    if (bytes.mid(5, 3) < "1.5") {
        catalogReplaced.insert("Version");
        catalogAdded += " /Version /1.5";
    }
    writer.Put(rootRef.num, rootRef.gen, Dict(pdf, catalog, catalogReplaced, catalogAdded));

    // The information dictionary replaces Qt's, keeping what it does not set.
    std::set<QByteArray> replaced;
    QByteArray infoAdded;
    // An empty text leaves the key out of both `replaced` and `infoAdded`, so the value already in
    // the file survives.
    auto set = [&](const char* key, const QString& text) {
        if (text.isEmpty()) return;
        replaced.insert(key);
        infoAdded += QByteArray(" /") + key + ' ' + TextString(text);
    };
    set("Title", navigation.title);
    set("Author", navigation.author);
    set("Subject", navigation.subject);
    const Value* infoRef = pdf.Trailer().Find("Info");
    Value infoObject, info;
    // With no /Info reference in the trailer, an empty dictionary stands in and the result holds
    // only the added entries, under a new number of generation 0.
    info.kind = Value::Kind::Dict;
    if (infoRef && infoRef->kind == Value::Kind::Ref) {
        infoObject = *infoRef;
        info = pdf.Object(*infoRef, Value::Kind::Dict);
    } else {
        infoObject.num = writer.NewObject();
    }
    writer.Put(infoObject.num, infoObject.gen, Dict(pdf, info, replaced, infoAdded));

    // Readers take the newest trailer as the valid one, as ReadXrefChain does, so /Root, /Info and
    // /ID must be repeated here even where they have not changed.
    QByteArray trailer = " /Root " + Ref(rootRef) + " /Info " + Ref(infoObject);
    if (const Value* id = pdf.Trailer().Find("ID")) trailer += " /ID " + pdf.Raw(*id);
    return writer.Finish(trailer);
}

}  // namespace tk
