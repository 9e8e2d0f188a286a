/*
 * Turns the declaration table into a folder of static pages with a search index. RunWithWindow
 * asks for folder and title and calls Run, which first reads the whole table with ReadTable and
 * then hands it to WriteSite. There a Site decides which row is on which page, page functions
 * build each file as one string, and SiteFolder writes them into a temporary folder beside the
 * target, which Replace puts in place at the very end. Rows are named by their index in the table
 * throughout, and their text stays in CP932 until a page function converts it to UTF-8.
 */
#include "plugins/html/HtmlSite.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QProgressDialog>

#include "plugins/html/HtmlText.h"
#include "report/RepDLL.h"
#include "toolkit/db/Table.h"
#include "toolkit/text/Cp932.h"

namespace fs = std::filesystem;

namespace htmlsite {

namespace {

// Literals in this source are UTF-8, while exception messages and progress texts are handed on in
// CP932, like the text of the table.
std::string Cp(const char* utf8) { return tk::Utf8ToCp932(utf8); }
std::string Lower(const std::string& s) { return tk::LowerAscii(s); }

// The function-local static is built on first use, so a hook can be set from any static
// initializer. The reference lets the setter assign it and the writer test whether it is empty.
std::function<void(const std::string&)>& WriteHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}
// An empty runner means that the Qt folder dialog is used.
FolderRunner& TheFolderRunner() {
    static FolderRunner runner;
    return runner;
}
// An empty runner means that the Qt input dialog is used.
InputRunner& TheInputRunner() {
    static InputRunner runner;
    return runner;
}

// --- The ancestor rule of the class list's "?" key ---------------------------------------

// Cuts the next word from `text` at `pos`: a run of identifier bytes or one other byte;
// empty at the end.
std::string NextWord(const std::string& text, size_t& pos) {
    // Blanks and line ends only separate words, so a declaration spread over several lines reads
    // like one on a single line.
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
        ++pos;
    // A real word has at least one byte, so callers can take the empty string as the end of the
    // text.
    if (pos >= text.size()) return {};
    auto ident = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    const size_t start = pos;
    // Other bytes come out one at a time: "class(TBar," gives "class", "(", "TBar" and ",". At
    // least one byte is consumed either way, so a loop over the words ends.
    if (ident(text[pos]))
        while (pos < text.size() && ident(text[pos])) ++pos;
    else
        ++pos;
    return text.substr(start, pos - start);
}

// The ancestor a class declaration names: its name as written, empty for "X = class" (the
// implicit TObject); not valid when the declaration is neither that nor "X = class(Y...".
struct DeclaredAncestor {
    // False by default, so returning {} means "not a declaration of this form", which is different
    // from a valid result with an empty name.
    bool valid = false;
    std::string name;  // as written; empty for the implicit TObject
};

// "TFoo = class(TBar, IBaz)" gives TBar and "TFoo = class" gives a valid empty name. "TFoo = class
// of TBar" and any interface declaration are not valid. The spelling of the name is kept, so a
// caller that looks it up passes the text in lower case, and one that shows it passes the
// original.
DeclaredAncestor AncestorOf(const std::string& declaration) {
    size_t pos = 0;
    // The declared name itself is of no interest; it is read only to move past it.
    NextWord(declaration, pos);
    if (NextWord(declaration, pos) != "=" || Lower(NextWord(declaration, pos)) != "class") return {};
    const std::string w = NextWord(declaration, pos);
    if (w.empty()) return {true, {}};
    if (w != "(") return {};
    std::string name = NextWord(declaration, pos);
    const std::string after = NextWord(declaration, pos);
    // Only a name directly followed by a comma or the closing bracket counts, so a dotted name
    // such as Unit1.TBar is not valid here.
    if (after != "," && after != ")") return {};
    return {true, name};
}

// Resolves each class row to the row of its ancestor, on demand and at most once per row. It looks
// at all rows of the table, those the condition rejected included, so a chain can run through
// classes that have no page; users check OnSite before they link to one.
class Ancestry {
public:
    // -2 marks a row not looked up yet. It has to differ from -1, the remembered answer "no
    // ancestor", or such rows would be computed again at each call.
    explicit Ancestry(const std::vector<Row>& rows) : rows_(rows), memo_(rows.size(), -2) {
        for (size_t i = 0; i < rows.size(); ++i) {
            const std::string type = Lower(rows[i].type);
            // emplace keeps the first row of a unit name and ignores later ones.
            if (type == "unit") firstUnitRow_.emplace(Lower(rows[i].name), static_cast<int>(i));
            // All classes of one name are kept, since several units may declare it; Compute picks
            // the one that the asking unit can see.
            if (type == "class") classesByName_[Lower(rows[i].name)].push_back(static_cast<int>(i));
        }
    }

    // The row of the ancestor class of row `i`, or -1.
    int Find(int i) {
        if (memo_[static_cast<size_t>(i)] != -2) return memo_[static_cast<size_t>(i)];
        return memo_[static_cast<size_t>(i)] = Compute(i);
    }

    // Row `i`'s ancestors as far as the table knows them, nearest first; a cycle ends it.
    std::vector<int> Chain(int i) {
        std::vector<int> chain;
        // The row itself counts as seen from the start. With A under B and B under A, the chain of
        // A is just B; a class that resolves to itself gets an empty chain.
        std::set<int> seen{i};
        for (int a = Find(i); a >= 0 && seen.insert(a).second; a = Find(a)) chain.push_back(a);
        return chain;
    }

private:
    // Looks the declared ancestor up by name and accepts a candidate if it is a TObject, lives in
    // the same unit or lives in a unit named in the uses clause of the class's unit. Each missing
    // piece, be it the declaration, the unit row or the candidate, gives -1.
    int Compute(int i) {
        const Row& row = rows_[static_cast<size_t>(i)];
        if (row.type != "Class") return -1;
        const std::string unit = Lower(row.unit);
        // Lowered before it is parsed, so that the name found can be compared with the lower-case
        // keys of classesByName_.
        const DeclaredAncestor declared = AncestorOf(Lower(row.declaration));
        if (!declared.valid) return -1;
        // "X = class" descends from TObject without saying so, and the lookup needs a name.
        const std::string ancestor = declared.name.empty() ? "tobject" : declared.name;
        auto u = firstUnitRow_.find(unit);
        // Without a unit row there is no uses clause to judge by, so the class gets no ancestor,
        // not even one from its own unit.
        if (u == firstUnitRow_.end()) return -1;
        // The declaration of a unit row is its uses clause: "uses SysUtils, Classes;" leaves
        // sysutils and classes in the list.
        const std::string uses = Lower(rows_[static_cast<size_t>(u->second)].declaration);
        size_t pos = 0;
        NextWord(uses, pos);  // "uses"
        std::vector<std::string> used;
        // Reads a name and then its comma; the first word after a name that is no comma, normally
        // the semicolon, ends the list. An empty clause ends it at once.
        for (;;) {
            std::string w = NextWord(uses, pos);
            if (w.empty()) break;
            used.push_back(std::move(w));
            if (NextWord(uses, pos) != ",") break;
        }
        auto c = classesByName_.find(ancestor);
        if (c == classesByName_.end()) return -1;
        int result = -1;
        for (int k : c->second) {  // in row key order: of several, the last accepted wins
            const Row& r = rows_[static_cast<size_t>(k)];
            const std::string rowUnit = Lower(r.unit);
            // TObject is accepted from any unit because Delphi code uses the System unit without
            // naming it. A TObject row declared as plain "class" therefore resolves to itself,
            // which Chain and HierarchyPage both guard against.
            if (Lower(r.name) == "tobject" || rowUnit == unit ||
                std::find(used.begin(), used.end(), rowUnit) != used.end())
                result = k;
        }
        return result;
    }

    // Only a reference: the rows must outlive this object and must not be resized, since the memo
    // and both maps hold indexes into them.
    const std::vector<Row>& rows_;
    std::vector<int> memo_;
    std::map<std::string, int> firstUnitRow_;
    std::map<std::string, std::vector<int>> classesByName_;
};

// --- What is on the site -------------------------------------------------------------------

bool IsClassLike(const std::string& type) {
    // These are the types that get a page of their own when declared at unit level. The
    // constructor of Site and Href both ask here, so that a link drops its anchor by the same rule
    // by which pages are handed out.
    const std::string t = Lower(type);
    return t == "class" || t == "interface" || t == "dispinterface";
}

// The plan of the whole site, settled in the constructor before a page is written: which rows are
// shown, on which page, in which order and what identifiers link to. All int values are indexes
// into rows. Afterwards only ancestry changes, as it remembers its answers, which is why functions
// that ask it take a Site that is not const.
struct Site {
    // Refers to the rows of the TableRows given to the constructor, which must outlive the site.
    const std::vector<Row>& rows;
    std::vector<std::string> page;                    // the page each row is on; empty: on no page
    std::vector<int> units;                           // unit rows, by name
    std::vector<int> classes;                         // class, interface and dispatch-interface rows, by name
    std::map<int, std::vector<int>> unitMembers;      // unit row -> its top-level declarations
    std::map<int, std::vector<int>> classMembers;     // class row -> its members
    std::map<int, int> unitOfRow;                     // class row -> its unit row
    std::vector<int> owner;                           // the row whose page each row is on (-1: none)
    std::vector<int> ownerUnit;                       // the unit row of that page (-1: none)
    std::map<std::string, std::vector<int>> targets;  // lower name -> rows an identifier may link to
    std::vector<std::string> lowerName;
    std::vector<char> commented;  // the row's comment holds visible text
    Ancestry ancestry;

    // Three passes whose order matters: units first, then classes, which need their unit, then
    // everything else, which needs a unit or a class to belong to. A row that finds no home keeps
    // an empty page and is left off the site.
    explicit Site(const TableRows& t)
        : rows(t.rows), page(t.rows.size()), owner(t.rows.size(), -1), ownerUnit(t.rows.size(), -1), ancestry(t.rows) {
        const size_t n = rows.size();
        lowerName.reserve(n);
        for (const Row& r : rows) lowerName.push_back(Lower(r.name));
        commented.assign(n, 0);
        std::map<std::string, int> unitByName;
        std::map<std::pair<std::string, std::string>, int> classByName;
        // The emplace stands last in the condition, so only an accepted unit row claims a name. A
        // second unit row of the same name gets no page.
        for (size_t i = 0; i < n; ++i)
            if (t.accepted[i] && Lower(rows[i].type) == "unit" && rows[i].cls.empty() &&
                unitByName.emplace(Lower(rows[i].name), static_cast<int>(i)).second) {
                units.push_back(static_cast<int>(i));
                // File names come from the row key, such as unit-12.html, so they need no escaping
                // and cannot clash, as ReadTable leaves one row per key.
                page[i] = "unit-" + std::to_string(rows[i].id) + ".html";
                owner[i] = ownerUnit[i] = static_cast<int>(i);
            }
        for (size_t i = 0; i < n; ++i) {
            // A class declared inside another class has its cls set; it is passed over here and
            // becomes a member in the next pass.
            if (!t.accepted[i] || !rows[i].cls.empty() || !IsClassLike(rows[i].type)) continue;
            auto u = unitByName.find(Lower(rows[i].unit));
            if (u == unitByName.end()) continue;
            // The key is unit and name together, so two units may each have a class of the same
            // name. A further row for the same class in one unit gets no page of its own; the next
            // pass lists it among the unit's declarations.
            if (!classByName.emplace(std::make_pair(u->first, Lower(rows[i].name)), static_cast<int>(i)).second)
                continue;
            classes.push_back(static_cast<int>(i));
            unitOfRow[static_cast<int>(i)] = u->second;
            page[i] = "class-" + std::to_string(rows[i].id) + ".html";
            owner[i] = static_cast<int>(i);
            ownerUnit[i] = u->second;
        }
        for (size_t i = 0; i < n; ++i) {
            // Rows that already have a page are done, and unit rows still without one are
            // duplicates that must not turn up as members.
            if (!t.accepted[i] || !page[i].empty() || Lower(rows[i].type) == "unit") continue;
            const std::string unit = Lower(rows[i].unit);
            if (rows[i].cls.empty()) {
                auto u = unitByName.find(unit);
                if (u == unitByName.end()) continue;
                unitMembers[u->second].push_back(static_cast<int>(i));
                // A member shares the page of its unit or class and is found there by its anchor.
                page[i] = page[static_cast<size_t>(u->second)];
                owner[i] = ownerUnit[i] = u->second;
            } else {
                auto c = classByName.find({unit, Lower(rows[i].cls)});
                if (c == classByName.end()) continue;  // its class is not reported, so neither is it
                classMembers[c->second].push_back(static_cast<int>(i));
                page[i] = page[static_cast<size_t>(c->second)];
                owner[i] = c->second;
                ownerUnit[i] = ownerUnit[static_cast<size_t>(c->second)];
            }
        }
        // Sorting waits until the passes are over, so that the passes see the rows in row key
        // order, which decides among duplicates.
        auto byName = [this](int a, int b) { return Before(a, b); };
        std::sort(units.begin(), units.end(), byName);
        std::sort(classes.begin(), classes.end(), byName);
        for (auto* groups : {&unitMembers, &classMembers})
            for (auto& [owner, members] : *groups) std::sort(members.begin(), members.end(), byName);
        // Needs the finished page list: only rows that have a page become link targets, so a link
        // never leads to a page that does not exist.
        for (size_t i = 0; i < n; ++i) {
            if (page[i].empty()) continue;
            commented[i] = HasComment(rows[i].comment);
            const std::string type = Lower(rows[i].type);
            if (type == "unit" || (rows[i].cls.empty() && (IsClassLike(type) || type == "type")))
                targets[lowerName[i]].push_back(static_cast<int>(i));  // in row key order
        }
    }

    // Order of names: without case, then by row key.
    bool Before(int a, int b) const {
        // The row key breaks ties between equal names, which makes the order total and the output
        // the same from run to run.
        const int c = lowerName[static_cast<size_t>(a)].compare(lowerName[static_cast<size_t>(b)]);
        return c != 0 ? c < 0 : R(a).id < R(b).id;
    }
    const Row& R(int i) const { return rows[static_cast<size_t>(i)]; }
    // Takes -1 as well, so the result of a search can be passed without a test.
    bool OnSite(int i) const { return i >= 0 && !page[static_cast<size_t>(i)].empty(); }

    // Where a reference to row `i` leads: a unit's or a class's page, or an anchor on one.
    std::string Href(int i) const {
        // For a class with key 34 this is class-34.html, for its method with key 57
        // class-34.html#d57. The anchor has the form DeclBlock writes. The row must be on the
        // site, otherwise the page part is empty.
        const Row& r = R(i);
        const std::string type = Lower(r.type);
        if (type == "unit" || (r.cls.empty() && IsClassLike(type))) return page[static_cast<size_t>(i)];
        return page[static_cast<size_t>(i)] + "#d" + std::to_string(r.id);
    }

    // The link of an identifier in row `from`'s declaration: a type, class or unit of the
    // site by that name, the one of the same unit first; none to the row itself.
    std::string LinkOf(int from, const std::string& identifier) const {
        // The identifier must come in lower case, like the keys. If units A and B both have a type
        // TItem, a declaration in B links to the one in B, and a declaration in a third unit links
        // to the one with the lower row key. An empty answer means no link.
        auto t = targets.find(identifier);
        if (t == targets.end()) return {};
        const std::string unit = Lower(R(from).unit);
        int best = -1;
        for (int k : t->second)
            if (Lower(R(k).unit) == unit) {
                best = k;
                break;
            }
        if (best < 0) best = t->second.front();
        return best == from ? std::string() : Href(best);
    }
};

// --- Pages -----------------------------------------------------------------------------------

std::string H(const std::string& cp932) { return Escape(Utf8(cp932)); }

// More than decoration: Replaceable looks for this exact text to recognise a site it may
// overwrite. Once the text is changed, folders written with the former one are refused as targets.
const char* const kGenerator = "<meta name=\"generator\" content=\"Morvane HTML Site\"/>";

// Both titles are inserted as they are and so must be escaped UTF-8 already. An empty page title,
// as on the start page, leaves the site title alone. Tags are closed and attributes written in
// full to keep the pages well-formed as XML too.
std::string Head(const std::string& pageTitle, const std::string& siteTitle) {
    std::string s =
        "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"ja\" xml:lang=\"ja\">\n<head>\n"
        "<meta charset=\"utf-8\"/>\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n";
    // Placed before the title, whose length is open, so that the marker stays within the first
    // 1024 bytes that Replaceable reads.
    s += kGenerator;
    s += "\n<title>" + (pageTitle.empty() ? siteTitle : pageTitle + " - " + siteTitle) + "</title>\n";
    s +=
        "<link rel=\"stylesheet\" href=\"style.css\"/>\n<script src=\"search.js\" defer=\"defer\"></script>\n</head>\n";
    s += "<body>\n<header class=\"site\">\n<a class=\"home\" href=\"index.html\">" + siteTitle + "</a>\n";
    s += "<nav><a href=\"index.html\">ユニット一覧</a> <a href=\"hierarchy.html\">クラス階層</a></nav>\n";
    // The search script finds these three elements by their ids and does nothing on a page that
    // lacks one of them.
    s += "<div class=\"search\">\n<input type=\"search\" id=\"search\" placeholder=\"名前で検索\" "
         "autocomplete=\"off\" aria-label=\"名前で検索\"/>\n"
         "<ol id=\"search-results\"></ol>\n<p id=\"search-status\"></p>\n</div>\n</header>\n<main>\n";
    return s;
}

std::string Foot() { return "</main>\n</body>\n</html>\n"; }

// A row without a comment is marked as undocumented and then never as needing review, even if its
// MODIFIED column is empty. The mark for important rows is independent and can stand beside
// either.
std::string Badges(const Row& r, bool has) {
    std::string s;
    if (r.important) s += " <span class=\"badge important\">重要</span>";
    if (has && r.modifiedEmpty) s += " <span class=\"badge review\">要確認</span>";
    if (!has) s += " <span class=\"badge undocumented\">未記述</span>";
    return s;
}

// A declaration: its name (or, for the page's own unit or class, whose name the page's title
// gives, the word "宣言") linking to its anchor, its kind, access and badges, its text and its
// comment.
std::string DeclBlock(const Site& site, int i, const char* heading, bool pageOwn = false) {
    // The id of the section is the "d" plus row key that Href and the search script append to a
    // page name, so the three have to change together.
    const Row& r = site.R(i);
    const std::string id = "d" + std::to_string(r.id);
    std::string s = "<section class=\"decl\" id=\"" + id + "\">\n<" + heading + "><a class=\"self\" href=\"#" + id +
                    "\">" + (pageOwn ? std::string("宣言") : H(r.name)) + "</a>";
    if (!pageOwn) s += " <span class=\"kind\">" + H(r.type) + "</span>";
    if (!r.access.empty()) s += " <span class=\"access\">" + H(r.access) + "</span>";
    const bool commented = site.commented[static_cast<size_t>(i)];
    s += Badges(r, commented) + "</" + heading + ">\n";
    // Identifiers are resolved from the point of view of this row, which gives types of its own
    // unit precedence and keeps a declaration from linking to itself.
    if (!r.declaration.empty())
        s += "<pre class=\"code\">" +
             DeclarationHtml(r.declaration, [&](const std::string& lower) { return site.LinkOf(i, lower); }) +
             "</pre>\n";
    if (commented) s += "<div class=\"comment\">" + CommentHtml(r.comment) + "</div>\n";
    return s + "</section>\n";
}

// Groups of declarations by kind: a heading and the TYPE words (lower case) it holds; the
// last group takes every other word.
struct KindGroup {
    const char* heading;
    std::vector<std::string> types;
};

// The order here is the order on the page. Classes and interfaces are not named, as UnitPage lists
// those with a page separately.
const std::vector<KindGroup>& UnitGroups() {
    static const std::vector<KindGroup> groups = {
        {"型", {"type"}},
        {"定数", {"const", "resourcestring"}},
        {"変数", {"var", "threadvar"}},
        {"ルーチン", {"procedure", "function", "constructor", "destructor"}},
        {"その他", {}},
    };
    return groups;
}

// Constants and types declared inside a class are shown with its fields.
const std::vector<KindGroup>& MemberGroups() {
    static const std::vector<KindGroup> groups = {
        {"フィールド", {"var", "threadvar", "const", "resourcestring", "type"}},
        {"メソッド", {"constructor", "destructor", "procedure", "function"}},
        {"プロパティ", {"property"}},
        {"その他", {}},
    };
    return groups;
}

// The loop stops before the last group, which is the answer for unlisted words. With the member
// groups, "Function" gives 1 and a word found in none of them gives 3. The list must not be empty.
size_t GroupOf(const std::vector<KindGroup>& groups, const std::string& type) {
    const std::string t = Lower(type);
    for (size_t g = 0; g + 1 < groups.size(); ++g)
        if (std::find(groups[g].types.begin(), groups[g].types.end(), t) != groups[g].types.end()) return g;
    return groups.size() - 1;
}

// Rows keep the order they come in within each group, so the caller's sorting by name survives.
// The two heading levels are parameters because the groups sit directly on a unit page but one
// level deeper, inside a visibility section, on a class page.
std::string GroupedBlocks(const Site& site, const std::vector<int>& rows, const std::vector<KindGroup>& groups,
                          const char* groupHeading, const char* blockHeading) {
    std::vector<std::vector<int>> by(groups.size());
    for (int i : rows) by[GroupOf(groups, site.R(i).type)].push_back(i);
    std::string s;
    for (size_t g = 0; g < groups.size(); ++g) {
        // A kind without rows leaves no heading behind.
        if (by[g].empty()) continue;
        s += std::string("<section class=\"group\">\n<") + groupHeading + ">" + groups[g].heading + "</" +
             groupHeading + ">\n";
        for (int i : by[g]) s += DeclBlock(site, i, blockHeading);
        s += "</section>\n";
    }
    return s;
}

std::string ClassList(const Site& site, const std::vector<int>& classes) {
    std::string s = "<ul class=\"classes\">\n";
    for (int c : classes) {
        const Row& r = site.R(c);
        s += "<li><a href=\"" + site.Href(c) + "\">" + H(r.name) + "</a> <span class=\"kind\">" + H(r.type) + "</span>";
        // Goes through Escape alone, unlike the name beside it, which still needs the conversion
        // from CP932 done by H.
        const std::string first = FirstSentence(r.comment);
        if (!first.empty()) s += " <span class=\"summary\">" + Escape(first) + "</span>";
        s += "</li>\n";
    }
    return s + "</ul>\n";
}

// The classes are passed in separately because unitMembers does not hold those that have a page of
// their own.
std::string UnitPage(const Site& site, int u, const std::vector<int>& classes, const std::string& title) {
    const Row& r = site.R(u);
    std::string s = Head(H(r.name), title);
    s += "<h1>" + H(r.name) + " <span class=\"kind\">ユニット</span></h1>\n";
    s += DeclBlock(site, u, "h2", true);
    if (!classes.empty()) {
        s += "<section class=\"group\">\n<h2>クラスとインターフェース</h2>\n" + ClassList(site, classes) +
             "</section>\n";
    }
    auto m = site.unitMembers.find(u);
    if (m != site.unitMembers.end()) s += GroupedBlocks(site, m->second, UnitGroups(), "h2", "h3");
    return s + Foot();
}

// Visibility sections of a class page, in the order a class declares them.
int VisibilityRank(const std::string& access) {
    // The position in this list is the rank, so "Protected" gives 2; the loop bound and the 6 for
    // unknown or empty words must follow if the list changes.
    static const char* const order[] = {"published", "public", "protected", "private", "automated", "interface"};
    const std::string a = Lower(access);
    for (int k = 0; k < 6; ++k)
        if (a == order[k]) return k;
    return 6;
}

std::string ClassPage(Site& site, int c, const std::string& title) {
    const Row& r = site.R(c);
    std::string s = Head(H(r.name), title);
    s += "<h1>" + H(r.name) + " <span class=\"kind\">" + H(r.type) + "</span></h1>\n";
    // Each row in site.classes was given a unit when it was entered, so at() finds one for any
    // class that gets a page.
    const int u = site.unitOfRow.at(c);
    s += "<p class=\"unit\">ユニット: <a href=\"" + site.Href(u) + "\">" + H(site.R(u).name) + "</a></p>\n";
    const std::vector<int> chain = site.ancestry.Chain(c);
    // Beyond the last known ancestor, the name its declaration gives, if any.
    const int last = chain.empty() ? c : chain.back();
    std::string beyond;
    // With TFoo under TBar, and TBar declared as class(TComponent) while the table has no
    // TComponent, the chain is TBar and this adds TComponent as written. If the last row still has
    // an ancestor row, the chain stopped at a cycle and there is nothing to add.
    if (site.ancestry.Find(last) < 0) beyond = AncestorOf(site.R(last).declaration).name;
    if (!chain.empty() || !beyond.empty()) {
        s += "<nav class=\"ancestors\">祖先: <ol class=\"chain\">";
        for (int a : chain) {
            // The chain may contain classes the condition rejected; they are named without a link.
            if (site.OnSite(a))
                s += "<li><a href=\"" + site.Href(a) + "\">" + H(site.R(a).name) + "</a></li>";
            else
                s += "<li><span class=\"external\">" + H(site.R(a).name) + "</span></li>";
        }
        if (!beyond.empty()) s += "<li><span class=\"external\">" + H(beyond) + "</span></li>";
        s += "</ol></nav>\n";
    }
    s += DeclBlock(site, c, "h2", true);
    auto m = site.classMembers.find(c);
    if (m != site.classMembers.end()) {
        // Keyed by rank and, for unknown words only, the word itself. Known sections thus follow
        // VisibilityRank, and unknown words come after them, each in its own section, with
        // spellings that differ only in case put together.
        std::map<std::pair<int, std::string>, std::vector<int>> sections;
        for (int i : m->second) {
            const std::string& access = site.R(i).access;
            const int rank = VisibilityRank(access);
            sections[{rank, rank == 6 ? Lower(access) : std::string()}].push_back(i);
        }
        for (const auto& [key, rows] : sections) {
            // A section is never empty, as it is created by its first row, and that row's spelling
            // becomes the heading.
            const std::string& access = site.R(rows.front()).access;
            s += "<section class=\"visibility\">\n<h2>" + (access.empty() ? std::string("-") : H(access)) + "</h2>\n";
            s += GroupedBlocks(site, rows, MemberGroups(), "h3", "h4");
            s += "</section>\n";
        }
    }
    return s + Foot();
}

std::string IndexPage(const Site& site, const std::map<int, std::vector<int>>& classesOfUnit,
                      const std::string& title) {
    std::map<int, size_t> members;  // unit row -> every declaration of it on the site but its classes
    // A unit with 3 routines and two classes of 4 and 6 members counts 13 members; the two classes
    // themselves appear in the class column.
    for (const auto& [u, rows] : site.unitMembers) members[u] += rows.size();
    for (const auto& [c, rows] : site.classMembers) members[site.unitOfRow.at(c)] += rows.size();
    size_t totalMembers = 0;
    for (const auto& [u, n] : members) totalMembers += n;

    std::string s = Head({}, title);
    s += "<h1>" + title + "</h1>\n";
    s += "<p class=\"totals\">ユニット " + std::to_string(site.units.size()) + " ・ クラスとインターフェース " +
         std::to_string(site.classes.size()) + " ・ メンバー " + std::to_string(totalMembers) + "</p>\n";
    s += "<table "
         "class=\"units\">\n<thead><tr><th>ユニット</th><th>説明</th><th>クラス</th><th>メンバー</th></tr></thead>\n"
         "<tbody>\n";
    for (int u : site.units) {
        // Units without classes or without members have no entry in the maps and are shown with 0.
        auto c = classesOfUnit.find(u);
        auto m = members.find(u);
        s += "<tr><td><a href=\"" + site.Href(u) + "\">" + H(site.R(u).name) + "</a></td><td>" +
             Escape(FirstSentence(site.R(u).comment)) + "</td><td class=\"num\">" +
             std::to_string(c == classesOfUnit.end() ? 0 : c->second.size()) + "</td><td class=\"num\">" +
             std::to_string(m == members.end() ? 0 : m->second) + "</td></tr>\n";
    }
    s += "</tbody>\n</table>\n";
    return s + Foot();
}

// Sorts each class either under its ancestor or into the roots, and then prints the trees
// recursively. The classes come sorted by name, so children and roots are in that order without
// further sorting.
std::string HierarchyPage(Site& site, const std::string& title) {
    // Classes (not interfaces) under their ancestor; a class whose ancestor is not on the site
    // is a root, listed under the name its declaration gives when there is one.
    std::vector<int> classes;
    for (int c : site.classes)
        if (Lower(site.R(c).type) == "class") classes.push_back(c);
    std::map<int, std::vector<int>> children;
    std::map<std::pair<std::string, std::string>, std::vector<int>> roots;  // (lower, as written) -> roots
    for (int c : classes) {
        const int a = site.ancestry.Find(c);
        // The test a != c keeps a class that resolves to itself from becoming its own child, which
        // would leave it without a root.
        if (a >= 0 && a != c && site.OnSite(a) && Lower(site.R(a).type) == "class") {
            children[a].push_back(c);
        } else {
            // An ancestor that is known but off the site gives the label in the table's spelling;
            // for an unknown one the declaration's own text has to do. An empty label means that
            // the declaration names none.
            const std::string label = a >= 0 ? site.R(a).name : AncestorOf(site.R(c).declaration).name;
            // The lower-case part comes first so that labels sort without regard to case; the
            // spelling as written is kept for display.
            roots[{Lower(label), label}].push_back(c);
        }
    }
    std::set<int> shown;
    // A std::function because the lambda calls itself by name, which a plain auto variable would
    // not allow.
    std::function<void(std::string&, int)> node = [&](std::string& s, int c) {
        // Prints each class once and stops the recursion on a cycle of ancestors.
        if (!shown.insert(c).second) return;
        s += "<li><a href=\"" + site.Href(c) + "\">" + H(site.R(c).name) + "</a>";
        auto k = children.find(c);
        if (k != children.end()) {
            s += "<ul>";
            for (int child : k->second) node(s, child);
            s += "</ul>";
        }
        s += "</li>\n";
    };
    std::string body;
    for (const auto& [label, list] : roots) {
        // Roots without a named ancestor stand at the top level; the others are gathered under
        // their ancestor's name, shown without a link.
        if (label.second.empty()) {
            for (int c : list) node(body, c);
        } else {
            body += "<li><span class=\"external\">" + H(label.second) + "</span><ul>";
            for (int c : list) node(body, c);
            body += "</ul></li>\n";
        }
    }
    // With A under B and B under A neither is a root. A comes first by name and is printed with B
    // below it, where the second visit to A is cut off; B then counts as shown.
    for (int c : classes)  // classes on a cycle of ancestors have no root above them
        if (!shown.count(c)) node(body, c);

    std::string s = Head("クラス階層", title);
    s += "<h1>クラス階層</h1>\n";
    s += body.empty() ? std::string("<p>クラスはありません。</p>\n") : "<ul class=\"tree\">\n" + body + "</ul>\n";
    return s + Foot();
}

// Writes search-index.js. An entry such as ["TFoo",0,0,1,2,34] means kind 0, no class, unit 1 and
// the address pages[2] followed by #d34. The script in HtmlAssets.cpp reads these six values by
// position, so both sides must change together.
std::string SearchIndex(const Site& site) {
    std::vector<int> rows;
    for (size_t i = 0; i < site.rows.size(); ++i)
        if (!site.page[i].empty()) rows.push_back(static_cast<int>(i));
    std::sort(rows.begin(), rows.end(), [&](int a, int b) { return site.Before(a, b); });
    // Kinds, classes, units and pages are numbered so that the entries stay short; they are
    // listed in the order the sorted entries first name them. A unit or class is named as its
    // own row names it.
    std::map<std::string, int> kinds;
    // The entry for -1 goes with the empty first string of classList: real classes are numbered
    // from 1, and the script can treat 0 as "no class".
    std::unordered_map<int, int> units, pages, classes{{-1, 0}};  // class 0: none
    std::vector<std::string> kindList, unitList, pageList, classList{""};
    auto kindNumber = [&](const std::string& type) {
        // The next free number is the current length of the list, so number and list position
        // agree as long as each added key pushes exactly one text.
        auto [it, added] = kinds.emplace(type, static_cast<int>(kindList.size()));
        if (added) kindList.push_back(Utf8(type));
        return it->second;
    };
    // The text comes as a function and is called only when a row is first seen. This saves
    // conversions, and it is needed for class row -1, which has no row to take a name from but is
    // already in the map.
    auto rowNumber = [](std::unordered_map<int, int>& m, std::vector<std::string>& list, int row,
                        const std::function<std::string()>& text) {
        auto [it, added] = m.emplace(row, static_cast<int>(list.size()));
        if (added) list.push_back(text());
        return it->second;
    };
    std::string entries;
    // A rough size per entry, only to spare repeated growth of the string.
    entries.reserve(rows.size() * 48);
    for (int i : rows) {
        const Row& r = site.R(i);
        if (!entries.empty()) entries += ",";
        entries += "[";
        entries += JsonString(Utf8(r.name));
        entries += ",";
        entries += std::to_string(kindNumber(r.type));
        entries += ",";
        // For a member the owner is its class. A class itself has an empty cls and so is listed
        // without one.
        const int classRow = r.cls.empty() ? -1 : site.owner[static_cast<size_t>(i)];
        entries += std::to_string(rowNumber(classes, classList, classRow, [&] { return Utf8(site.R(classRow).name); }));
        entries += ",";
        // Owner and unit are set for each row that has a page, and only such rows are in the list,
        // so neither index is -1 here.
        const int unitRow = site.ownerUnit[static_cast<size_t>(i)];
        entries += std::to_string(rowNumber(units, unitList, unitRow, [&] { return Utf8(site.R(unitRow).name); }));
        entries += ",";
        const int pageRow = site.owner[static_cast<size_t>(i)];
        entries += std::to_string(
            rowNumber(pages, pageList, pageRow, [&] { return site.page[static_cast<size_t>(pageRow)]; }));
        entries += ",";
        entries += std::to_string(r.id);
        entries += "]";
    }
    auto array = [](const std::vector<std::string>& list) {
        std::string s = "[";
        for (size_t k = 0; k < list.size(); ++k) s += (k ? "," : "") + JsonString(list[k]);
        return s + "]";
    };
    const std::string json =
        "{\"format\":1,\"fields\":[\"name\",\"kind\",\"class\",\"unit\",\"page\",\"id\"],\"kinds\":" + array(kindList) +
        ",\"classes\":" + array(classList) + ",\"units\":" + array(unitList) + ",\"pages\":" + array(pageList) +
        ",\"entries\":[" + entries + "]}";
    // The JSON as a string for JSON.parse, which browsers read much faster than the same data
    // as a script's object literal.
    std::string script = "morvaneSearch.setIndex(JSON.parse('";
    // Leaves about a sixteenth of extra room for the backslashes added below; it is an estimate,
    // not a limit.
    script.reserve(json.size() + json.size() / 16 + 64);
    for (char c : json) {
        // The JSON sits in a JavaScript string in single quotes, so a backslash or single quote in
        // it needs one more backslash. An escaped quote \" in the JSON is written as \\" and
        // reaches JSON.parse as \" again.
        if (c == '\\' || c == '\'') script += '\\';
        script += c;
    }
    return script + "'));\n";
}

// --- Writing the folder --------------------------------------------------------------------

std::string Native(const std::string& cp932) { return tk::Cp932ToUtf8(cp932); }
// The way back from a file system path in UTF-8 to the CP932 of the messages.
std::string Shown(const std::string& native) { return tk::Utf8ToCp932(native); }

// Takes the path and the reason in UTF-8 and converts both for the message. An error of 0 means
// there is no system error to explain.
[[noreturn]] void Fail(const std::string& nativePath, const char* reasonUtf8, int error = 0) {
    std::string message = Shown(nativePath) + Cp(reasonUtf8);
    if (error) message += ": " + tk::SystemErrorText(error);
    throw tk::Exception(message);
}

// The files of the new site, written into its temporary folder; failures name the file as it
// will be in the target.
struct SiteFolder {
    // dir is where the files really go. shownDir is the target folder, in UTF-8 as well, since
    // Fail does the conversion.
    std::string dir, shownDir;

    void Write(const std::string& name, const std::string& bytes) const {
        const std::string path = dir + "/" + name;
        const std::string shown = shownDir + "/" + name;
        // The hook sees the path in the temporary folder, before the file exists.
        if (WriteHook()) WriteHook()(path);
        // O_EXCL makes a second file of the same name an error instead of overwriting the first.
        // The mode is reduced by the umask as usual.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) Fail(shown, " を作成できません", errno);
        size_t done = 0;
        while (done < bytes.size()) {
            // write may take fewer bytes than offered, so the rest is offered again from where it
            // stopped; a call interrupted by a signal is simply repeated.
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                // Kept before close, which may set errno itself.
                const int e = errno;
                ::close(fd);
                Fail(shown, " に書き込めません", e);
            }
            done += static_cast<size_t>(n);
        }
        // Some file systems report a failed write only on close, so its result counts as part of
        // writing.
        if (::close(fd) != 0) Fail(shown, " に書き込めません", errno);
    }
};

// Whether the folder may be replaced: it is empty, or a site this plug-in wrote.
bool Replaceable(const std::string& dir) {
    std::error_code ec;
    // An error also makes is_empty return a value, so the answer counts only without one;
    // otherwise the marker decides.
    if (fs::is_empty(dir, ec) && !ec) return true;
    const std::string index = dir + "/index.html";
    // O_NONBLOCK keeps the open from hanging if index.html happens to be a named pipe; the check
    // for a regular file then turns it down.
    const int fd = ::open(index.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    std::string head(1024, '\0');
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = ::read(fd, head.data(), head.size());
    ::close(fd);
    // The start page alone decides. Whatever else lies in the folder, files added by hand
    // included, goes when the old site is removed.
    return n > 0 && head.substr(0, static_cast<size_t>(n)).find(kGenerator) != std::string::npos;
}

// Removes a folder this run made; failures are ignored (it is only left over).
void RemoveTree(const std::string& dir) {
    // The overload with an error code does not throw, which matters because this also runs while
    // another exception is being handled.
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// Puts the folder `fresh` in place of `target`: swapped in one step where the system can,
// else the old one is moved aside first and put back when the new one cannot follow.
void Replace(const std::string& fresh, const std::string& target, bool targetExists) {
    // Both folders must be on one file system, as rename does not move across; WriteSite sees to
    // that by making the new one beside the target.
    if (!targetExists) {
        if (::rename(fresh.c_str(), target.c_str()) != 0) Fail(target, " を作成できません", errno);
        return;
    }
#ifdef RENAME_EXCHANGE
    // The exchange leaves no moment in which the target is missing: readers see either the old
    // site or the new one.
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        // After the exchange the temporary name leads to the old site, so this removes the old
        // pages and not the new ones.
        RemoveTree(fresh);  // now the old site
        return;
    }
    // Only errors that say the exchange is not supported lead on to the two renames below; any
    // other one would affect those as well.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) Fail(target, " を置き換えられません", errno);
#endif
    // Built on the unique temporary name, so it does not collide with a folder of the user.
    std::string aside = fresh + ".old";
    if (::rename(target.c_str(), aside.c_str()) != 0) Fail(target, " を置き換えられません", errno);
    // Between the two renames the target does not exist. If the second fails, the old site is
    // moved back, and errno is saved first because that move may change it.
    if (::rename(fresh.c_str(), target.c_str()) != 0) {
        const int e = errno;
        ::rename(aside.c_str(), target.c_str());
        Fail(target, " を置き換えられません", e);
    }
    RemoveTree(aside);
}

}  // namespace

// Returns the rows in row key order, with accepted as a parallel list. Rejected rows are kept too,
// as the ancestor search needs them. Rows are gathered inside the filter callback, so the callback
// has to be set before the view is opened.
TableRows ReadTable(const std::string& databaseName, TReportCondition* condition) {
    const std::string path = tk::DeclarationTableFile(databaseName);
    // Directory and file name are given to the view separately; the directory keeps its separator,
    // and without one the database name is empty.
    const size_t sep = tk::LastPathSeparator(path);
    tk::Table view;
    view.SetDatabaseName(sep == std::string::npos ? std::string() : path.substr(0, sep + 1));
    view.SetTableName(sep == std::string::npos ? path : path.substr(sep + 1));
    view.SetReadOnly(true);

    // Every row passes the filter callback once as the view reads the file in one pass; the
    // callback keeps it and the view keeps none, so no row is read a second time.
    TableRows out;
    bool collecting = true;
    // Holds the first error met in the callback. It is thrown only once the view is closed, and
    // until then further rows are passed over.
    std::string failure;
    std::unordered_map<std::string, bool> answers;
    struct Columns {
        tk::Field *id, *name, *type, *cls, *unit, *access, *modified, *declaration, *comment, *important;
    } f{};
    view.SetOnFilterRecord([&](tk::Table& t) {
        // Without the flag, calls that come after the pass, while the view is being closed, could
        // add rows again.
        if (!collecting || !failure.empty()) return false;
        try {
            // The columns are looked up on the first row only and the pointers reused for the
            // others.
            if (!f.id)
                f = {&t.FieldByName("ID"),       &t.FieldByName("NAME"),        &t.FieldByName("TYPE"),
                     &t.FieldByName("CLASS"),    &t.FieldByName("UNIT"),        &t.FieldByName("ACCESS"),
                     &t.FieldByName("MODIFIED"), &t.FieldByName("DECLARATION"), &t.FieldByName("COMMENT"),
                     &t.FieldByName("IMPORTANT")};
            Row r;
            r.id = f.id->AsInteger();
            r.name = f.name->AsString();
            r.type = f.type->AsString();
            r.cls = f.cls->AsString();
            r.unit = f.unit->AsString();
            r.access = f.access->AsString();
            // An empty MODIFIED column is what later gives a commented row its mark for review.
            r.modifiedEmpty = f.modified->IsNull();
            r.declaration = f.declaration->AsString();
            r.comment = f.comment->AsString();
            r.important = f.important->AsBoolean();
            // The answer depends on UNIT, TYPE and ACCESS only: asked once per combination.
            std::string words = r.unit + '\0' + r.type + '\0' + r.access;
            auto known = answers.find(words);
            // AcceptRow reads from the view, so it has to be asked here, while the view stands on
            // this row.
            const bool accepted = known != answers.end()
                                      ? known->second
                                      : answers.emplace(std::move(words), condition->AcceptRow(&t)).first->second;
            // Both lists grow together, and only after everything that may throw, so their indexes
            // stay in step.
            out.rows.push_back(std::move(r));
            out.accepted.push_back(accepted);
        } catch (const tk::Exception& e) {
            // An empty message would look like success to the tests on failure, so it is replaced
            // by a visible character.
            failure = e.Message().empty() ? std::string("?") : e.Message();
        }
        return false;
    });
    view.SetFiltered(true);
    view.Open();
    // The count itself is not used; asking for it makes the view run through the file and so feeds
    // the callback.
    view.RecordCount();
    collecting = false;
    view.Close();
    if (!failure.empty()) throw tk::Exception(failure);

    // Row key order, each row once.
    std::vector<size_t> order(out.rows.size());
    // Sorts indexes instead of rows, so that rows and accepted can be put into the same order
    // afterwards.
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return out.rows[a].id < out.rows[b].id; });
    TableRows sorted;
    for (size_t i : order) {
        // Equal keys are neighbours now, and the stable sort has left the one read first in front:
        // keys 3, 1, 3 give 1 and then the first 3.
        if (!sorted.rows.empty() && sorted.rows.back().id == out.rows[i].id) continue;
        sorted.rows.push_back(std::move(out.rows[i]));
        sorted.accepted.push_back(out.accepted[i]);
    }
    return sorted;
}

// Checks the target before anything is created, builds the site in a temporary folder and replaces
// the target as the last step. Until then the existing folder is not touched, so an error or a
// cancel while the pages are written leaves it as it was.
void WriteSite(const TableRows& table, const std::string& titleCp932, const std::string& targetCp932,
               const Progress& progress) {
    std::string target = Native(targetCp932);
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    if (target.empty()) throw tk::Exception(Cp("出力先のフォルダが指定されていません"));
    const fs::path targetPath(target);
    // This is why trailing slashes were removed: "out/site/" would have an empty file name. The
    // root folder still has one and is turned down below.
    std::string name = targetPath.filename().string();
    std::string parent = targetPath.parent_path().string();
    // A bare name such as "site" has no parent part; it means the current directory.
    if (parent.empty()) parent = ".";
    if (name.empty() || name == "." || name == "..") Fail(target, " はフォルダの名前ではありません");

    struct stat st {};
    bool exists = false;
    // lstat does not follow links, so a symbolic link to a folder is refused. The later rename
    // would replace the link and not the folder it leads to.
    if (::lstat(target.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) Fail(target, " はフォルダではありません");
        if (!Replaceable(target)) Fail(target, " は空でなく、このプログラムが書いたサイトでもないので置き換えません");
        exists = true;
    } else if (errno != ENOENT) {
        // Only "does not exist" counts as a free name. After any other error the state of the
        // target is unknown, and the run stops.
        Fail(target, " を調べられません", errno);
    }
    struct stat pst {};
    // Just the last folder of the path is created, never its parents. Here links are followed, so
    // the parent may be one.
    if (::stat(parent.c_str(), &pst) != 0 || !S_ISDIR(pst.st_mode)) Fail(parent, " というフォルダがありません");

    // Made beside the target so that the final rename stays within one file system. mkdtemp
    // replaces the six X in place, which is why the string must be writable and is read only
    // afterwards.
    std::string pattern = parent + "/." + name + ".tmp-XXXXXX";
    if (!::mkdtemp(pattern.data())) Fail(parent + "/." + name + ".tmp-*", " を作成できません", errno);
    const std::string fresh = pattern;
    const SiteFolder folder{fresh, target};
    try {
        Site site(table);
        // Converted and escaped once for all pages, which insert it as it is.
        const std::string title = Escape(Utf8(titleCp932));
        std::map<int, std::vector<int>> classesOfUnit;
        for (int c : site.classes) classesOfUnit[site.unitOfRow.at(c)].push_back(c);
        // One step per unit page and class page, plus five for style.css, search.js,
        // hierarchy.html, search-index.js and index.html. With 3 units and 7 classes that makes
        // 15; a further file needs a step and a higher constant.
        const int total = static_cast<int>(site.units.size() + site.classes.size()) + 5;
        int done = 0;
        const std::string what = Cp("ページ");
        // Called after each file. A false answer is turned into an exception, which takes the same
        // way out as an error and so removes the temporary folder. The call after index.html is
        // the last chance to cancel.
        auto step = [&] {
            ++done;
            if (progress && !progress(what, done, total)) throw Cancelled();
        };
        if (progress && !progress(what, 0, total)) throw Cancelled();
        folder.Write("style.css", kStyleCss);
        step();
        folder.Write("search.js", kSearchJs);
        step();
        // Stands in for units without classes, so that both branches below give a reference and no
        // list is copied.
        static const std::vector<int> none;
        for (int u : site.units) {
            auto c = classesOfUnit.find(u);
            folder.Write(site.page[static_cast<size_t>(u)],
                         UnitPage(site, u, c == classesOfUnit.end() ? none : c->second, title));
            step();
        }
        for (int c : site.classes) {
            folder.Write(site.page[static_cast<size_t>(c)], ClassPage(site, c, title));
            step();
        }
        folder.Write("hierarchy.html", HierarchyPage(site, title));
        step();
        folder.Write("search-index.js", SearchIndex(site));
        step();
        folder.Write("index.html", IndexPage(site, classesOfUnit, title));
        step();
        // The folder gets the permissions a new folder would get, not the private ones of a
        // temporary folder.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // The mask can only be read by setting it, so it is set to 0 and put back at once; it
        // belongs to the whole process. With a mask of 022 the folder gets 0755 in place of the
        // 0700 of mkdtemp.
        if (::chmod(fresh.c_str(), 0777 & ~mask) != 0) Fail(fresh, " の属性を変えられません", errno);
        Replace(fresh, target, exists);
    } catch (...) {
        // Reached by errors and by a cancel alike. The exception goes on unchanged, so the caller
        // can tell the two apart.
        RemoveTree(fresh);
        throw;
    }
}

// A total of 0 tells the caller that the length of the reading is not known. The table is read
// completely before WriteSite starts, so a read error leaves no temporary folder behind.
void Run(TReportData* data, TReportCondition* condition, const std::string& target, const std::string& title,
         const Progress& progress) {
    if (progress && !progress(Cp("読み込み"), 0, 0)) throw Cancelled();
    const TableRows table = ReadTable(data->GetDatabaseName(), condition);
    WriteSite(table, title, target, progress);
}

// "/work/demo.db" gives "demo", and only the last extension goes, so "demo.old.db" gives
// "demo.old". A name that starts with its only dot is kept whole. For a server address the table
// name is used.
std::string DefaultTitle(const std::string& databaseName) {
    if (tk::IsServerAddress(databaseName)) return tk::ServerTableName(databaseName);
    const size_t sep = tk::LastPathSeparator(databaseName);
    std::string file = sep == std::string::npos ? databaseName : databaseName.substr(sep + 1);
    const size_t dot = file.find_last_of('.');
    if (dot != std::string::npos && dot > 0) file.resize(dot);
    return file;
}

// Passing an empty function switches the hook off; with the two runners below it brings the Qt
// dialog back.
void SetFileWriteHook(std::function<void(const std::string& path)> hook) { WriteHook() = std::move(hook); }
void SetFolderRunner(FolderRunner runner) { TheFolderRunner() = std::move(runner); }
void SetInputRunner(InputRunner runner) { TheInputRunner() = std::move(runner); }

void RunWithWindow(TReportData* data, TReportCondition* condition) {
    const std::string database = data->GetDatabaseName();
    const size_t sep = tk::LastPathSeparator(database);
    // The folder dialog opens where the database lies, or in the current directory if the name has
    // no path.
    const QString start = tk::ToQString(sep == std::string::npos ? std::string(".") : database.substr(0, sep + 1));
    const QString caption = QStringLiteral("HTML Site");
    QString folder;
    if (TheFolderRunner())
        folder = TheFolderRunner()(QString::fromUtf8("サイトを書き出すフォルダ"), start);
    else
        folder = QFileDialog::getExistingDirectory(nullptr, QString::fromUtf8("サイトを書き出すフォルダ"), start);
    // An empty answer means the choice was cancelled; nothing has been created at this point.
    if (folder.isEmpty()) return;
    QString title = tk::ToQString(DefaultTitle(database));
    bool ok = false;
    if (TheInputRunner()) {
        // The runner gets the title by reference: it comes in with the proposal and goes out with
        // the entry.
        ok = TheInputRunner()(caption, QString::fromUtf8("タイトル"), title);
    } else {
        title = QInputDialog::getText(nullptr, caption, QString::fromUtf8("タイトル"), QLineEdit::Normal, title, &ok);
    }
    if (!ok) return;

    // The range 0 to 0 makes Qt show a busy bar, which suits the reading phase with its unknown
    // length.
    QProgressDialog dialog(QString::fromUtf8("サイトを書き出しています..."), QString::fromUtf8("キャンセル"), 0, 0);
    dialog.setObjectName(QStringLiteral("HtmlProgress"));
    dialog.setWindowTitle(caption);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setMinimumDuration(0);
    // Left on, these would reset and hide the dialog as soon as the value reaches the maximum,
    // though the folder is still to be put in place then.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.show();
    try {
        Run(data, condition, tk::FromQString(folder), tk::FromQString(title),
            [&](const std::string& what, int done, int total) {
                dialog.setLabelText(tk::ToQString(what));
                // The maximum moves from 0 to the number of files when writing begins, which turns
                // the busy bar into a real one.
                if (dialog.maximum() != total) dialog.setMaximum(total);
                dialog.setValue(done);
                // The work runs on the window's own thread, so a click on the cancel button is
                // noticed only when events are handled here. The dialog is application modal,
                // which keeps input from the other windows meanwhile. Exceptions other than
                // Cancelled go on to the caller.
                QCoreApplication::processEvents();
                return !dialog.wasCanceled();
            });
    } catch (const Cancelled&) {
        // nothing written: the old site stays
    }
}

}  // namespace htmlsite
