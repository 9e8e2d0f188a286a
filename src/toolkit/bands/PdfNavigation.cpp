#include "toolkit/bands/PdfNavigation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "toolkit/Exception.h"

namespace tk {
namespace {

[[noreturn]] void NotOurs(const std::string& why) { throw Exception("Not a PDF this program wrote: " + why); }

[[noreturn]] void BadNavigation(const std::string& why) { throw Exception("Cannot add PDF navigation: " + why); }

// One parsed PDF value. Values keep their place in the input, so that what is copied into
// the update is Qt's own bytes, and only the few objects read need to be understood.
struct Value {
    enum class Kind { Null, Bool, Number, Name, String, Array, Dict, Ref };
    Kind kind = Kind::Null;
    qsizetype begin = 0, end = 0;
    double number = 0;
    int num = 0, gen = 0;  // a reference
    QByteArray name;       // a name, without its slash
    std::vector<Value> items;
    std::vector<std::pair<QByteArray, Value>> entries;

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
    explicit PdfFile(const QByteArray& bytes) : d_(bytes) {
        if (!d_.startsWith("%PDF-")) NotOurs("no PDF header");
        qsizetype at = d_.lastIndexOf("startxref");
        if (at < 0 || d_.size() - at > 1024) NotOurs("no startxref at the end");
        pos_ = at + 9;
        lastXref_ = ReadInteger("startxref offset");
        ReadXrefChain(lastXref_);
        if (!trailer_.Find("Root") || trailer_.Find("Root")->kind != Value::Kind::Ref) NotOurs("no catalog");
        if (trailer_.Find("Encrypt")) NotOurs("encrypted");
        const Value* size = trailer_.Find("Size");
        if (!size || size->kind != Value::Kind::Number) NotOurs("no /Size in the trailer");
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
        if (it == offsets_.end() || it->second < 0)
            NotOurs("object " + std::to_string(ref.num) + " is not in the cross-reference table");
        pos_ = it->second;
        int num = static_cast<int>(ReadInteger("object number"));
        int gen = static_cast<int>(ReadInteger("generation"));
        if (num != ref.num || gen != ref.gen || !ReadKeyword("obj"))
            NotOurs("object " + std::to_string(ref.num) + " is not where the table says");
        Value v = ParseValue(0);
        if (v.kind != kind) NotOurs("object " + std::to_string(ref.num) + " is of the wrong type");
        return v;
    }

private:
    void ReadXrefChain(long long offset) {
        std::set<long long> seen;
        bool newest = true;
        while (true) {
            if (offset < 0 || offset >= d_.size() || !seen.insert(offset).second) NotOurs("bad cross-reference offset");
            pos_ = offset;
            if (!ReadKeyword("xref")) NotOurs("no classic cross-reference table");
            while (!ReadKeyword("trailer")) {
                long long first = ReadInteger("cross-reference subsection");
                long long count = ReadInteger("cross-reference subsection");
                if (first < 0 || count < 0 || first + count > 8'000'000) NotOurs("bad cross-reference subsection");
                for (long long i = 0; i < count; ++i) {
                    long long at = ReadInteger("cross-reference entry");
                    ReadInteger("cross-reference entry");
                    SkipWhite();
                    char type = pos_ < d_.size() ? d_[pos_++] : 0;
                    if (type != 'n' && type != 'f') NotOurs("bad cross-reference entry");
                    // A later section's entry wins over an earlier one's.
                    if (type == 'n' && (at <= 0 || at >= d_.size())) NotOurs("bad cross-reference entry");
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

    QByteArray Token() {
        SkipWhite();
        qsizetype start = pos_;
        while (pos_ < d_.size() && !IsWhite(d_[pos_]) && !IsDelimiter(d_[pos_])) ++pos_;
        return d_.mid(start, pos_ - start);
    }

    long long ReadInteger(const char* what) {
        QByteArray t = Token();
        bool ok = !t.isEmpty();
        for (char c : t) ok = ok && IsDigit(c);
        long long v = ok ? t.toLongLong(&ok) : 0;
        if (!ok) NotOurs(std::string("bad ") + what);
        return v;
    }

    bool ReadKeyword(const char* keyword) {
        qsizetype start = pos_;
        if (Token() == keyword) return true;
        pos_ = start;
        return false;
    }

    Value ParseValue(int depth) {
        if (depth > 64) NotOurs("values nested too deep");
        SkipWhite();
        if (pos_ >= d_.size()) NotOurs("unexpected end");
        Value v;
        v.begin = pos_;
        char c = d_[pos_];
        if (c == '<' && pos_ + 1 < d_.size() && d_[pos_ + 1] == '<') {
            v.kind = Value::Kind::Dict;
            pos_ += 2;
            while (true) {
                SkipWhite();
                if (d_.mid(pos_, 2) == ">>") break;
                if (pos_ >= d_.size() || d_[pos_] != '/') NotOurs("bad dictionary");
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
                v.items.push_back(ParseValue(depth + 1));
            }
            ++pos_;
        } else if (c == '(') {
            v.kind = Value::Kind::String;
            int open = 0;
            for (; pos_ < d_.size(); ++pos_) {
                char s = d_[pos_];
                if (s == '\\') {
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
            for (char ch : t) integer = integer && IsDigit(ch);
            if (integer) {
                // "12 0 R" is one value, a reference.
                qsizetype after = pos_;
                QByteArray gen = Token();
                bool genOk = !gen.isEmpty();
                for (char ch : gen) genOk = genOk && IsDigit(ch);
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
    qsizetype pos_ = 0;
    std::map<int, long long> offsets_;  // object number -> offset; -1 for a free object
    Value trailer_;
    long long lastXref_ = 0;
    int size_ = 0;
};

struct Page {
    Value ref;   // its object
    Value dict;  // its dictionary
    double left = 0, top = 0, height = 0;
};

void CollectPages(PdfFile& pdf, const Value& ref, const Value* mediaBox, int depth, std::set<int>& seen,
                  std::vector<Page>& pages) {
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
        Page page{ref, node, std::min(b[0], b[2]), std::max(b[1], b[3]), std::fabs(b[3] - b[1])};
        pages.push_back(std::move(page));
    } else {
        NotOurs("bad page tree");
    }
}

// A number as PDF writes it: at most two decimals, no exponent, the same text for the same value.
QByteArray Num(double v) {
    QByteArray t = QByteArray::number(v, 'f', 2);
    while (t.endsWith('0')) t.chop(1);
    if (t.endsWith('.')) t.chop(1);
    if (t == "-0") t = "0";
    return t;
}

QByteArray Ref(const Value& ref) { return QByteArray::number(ref.num) + ' ' + QByteArray::number(ref.gen) + " R"; }
QByteArray Ref(int num) { return QByteArray::number(num) + " 0 R"; }

// A text string: UTF-16BE with its byte order mark, in hex.
QByteArray TextString(const QString& text) {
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
    if (!std::isfinite(dest.y)) BadNavigation(std::string(what) + " has no position");
}

void CheckOutline(const std::vector<PdfOutlineEntry>& entries, int pageCount, int depth) {
    if (depth > 32) BadNavigation("the outline is nested too deep");
    for (const PdfOutlineEntry& entry : entries) {
        CheckDestination(entry.dest, pageCount, "an outline entry");
        CheckOutline(entry.children, pageCount, depth + 1);
    }
}

class UpdateWriter {
public:
    UpdateWriter(const PdfFile& pdf, const std::vector<Page>& pages) : pdf_(pdf), pages_(pages), next_(pdf.Size()) {}

    int NewObject() { return next_++; }
    int Next() const { return next_; }
    void Put(int num, int gen, QByteArray body) { objects_[num] = {gen, std::move(body)}; }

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
            Put(nums[i], 0, body);
        }
    }

    QByteArray Finish(const QByteArray& trailerExtra) const {
        QByteArray out = pdf_.Bytes();
        if (!out.endsWith('\n') && !out.endsWith('\r')) out += '\n';
        std::map<int, std::pair<int, qsizetype>> offsets;
        for (const auto& [num, object] : objects_) {
            offsets[num] = {object.first, out.size()};
            out += QByteArray::number(num) + ' ' + QByteArray::number(object.first) + " obj\n" + object.second +
                   "\nendobj\n";
        }
        qsizetype xref = out.size();
        out += "xref\n";
        for (auto it = offsets.begin(); it != offsets.end();) {
            auto end = it;
            int count = 0;
            while (end != offsets.end() && end->first == it->first + count) ++end, ++count;
            out += QByteArray::number(it->first) + ' ' + QByteArray::number(count) + '\n';
            for (; it != end; ++it) {
                char entry[32];
                std::snprintf(entry, sizeof entry, "%010lld %05d n \n", static_cast<long long>(it->second.second),
                              it->second.first);
                out += entry;
            }
        }
        out += "trailer\n<< /Size " + QByteArray::number(std::max(next_, pdf_.Size())) + trailerExtra + " /Prev " +
               QByteArray::number(pdf_.LastXref()) + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
        return out;
    }

private:
    const PdfFile& pdf_;
    const std::vector<Page>& pages_;
    int next_;
    std::map<int, std::pair<int, QByteArray>> objects_;  // number -> generation, body
};

}  // namespace

QByteArray AddPdfNavigation(const QByteArray& bytes, const PdfNavigation& navigation) {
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
    for (QChar c : navigation.language)
        tagOk = tagOk && c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('-'));
    if (!tagOk) BadNavigation("bad language tag");

    UpdateWriter writer(pdf, pages);

    // The links, gathered by page; each page that gets some is written again with them.
    std::map<int, std::vector<int>> linksOnPage;
    for (const PdfLink& link : navigation.links) {
        const Page& page = pages[static_cast<size_t>(link.page)];
        QRectF r = link.rect.normalized();
        int num = writer.NewObject();
        writer.Put(num, 0,
                   "<< /Type /Annot /Subtype /Link /Rect [" + Num(page.left + r.left()) + ' ' +
                       Num(page.top - r.bottom()) + ' ' + Num(page.left + r.right()) + ' ' + Num(page.top - r.top()) +
                       "] /Border [0 0 0] /Dest " + writer.Dest(link.dest) + " >>");
        linksOnPage[link.page].push_back(num);
    }
    for (const auto& [index, nums] : linksOnPage) {
        const Page& page = pages[static_cast<size_t>(index)];
        QByteArray annots = " /Annots [";
        if (const Value* old = page.dict.Find("Annots")) {
            Value array = old->kind == Value::Kind::Ref ? pdf.Object(*old, Value::Kind::Array) : *old;
            if (array.kind != Value::Kind::Array) NotOurs("bad /Annots");
            for (const Value& item : array.items) annots += pdf.Raw(item) + ' ';
        }
        for (int num : nums) annots += Ref(num) + ' ';
        annots += ']';
        writer.Put(page.ref.num, page.ref.gen, Dict(pdf, page.dict, {"Annots"}, annots));
    }

    QByteArray catalogAdded;
    if (!navigation.outline.empty()) {
        int root = writer.NewObject();
        int first = 0, last = 0;
        writer.PutOutline(navigation.outline, root, &first, &last);
        writer.Put(root, 0,
                   "<< /Type /Outlines /First " + Ref(first) + " /Last " + Ref(last) + " /Count " +
                       QByteArray::number(static_cast<qsizetype>(navigation.outline.size())) + " >>");
        catalogAdded += " /Outlines " + Ref(root) + " /PageMode /UseOutlines";
    }
    if (!navigation.language.isEmpty()) catalogAdded += " /Lang (" + navigation.language.toLatin1() + ')';
    writer.Put(rootRef.num, rootRef.gen, Dict(pdf, catalog, {"Outlines", "PageMode", "Lang"}, catalogAdded));

    // The information dictionary replaces Qt's, keeping what it does not set.
    std::set<QByteArray> replaced;
    QByteArray infoAdded;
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
    info.kind = Value::Kind::Dict;
    if (infoRef && infoRef->kind == Value::Kind::Ref) {
        infoObject = *infoRef;
        info = pdf.Object(*infoRef, Value::Kind::Dict);
    } else {
        infoObject.num = writer.NewObject();
    }
    writer.Put(infoObject.num, infoObject.gen, Dict(pdf, info, replaced, infoAdded));

    QByteArray trailer = " /Root " + Ref(rootRef) + " /Info " + Ref(infoObject);
    if (const Value* id = pdf.Trailer().Find("ID")) trailer += " /ID " + pdf.Raw(*id);
    return writer.Finish(trailer);
}

}  // namespace tk
