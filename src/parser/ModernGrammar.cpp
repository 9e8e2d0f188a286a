#include "parser/ModernGrammar.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "parser/TokenCutter.h"
#include "parser/UnitParser.h"
#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"

namespace {

enum SkipVariant {
    kSkipDecl,      // parameters and result, variable type, type definition
    kSkipTypePart,  // type part of a typed constant (stops at "=")
    kSkipValue,     // constant value: parentheses only
    kSkipProperty,  // property and directive arguments: square brackets too
};

// The token is the one-byte symbol `ch`.
inline bool Is(const std::string& token, char ch) { return token.size() == 1 && token[0] == ch; }

inline bool IsWord(std::string_view token, const char* lowerWord) {
    size_t i = 0;
    for (; lowerWord[i]; ++i)
        if (i >= token.size() || tk::LowerAsciiChar(token[i]) != lowerWord[i]) return false;
    return i == token.size();
}

// Words that may follow a routine heading (or a procedural type) as directives. Sorted.
constexpr std::string_view kDirectives[] = {
    "abstract",      "alias",        "assembler",    "cdecl",          "compilerproc",
    "cppdecl",       "cvar",         "deprecated",   "dispid",         "dynamic",
    "enumerator",    "experimental", "export",       "external",       "far",
    "far16",         "final",        "forward",      "hardfloat",      "inline",
    "internconst",   "internproc",   "interrupt",    "iocheck",        "library",
    "local",         "message",      "ms_abi_cdecl", "ms_abi_default", "mwpascal",
    "near",          "noinline",     "noreturn",     "nostackframe",   "oldfpccall",
    "overload",      "override",     "pascal",       "platform",       "register",
    "reintroduce",   "rtlproc",      "safecall",     "saveregisters",  "softfloat",
    "static",        "stdcall",      "syscall",      "sysv_abi_cdecl", "sysv_abi_default",
    "unimplemented", "varargs",      "vectorcall",   "virtual",        "weakexternal",
    "winapi",
};

constexpr size_t kLongestDirective = 16;

// For each length, a bit per first letter a..z that some directive word of that length has:
// most tokens asked about are told apart without a search.
struct DirectiveFilter {
    unsigned masks[kLongestDirective + 1] = {};
    constexpr DirectiveFilter() {
        for (std::string_view w : kDirectives) masks[w.size()] |= 1u << (w[0] - 'a');
    }
};
constexpr DirectiveFilter kDirectiveFilter;

bool IsDirectiveWord(std::string_view token) {
    if (token.empty() || token.size() > kLongestDirective) return false;
    char first = tk::LowerAsciiChar(token[0]);
    if (first < 'a' || first > 'z' || !(kDirectiveFilter.masks[token.size()] & (1u << (first - 'a')))) return false;
    char w[kLongestDirective];
    for (size_t i = 0; i < token.size(); ++i) w[i] = tk::LowerAsciiChar(token[i]);
    return std::binary_search(std::begin(kDirectives), std::end(kDirectives), std::string_view(w, token.size()));
}

// The identifier at the start of `ahead` (empty when none).
std::string_view WordAhead(std::string_view ahead) {
    size_t n = 0;
    while (n < ahead.size() && (std::isalnum(static_cast<unsigned char>(ahead[n])) || ahead[n] == '_')) ++n;
    return ahead.substr(0, n);
}

const std::string kEmpty;
const std::string kInterfaceAccess = "Interface";
const std::string kAccess[] = {"Private", "Protected", "Public", "Published", "Automated"};

}  // namespace

TModernGrammar::TModernGrammar(TUnitParser& parser) : parser_(parser), c_(*parser.cutter_) {}

void TModernGrammar::SyntaxError() const {
    throw tk::Exception("Syntax Error near Line " + std::to_string(c_.LineNo()) + ".");
}

// Every text taken while structured types are read is also kept by each open capture, so
// a record read member by member can still be given whole.
std::string TModernGrammar::TakeDecl() {
    std::string s = c_.TakeDeclarationText();
    for (Capture& cap : captures_) cap.decl += s;
    return s;
}

std::string TModernGrammar::TakeComment() {
    std::string s = c_.TakeCommentText();
    for (Capture& cap : captures_) cap.comment += s;
    return s;
}

void TModernGrammar::DropDecl() {
    if (captures_.empty())
        c_.DropDeclarationText();
    else
        TakeDecl();
}

void TModernGrammar::Out(Rec rec) {
    if (!captures_.empty()) {
        captures_.back().recs.push_back(std::move(rec));
        return;
    }
    parser_.DoDeclaration(rec.name, rec.type, rec.cls, rec.access, rec.decl, rec.comment);
}

void TModernGrammar::Emit(const std::string& name, const std::string& type, const std::string& cls,
                          const std::string& access) {
    std::string decl = TakeDecl();
    std::string comment = TakeComment();
    if (captures_.empty()) {
        parser_.DoDeclaration(name, type, cls, access, decl, comment);
        return;
    }
    Out(Rec{name, type, cls, access, std::move(decl), std::move(comment)});
}

void TModernGrammar::BeginCapture() {
    if (captures_.size() >= kMaxDepth) SyntaxError();
    captures_.emplace_back();
}

// Closes the innermost capture with the text committed up to now.
TModernGrammar::Capture TModernGrammar::EndCapture() {
    TakeDecl();
    TakeComment();
    Capture cap = std::move(captures_.back());
    captures_.pop_back();
    return cap;
}

// Takes tokens until `stop` has been taken at depth 0, as the standard grammar counts, or up
// to an unmatched "end".
void TModernGrammar::SkipBalanced(char stop, int variant) {
    int depth = 0;
    for (;;) {
        const std::string& t = c_.Token();
        if (t.size() == 1) {
            char ch = t[0];
            if (ch == '(' || (ch == '[' && variant == kSkipProperty))
                ++depth;
            else if (ch == ')' || (ch == ']' && variant == kSkipProperty))
                --depth;
        } else if (variant != kSkipValue) {
            if (IsWord(t, "record")) {
                ++depth;
            } else if (IsWord(t, "end")) {
                // The last member of a body may go without its ";": the body's end is left.
                if (depth == 0) return;
                --depth;
            }
        }
        std::string taken = c_.Take();
        if (depth == 0 && taken.size() == 1 && taken[0] == stop) return;
    }
}

// At "[": takes through the matching "]".
void TModernGrammar::SkipBrackets() {
    int depth = 0;
    for (;;) {
        std::string t = c_.Take();
        if (Is(t, '['))
            ++depth;
        else if (Is(t, ']') && --depth == 0)
            return;
    }
}

// At "(": takes through the matching ")".
void TModernGrammar::SkipParentheses() {
    int depth = 0;
    for (;;) {
        std::string t = c_.Take();
        if (Is(t, '('))
            ++depth;
        else if (Is(t, ')') && --depth == 0)
            return;
    }
}

// An identifier, "&" escapes included (the name without it). A token that begins beyond ASCII
// and is not an identifier (a full-width symbol, a lead byte without its trail) is no name.
std::string TModernGrammar::TakeName() {
    if (Is(c_.Token(), '&')) c_.Take();
    const std::string& t = c_.Token();
    if (!t.empty() && static_cast<unsigned char>(t[0]) >= 0x80 && !c_.TokenIsWord()) SyntaxError();
    return c_.Take();
}

// At "<" behind a generic name: appends the parameter names, "<K,V>", constraints left out.
void TModernGrammar::AppendTypeParams(std::string& name) {
    if (!Is(c_.Token(), '<')) return;
    c_.Take();
    name += '<';
    for (;;) {
        name += TakeName();
        if (Is(c_.Token(), ':')) {
            // Constraints run to the ";" or ">" that ends the group; commas separate them.
            int depth = 0;
            for (;;) {
                const std::string& t = c_.Token();
                if (depth == 0 && (Is(t, ';') || Is(t, '>'))) break;
                if (Is(t, '<'))
                    ++depth;
                else if (Is(t, '>'))
                    --depth;
                c_.Take();
            }
        }
        std::string sep = c_.Take();
        if (Is(sep, '>')) break;
        if (!Is(sep, ',') && !Is(sep, ';')) SyntaxError();
        name += ',';
    }
    name += '>';
}

// A type name as an ancestor or helper target: dotted, specialised, generic.
void TModernGrammar::TakeQualifiedType() {
    if (c_.MatchKeyword({"specialize"}) == 0) c_.Take();
    TakeName();
    for (;;) {
        if (Is(c_.Token(), '.')) {
            c_.Take();
            TakeName();
        } else if (Is(c_.Token(), '<')) {
            int depth = 0;
            do {
                std::string t = c_.Take();
                if (Is(t, '<'))
                    ++depth;
                else if (Is(t, '>'))
                    --depth;
            } while (depth > 0);
        } else {
            return;
        }
    }
}

// The current token starts a directive: a directive word not used as a name (a name is
// followed by ":", ",", "=" or "<"; in a variable "= value" may follow the directives), at
// unit level FPC's "public", or any other identifier standing alone before its ";" (a macro
// such as extdecl, which a declaration never is). At "[", a block of FPC directives
// ("[public, alias: 'x']"), told from an attribute by its first word.
bool TModernGrammar::AtDirective(bool unitLevel, bool inVariable) const {
    const std::string& t = c_.Token();
    std::string_view ahead = c_.LineAhead();
    if (Is(t, '[')) {
        std::string_view word = WordAhead(ahead);
        return IsWord(word, "public") || IsDirectiveWord(word);
    }
    char next = ahead.empty() ? '\0' : ahead[0];
    if (!IsDirectiveWord(t) && !(unitLevel && IsWord(t, "public"))) {
        unsigned char first = t.empty() ? 0 : static_cast<unsigned char>(t[0]);
        if (next != ';' || !(std::isalpha(first) || first == '_')) return false;
        return c_.MatchKeyword({"end", "private", "protected", "public", "published", "automated", "strict",
                                "implementation", "interface", "const", "type", "var", "begin", "initialization",
                                "finalization"}) < 0;
    }
    return next != ':' && next != ',' && (next != '=' || inVariable) && next != '<';
}

// Directives behind a heading's ";", each with its arguments through its own ";" (a
// directive standing last without one runs to the next ";").
void TModernGrammar::TakeDirectives(bool unitLevel, bool inVariable) {
    while (AtDirective(unitLevel, inVariable)) {
        if (Is(c_.Token(), '[')) {
            SkipBrackets();
            if (Is(c_.Token(), ';')) c_.Take();
        } else {
            SkipBalanced(';', kSkipProperty);
        }
    }
}

void TModernGrammar::Parse() {
    // The cutter is the parser's: the next parse may be a standard one.
    struct ModeGuard {
        TTokenCutter& c;
        explicit ModeGuard(TTokenCutter& cutter) : c(cutter) {
            c.SetSkipElseInsideDeclarations(true);
            c.SetLettersBeyondAscii(true);
        }
        ~ModeGuard() {
            c.SetSkipElseInsideDeclarations(false);
            c.SetLettersBeyondAscii(false);
        }
    };
    TUnitParser& p = parser_;
    if (p.fileName_.empty()) throw tk::Exception("File not found.");
    TTokenCutter& c = c_;
    c.SetTabWidth(p.tabWidth_);
    c.SetCommentFromBlankLine(p.commentFromBlankLine_);
    ModeGuard guard(c);
    c.Open(p.fileName_);
    c.CommitPending();

    // unit A.B platform; interface
    if (!IsWord(c.Take(), "unit")) throw tk::Exception("This is not a unit file [" + p.fileName_ + "].");
    p.unitName_ = TakeName();
    while (Is(c.Token(), '.')) {
        p.unitName_ += c.Take();
        p.unitName_ += TakeName();
    }
    while (c.MatchKeyword({"deprecated", "platform", "experimental", "library"}) >= 0 ||
           (!c.Token().empty() && c.Token()[0] == '\''))
        c.Take();
    if (!Is(c.Take(), ';')) SyntaxError();
    if (c.MatchKeyword({"end"}) == 0) {
        // unit X; {$include x.inc} end. -- the whole unit lives in include files
        c.Take();
        if (!Is(c.Token(), '.')) SyntaxError();
        c.CommitPending();
        c.DropDeclarationText();
        Emit(p.unitName_, "Unit", kEmpty, kEmpty);
        c.Open(std::string());
        return;
    }
    if (!IsWord(c.Take(), "interface")) SyntaxError();
    c.CommitPending();
    c.DropDeclarationText();

    if (c.MatchKeyword({"uses"}) == 0) {
        // uses A, B.C, D in 'd.pas';
        while (!Is(c.Take(), ';')) {
        }
    }
    Emit(p.unitName_, "Unit", kEmpty, kEmpty);

    enum {
        kConst,
        kType,
        kVar,
        kFunction,
        kProcedure,
        kImplementation,
        kThreadVar,
        kResourceString,
        kOperator,
        kGeneric,
        kProperty,
        kEnd
    };
    auto sectionWord = [&c] {
        return c.MatchKeyword({"const", "type", "var", "function", "procedure", "implementation", "threadvar",
                               "resourcestring", "operator", "generic", "property", "end"});
    };
    bool keep = false;  // an attribute was read: its text belongs to what follows
    for (;;) {
        int k = sectionWord();
        if (!keep) {
            c.CommitPending();
            DropDecl();
        }
        keep = false;
        if (k == kFunction || k == kProcedure || k == kOperator) {
            ParseRoutine(kEmpty, kEmpty, true);
            continue;
        }
        if (k == kGeneric) {
            c.Take();
            ParseRoutine(kEmpty, kEmpty, true);
            continue;
        }
        if (k == kImplementation) break;
        if (k == kEnd) {
            // end. with no implementation part: what follows was in include files
            c.Take();
            if (!Is(c.Token(), '.')) SyntaxError();
            break;
        }
        if (k == kProperty) {
            ParseProperty(kEmpty, kEmpty);
            continue;
        }
        if (k < 0) {
            if (Is(c.Token(), '[')) {
                SkipBrackets();
                keep = true;
            } else if (!Is(c.Take(), ';')) {
                SyntaxError();
            }
            continue;
        }
        c.Take();
        for (;;) {
            int w = sectionWord();
            // In a type section "generic" starts a generic type, unless a routine follows it.
            if (w == kGeneric && k == kType) {
                std::string_view word = WordAhead(c.LineAhead());
                if (!IsWord(word, "function") && !IsWord(word, "procedure")) w = -1;
            }
            if (w >= 0) break;
            if (Is(c.Token(), ';')) {
                c.Take();
                continue;
            }
            if (!keep) {
                c.CommitPending();
                DropDecl();
            }
            keep = false;
            if (Is(c.Token(), '[')) {
                SkipBrackets();
                keep = true;
                continue;
            }
            switch (k) {
            case kConst: ParseConstant("Const", kEmpty, kEmpty); break;
            case kType: ParseTypeDeclaration(kEmpty, kEmpty); break;
            case kVar: ParseVariables("Var", kEmpty, kEmpty, true); break;
            case kThreadVar: ParseVariables("ThreadVar", kEmpty, kEmpty, true); break;
            case kResourceString: ParseConstant("ResourceString", kEmpty, kEmpty); break;
            }
        }
    }
    c.Open(std::string());
}

void TModernGrammar::ParseConstant(const char* kind, const std::string& cls, const std::string& access) {
    c_.CommitPending();
    std::string name = TakeName();
    std::string taken = c_.Take();
    if (Is(taken, ':')) {
        SkipBalanced('=', kSkipTypePart);
        taken = "=";
    }
    if (!Is(taken, '=')) SyntaxError();
    SkipBalanced(';', kSkipValue);
    TakeDirectives(cls.empty());
    Emit(name, kind, cls, access);
}

void TModernGrammar::ParseVariables(const char* kind, const std::string& cls, const std::string& access,
                                    bool unitLevel) {
    names_.clear();
    for (;;) {
        names_.push_back(TakeName());
        if (Is(c_.Token(), ':')) break;
        if (!Is(c_.Take(), ',')) SyntaxError();
    }
    std::vector<std::string> names;
    names.swap(names_);
    SkipBalanced(';', kSkipDecl);
    TakeDirectives(unitLevel, true);
    std::string decl = TakeDecl();
    std::string comment = TakeComment();
    if (captures_.empty()) {
        const std::string type = kind;
        for (const std::string& name : names) parser_.DoDeclaration(name, type, cls, access, decl, comment);
        return;
    }
    for (const std::string& name : names) Out(Rec{name, kind, cls, access, decl, comment});
}

void TModernGrammar::ParseRoutine(const std::string& cls, const std::string& access, bool unitLevel) {
    static const char* const kKinds[] = {"Function", "Procedure", "Constructor", "Destructor", "Function"};
    int k = c_.MatchKeyword({"function", "procedure", "constructor", "destructor", "operator"});
    if (k < 0 || (unitLevel && (k == 2 || k == 3))) SyntaxError();
    c_.Take();
    std::string name;
    if (k == 4) {
        // operator + (...), operator := (...), operator Implicit(...)
        while (!Is(c_.Token(), '(')) {
            name += c_.Take();
            if (name.size() > 40) SyntaxError();
        }
    } else {
        name = TakeName();
        AppendTypeParams(name);
        // Method mapping: procedure IFoo.Bar = Baz;
        if (Is(c_.Token(), '.')) {
            c_.Take();
            name += ".";
            name += TakeName();
            AppendTypeParams(name);
            if (!Is(c_.Take(), '=')) SyntaxError();
            TakeName();
            if (!Is(c_.Take(), ';')) SyntaxError();
            Emit(name, "MethodMapping", cls, kInterfaceAccess);
            return;
        }
    }
    SkipBalanced(';', kSkipDecl);
    TakeDirectives(unitLevel);
    Emit(name, kKinds[k], cls, access);
}

void TModernGrammar::ParseProperty(const std::string& owner, const std::string& access) {
    c_.Take();
    std::string name = TakeName();
    if (!Is(c_.Token(), ';'))
        SkipBalanced(';', kSkipProperty);
    else
        c_.Take();
    for (;;) {
        if (c_.MatchKeyword(
                {"default", "nodefault", "deprecated", "experimental", "platform", "library", "unimplemented"}) < 0)
            break;
        std::string_view ahead = c_.LineAhead();
        if (!ahead.empty() && (ahead[0] == ':' || ahead[0] == ',')) break;  // a field of that name
        SkipBalanced(';', kSkipProperty);
    }
    Emit(name, "Property", owner, access);
}

// Reads one "Name = ..." of a type section (or a nested one) and returns the name.
std::string TModernGrammar::ParseTypeDeclaration(const std::string& cls, const std::string& access) {
    TTokenCutter& c = c_;
    if (c.MatchKeyword({"generic"}) == 0) c.Take();
    std::string name = TakeName();
    AppendTypeParams(name);
    if (!Is(c.Take(), '=')) SyntaxError();
    if (c.MatchKeyword({"type"}) == 0) {
        c.Take();
        if (c.MatchKeyword({"helper"}) == 0) {
            ParseHelper(name, cls, access);
            return name;
        }
    }
    while (c.MatchKeyword({"packed", "bitpacked"}) >= 0) c.Take();
    int k = c.MatchKeyword({"class", "objcclass", "cppclass", "objccategory", "object", "record", "interface",
                            "objcprotocol", "dispinterface", "procedure", "function", "reference"});
    if (k >= 0 && k <= 3) {
        c.Take();
        if (c.MatchKeyword({"of"}) != 0) {
            ParseClass(name, k != 0, cls, access);
            return name;
        }
        // class of X: an ordinary type from here on
    } else if (k == 4) {
        c.Take();
        ParseObject(name, cls, access);
        return name;
    } else if (k == 5) {
        c.Take();
        if (c.MatchKeyword({"helper"}) == 0)
            ParseHelper(name, cls, access);
        else
            ParseRecord(name, cls, access);
        return name;
    } else if (k == 6 || k == 7) {
        ParseInterface(name, "Interface", cls, access);
        return name;
    } else if (k == 8) {
        ParseInterface(name, "DispInterface", cls, access);
        return name;
    }
    bool procedural = k >= 9;
    SkipBalanced(';', kSkipDecl);
    if (procedural) TakeDirectives(cls.empty());
    Emit(name, "Type", cls, access);
    return name;
}

// A type declared inside a class, record or object: one record with its whole text.
void TModernGrammar::ParseNestedType(const std::string& owner, const std::string& access) {
    BeginCapture();
    std::string name = ParseTypeDeclaration(owner, access);
    Capture cap = EndCapture();
    if (cap.recs.empty()) return;  // a forward declaration
    Out(Rec{name, "Type", owner, access, std::move(cap.decl), std::move(cap.comment)});
}

void TModernGrammar::TakeEnd() {
    c_.Take();  // end
    // end; or end deprecated 'x';
    SkipBalanced(';', kSkipValue);
}

// Behind "class": modifiers, helper, ancestors, then the body.
void TModernGrammar::ParseClass(const std::string& name, bool foreign, const std::string& cls,
                                const std::string& access) {
    TTokenCutter& c = c_;
    if (c.MatchKeyword({"helper"}) == 0) {
        ParseHelper(name, cls, access);
        return;
    }
    while (c.MatchKeyword({"abstract", "sealed"}) >= 0) c.Take();
    if (c.MatchKeyword({"external"}) == 0) {
        c.Take();
        if (!c.Token().empty() && c.Token()[0] == '\'') c.Take();
        if (c.MatchKeyword({"name"}) == 0) {
            c.Take();
            c.Take();
        }
    }
    if (Is(c.Token(), '(')) SkipParentheses();
    if (Is(c.Token(), ';') && foreign) {
        // objcclass external; -- a class of another language made known, an ordinary type
        c.Take();
        Emit(name, "Type", cls, access);
        return;
    }
    if (Is(c.Token(), ';')) {
        // Forward declaration, or a class made only of its ancestor list.
        c.Take();
        DropDecl();
        TakeComment();
        return;
    }
    Emit(name, "Class", cls, access);
    ParseMembers(name, kClass);
    TakeEnd();
}

// At "helper": helper [(Ancestor)] for Target, then the body.
void TModernGrammar::ParseHelper(const std::string& name, const std::string& cls, const std::string& access) {
    TTokenCutter& c = c_;
    c.Take();
    if (Is(c.Token(), '(')) SkipParentheses();
    if (c.MatchKeyword({"for"}) != 0) SyntaxError();
    c.Take();
    TakeQualifiedType();
    Emit(name, "Class", cls, access);
    ParseMembers(name, kHelper);
    TakeEnd();
}

void TModernGrammar::ParseObject(const std::string& name, const std::string& cls, const std::string& access) {
    TTokenCutter& c = c_;
    while (c.MatchKeyword({"abstract", "sealed"}) >= 0) c.Take();
    if (Is(c.Token(), '(')) SkipParentheses();
    if (Is(c.Token(), ';')) {
        c.Take();
        DropDecl();
        TakeComment();
        return;
    }
    Emit(name, "Type", cls, access);
    ParseMembers(name, kObject);
    TakeEnd();
}

// Behind "record". Read member by member; given whole when it held only fields.
void TModernGrammar::ParseRecord(const std::string& name, const std::string& cls, const std::string& access) {
    BeginCapture();
    Emit(name, "Type", cls, access);
    bool plain = ParseMembers(name, kRecord);
    TakeEnd();
    Capture cap = EndCapture();
    if (plain) {
        Out(Rec{name, "Type", cls, access, std::move(cap.decl), std::move(cap.comment)});
        return;
    }
    for (Rec& r : cap.recs) Out(std::move(r));
}

// At "interface" (or "dispinterface", "objcprotocol").
void TModernGrammar::ParseInterface(const std::string& name, const char* kind, const std::string& cls,
                                    const std::string& access) {
    TTokenCutter& c = c_;
    c.Take();
    bool external = c.MatchKeyword({"external"}) == 0;
    if (external) {
        c.Take();
        if (!c.Token().empty() && c.Token()[0] == '\'') c.Take();
        if (c.MatchKeyword({"name"}) == 0) {
            c.Take();
            c.Take();
        }
        if (Is(c.Token(), ';')) {
            // objcprotocol external name 'x'; -- made known, an ordinary type
            c.Take();
            Emit(name, "Type", cls, access);
            return;
        }
    }
    if (Is(c.Token(), ';')) {
        // Forward declaration: its comments stay collected for the next record.
        c.Take();
        return;
    }
    if (Is(c.Token(), '(')) SkipParentheses();
    if (Is(c.Token(), '[')) SkipBrackets();
    Emit(name, kind, cls, access);
    ParseMembers(name, kInterface);
    TakeEnd();
}

bool TModernGrammar::ParseMembers(const std::string& owner, BodyKind kind) {
    TTokenCutter& c = c_;
    enum { kFields, kConsts, kTypes } section = kFields;
    const std::string* access = kind == kInterface ? &kInterfaceAccess : kind == kClass ? &kAccess[3] : &kAccess[2];
    bool plain = true;
    bool keep = false;  // an attribute was read: its text belongs to the member that follows
    enum {
        kEnd,
        kPrivate,
        kProtected,
        kPublic,
        kPublished,
        kAutomated,
        kStrict,
        kClassWord,
        kProcedure,
        kFunction,
        kConstructor,
        kDestructor,
        kOperator,
        kProperty,
        kVar,
        kConst,
        kType,
        kThreadVar,
        kCase,
        kGeneric,
        kResourceString,
        kRequired,
        kOptional
    };
    for (;;) {
        if (!keep) {
            c.CommitPending();
            DropDecl();
        }
        keep = false;
        if (Is(c.Token(), ';')) {
            c.Take();
            continue;
        }
        if (Is(c.Token(), '[')) {
            SkipBrackets();
            keep = true;
            plain = false;
            continue;
        }
        int k = c.MatchKeyword(
            {"end",       "private",   "protected",   "public",     "published",      "automated", "strict",  "class",
             "procedure", "function",  "constructor", "destructor", "operator",       "property",  "var",     "const",
             "type",      "threadvar", "case",        "generic",    "resourcestring", "required",  "optional"});
        // A member named like a section word is a field ("Type: Integer").
        if (k > kEnd) {
            std::string_view ahead = c.LineAhead();
            if (!ahead.empty() && (ahead[0] == ':' || ahead[0] == ',')) k = -1;
        }
        if (k == kEnd) break;
        if (k != kCase && k >= 0) plain = false;
        switch (k) {
        case kPrivate:
        case kProtected:
        case kPublic:
        case kPublished:
        case kAutomated:
            if (kind != kInterface) access = &kAccess[k - kPrivate];
            section = kFields;
            c.Take();
            break;
        case kRequired:
        case kOptional:
            section = kFields;
            c.Take();
            break;
        case kStrict:
            c.Take();
            k = c.MatchKeyword({"private", "protected"});
            if (k < 0) SyntaxError();
            if (kind != kInterface) access = &kAccess[k];
            section = kFields;
            c.Take();
            break;
        case kClassWord:
            c.Take();
            if (c.MatchKeyword({"var", "threadvar"}) >= 0) {
                c.Take();
                section = kFields;
            } else if (c.MatchKeyword({"property"}) == 0) {
                ParseProperty(owner, *access);
            } else {
                ParseRoutine(owner, *access, false);
            }
            break;
        case kGeneric:
            c.Take();
            if (c.MatchKeyword({"class"}) == 0) c.Take();
            ParseRoutine(owner, *access, false);
            break;
        case kProcedure:
        case kFunction:
        case kConstructor:
        case kDestructor:
        case kOperator:
            section = kFields;
            ParseRoutine(owner, *access, false);
            break;
        case kProperty:
            section = kFields;
            ParseProperty(owner, *access);
            break;
        case kVar:
        case kThreadVar:
            section = kFields;
            c.Take();
            break;
        case kConst:
        case kResourceString:
            section = kConsts;
            c.Take();
            break;
        case kType:
            section = kTypes;
            c.Take();
            break;
        case kCase: {
            // Variant part: runs to the body's end, which is left for the caller.
            int depth = 0;
            for (;;) {
                const std::string& t = c.Token();
                if (Is(t, '(')) {
                    ++depth;
                } else if (Is(t, ')')) {
                    --depth;
                } else if (IsWord(t, "record")) {
                    ++depth;
                } else if (IsWord(t, "end")) {
                    if (depth == 0) break;
                    --depth;
                }
                c.Take();
            }
            break;
        }
        default:
            if (kind == kInterface) SyntaxError();
            if (section == kConsts) {
                plain = false;
                ParseConstant("Const", owner, *access);
            } else if (section == kTypes) {
                plain = false;
                ParseNestedType(owner, *access);
            } else {
                ParseVariables("Var", owner, *access, false);
            }
        }
    }
    return plain;
}
