/*
 * Reads a Pascal unit from its head to the word "implementation" and reports its declarations as
 * records through OnDeclaration. SetFileName must succeed first; Parse then either hands over to
 * TModernGrammar or descends through the Parse methods here, all pulling from the shared cutter_.
 * The cutter holds one token of lookahead and collects source and comment text as tokens are
 * taken, so the points where text is committed, dropped or emitted decide what each record
 * contains. Errors leave as tk::Exception and end the parse.
 */
#include "parser/UnitParser.h"

#include <sys/stat.h>

#include "parser/ModernGrammar.h"
#include "parser/TokenCutter.h"
#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"

namespace {

// Variants of the balanced skip: which tokens open and close a level.
enum SkipVariant {
    kSkipDecl,      // routine parameters and result, variable type, type definition
    // Counts the same tokens as kSkipDecl, parentheses and record/end; only the stop symbol passed
    // by the caller differs.
    kSkipTypePart,  // type part of a typed constant (stops at "=")
    kSkipValue,     // constant value: parentheses only
    kSkipProperty,  // property: square brackets too
};

// Compares without regard to ASCII case, provided lowerWord is already lower-case. The final
// length test rejects longer tokens: "ends" matches all of "end" but has one character left over.
inline bool IsWord(const std::string& token, const char* lowerWord) {
    size_t i = 0;
    for (; lowerWord[i]; ++i)
        if (i >= token.size() || tk::LowerAsciiChar(token[i]) != lowerWord[i]) return false;
    return i == token.size();
}

const std::string kEmpty;
const std::string kInterfaceAccess = "Interface";

}  // namespace

TUnitParser::TUnitParser(QObject* owner) : QObject(owner), cutter_(std::make_unique<TTokenCutter>()) {
    setObjectName(QStringLiteral("UnitParser"));
}

TUnitParser::~TUnitParser() = default;

// On failure the name is cleared before the throw, so a later Parse in the standard grammar raises
// "File not found." instead of reading an earlier file.
void TUnitParser::SetFileName(const std::string& fileName) {
    fileName_ = fileName;
    struct stat st;
    std::string local = tk::LocalFileName(fileName_);
    // Only regular files count: a directory is not a unit, and a device or pipe could
    // block or never end.
    if (fileName_.empty() || ::stat(local.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        fileName_.clear();
        throw tk::Exception("File not found.");
    }
    QDateTime t = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(st.st_mtime), Qt::LocalTime);
    // Rounds the time down to an even second: 12:00:07 has remainder 1 and becomes 12:00:06, while
    // 12:00:06 stays as it is.
    fileDate_ = t.addSecs(-(t.time().second() % 2));
}

void TUnitParser::DoDeclaration(const std::string& Name, const std::string& Type, const std::string& Class,
                                const std::string& Access, const std::string& Declaration, const std::string& Comment) {
    if (!OnDeclaration) return;
    TDeclarationRec rec{Name, Type, unitName_, Class, Access, Declaration, Comment};
    OnDeclaration(this, rec);
}

// The number is the line where the cutter stands, just behind the lookahead token. When the
// offending token has already been taken, this can be a later line than the one it stood on.
void TUnitParser::SyntaxError() const {
    throw tk::Exception("Syntax Error near Line " + std::to_string(cutter_->LineNo()) + ".");
}

// Both texts are emptied by being taken, so call this once per declaration, after its last token.
// The lookahead token is not committed yet and stays out of the record.
void TUnitParser::Emit(const std::string& name, const std::string& type, const std::string& cls,
                       const std::string& access) {
    std::string declaration = cutter_->TakeDeclarationText();
    std::string comment = cutter_->TakeCommentText();
    DoDeclaration(name, type, cls, access, declaration, comment);
}

// Takes tokens until `stop` has been taken at depth 0. The depth is adjusted on each
// token before it is taken, so the stop symbol never changes it when it is tested.
void TUnitParser::SkipBalanced(char stop, int variant) {
    // For "(a: Integer; b: Integer): Integer;" the "(" raises depth to 1, so the first ";" is
    // passed; ")" brings it back to 0 and the last ";" ends the skip. If the stop never comes, the
    // cutter raises "File End.".
    int depth = 0;
    for (;;) {
        const std::string& t = cutter_->Token();
        if (t.size() == 1) {
            char c = t[0];
            if (c == '(' || (c == '[' && variant == kSkipProperty))
                ++depth;
            else if (c == ')' || (c == ']' && variant == kSkipProperty))
                --depth;
        } else if (variant != kSkipValue) {
            if (IsWord(t, "record"))
                ++depth;
            else if (IsWord(t, "end"))
                --depth;
        }
        // t refers to the cutter's own token, which this call replaces, so it must not be used
        // below. Literals keep their quotes, so a quoted semicolon is three characters long and
        // never matches stop.
        std::string taken = cutter_->Take();
        if (depth == 0 && taken.size() == 1 && taken[0] == stop) return;
    }
}

// Names in this grammar are ASCII letters, digits and '_'. A name that begins with a byte
// beyond ASCII (a double-byte character, a kana, a lead byte standing alone), or that runs on
// into one, is a syntax error: taken as the grammar cuts it, it would be a name cut short or the
// first byte of a character.
std::string TUnitParser::TakeName() {
    TTokenCutter& c = *cutter_;
    auto beyondAscii = [&c] { return !c.Token().empty() && static_cast<unsigned char>(c.Token()[0]) >= 0x80; };
    if (beyondAscii()) SyntaxError();
    std::string name = c.Take();
    // After Take the current token is the one behind the name. It is an error only if it touches
    // the name; with a blank, comment or line break between them the name is complete and the
    // caller judges what follows.
    if (beyondAscii() && c.TokenFollowsDirectly()) SyntaxError();
    return name;
}

// Counts no nesting and stops at the first exact match, which is taken too.
void TUnitParser::TakeThrough(const char* symbol) {
    while (cutter_->Take() != symbol) {
    }
}

void TUnitParser::TakeThroughDispId() {
    while (!IsWord(cutter_->Take(), "dispid")) {
    }
}

void TUnitParser::Parse() {
    if (dialect_ == TDialect::Modern) {
        TModernGrammar(*this).Parse();
        return;
    }
    if (fileName_.empty()) throw tk::Exception("File not found.");
    TTokenCutter& c = *cutter_;
    // The settings must be in place before Open, because Open already reads the first line,
    // expanding its tabs, and cuts the first token.
    c.SetTabWidth(tabWidth_);
    c.SetCommentFromBlankLine(commentFromBlankLine_);
    c.Open(fileName_);
    c.CommitPending();

    // unit Name; interface
    if (!IsWord(c.Take(), "unit")) throw tk::Exception("This is not a unit file [" + fileName_ + "].");
    unitName_ = TakeName();
    if (c.Take() != ";") SyntaxError();
    if (!IsWord(c.Take(), "interface")) SyntaxError();
    // Brings in the comments waiting in front of the next token, then drops the text of the unit
    // head. The unit record thus keeps the comments, but its declaration text starts at "uses" or
    // is empty.
    c.CommitPending();
    c.DropDeclarationText();

    // The unit record carries the uses clause and every comment up to its last line.
    if (c.MatchKeyword({"uses"}) < 0) {
        Emit(unitName_, "Unit", kEmpty, kEmpty);
    } else {
        c.Take();
        for (;;) {
            // The name itself is not stored; used units appear only in the declaration text of the
            // unit record.
            TakeName();
            std::string sep = c.Take();
            if (sep == ";") break;
            if (sep != ",") SyntaxError();
        }
        Emit(unitName_, "Unit", kEmpty, kEmpty);
    }

    // The order must match the word list in sectionWord, since MatchKeyword returns the index of
    // the word found.
    enum { kConst, kType, kVar, kFunction, kProcedure, kImplementation, kThreadVar, kResourceString };
    auto sectionWord = [&c] {
        return c.MatchKeyword(
            {"const", "type", "var", "function", "procedure", "implementation", "threadvar", "resourcestring"});
    };
    for (;;) {
        int k = sectionWord();
        c.CommitPending();
        c.DropDeclarationText();
        if (k == kFunction || k == kProcedure) {
            // The keyword is still current here; ParseRoutine matches it again to choose the kind.
            ParseRoutine(kEmpty, kEmpty);
            continue;
        }
        if (k == kImplementation) break;
        if (k < 0) {
            if (c.Take() != ";") SyntaxError();
            continue;
        }
        c.Take();
        // A section stays open until the next section word, so "const A = 1; B = 2;" yields two
        // records from one "const".
        while (sectionWord() < 0) {
            if (c.Token() == ";") {
                c.Take();
                continue;
            }
            c.CommitPending();
            c.DropDeclarationText();
            switch (k) {
            case kConst: ParseConstant("Const"); break;
            case kType: ParseTypeDeclaration(); break;
            case kVar: ParseVariables("Var", kEmpty, kEmpty); break;
            case kThreadVar: ParseVariables("ThreadVar", kEmpty, kEmpty); break;
            case kResourceString: ParseConstant("ResourceString"); break;
            }
        }
    }
    // An empty name only closes the file, after which LineNo gives -1.
    c.Open(std::string());
}

void TUnitParser::ParseConstant(const char* kind) {
    TTokenCutter& c = *cutter_;
    c.CommitPending();
    c.DropDeclarationText();
    std::string name = TakeName();
    std::string taken = c.Take();
    if (taken == ":") {
        SkipBalanced('=', kSkipTypePart);
        // SkipBalanced has already taken the "=", so taken is set to let typed and untyped
        // constants share the check below.
        taken = "=";
    }
    if (taken != "=") SyntaxError();
    // In "(X: 1; Y: 2);" the inner ";" lies at depth 1 and does not end the constant.
    SkipBalanced(';', kSkipValue);
    Emit(name, kind, kEmpty, kEmpty);
}

void TUnitParser::ParseVariables(const char* kind, const std::string& cls, const std::string& access) {
    TTokenCutter& c = *cutter_;
    names_.clear();
    for (;;) {
        names_.push_back(TakeName());
        if (c.Token() == ":") break;
        if (c.Take() != ",") SyntaxError();
    }
    SkipBalanced(';', kSkipDecl);
    // Taken once, ahead of the loop, because taking empties the captures. "A, B: Integer;" gives
    // two records, each with the full text and the same comment.
    std::string declaration = c.TakeDeclarationText();
    std::string comment = c.TakeCommentText();
    std::string type = kind;
    for (const std::string& name : names_) DoDeclaration(name, type, cls, access, declaration, comment);
}

void TUnitParser::ParseRoutine(const std::string& cls, const std::string& access) {
    static const char* const kKinds[] = {"Function", "Procedure", "Constructor", "Destructor"};
    TTokenCutter& c = *cutter_;
    // The word order must match kKinds, which is indexed by k.
    int k = c.MatchKeyword({"function", "procedure", "constructor", "destructor"});
    if (k < 0) SyntaxError();
    c.Take();
    std::string name = TakeName();

    // Method mapping: procedure IFoo.Bar = Baz;
    if (c.Token() == ".") {
        c.Take();
        name += ".";
        name += TakeName();
        if (c.Take() != "=") SyntaxError();
        TakeName();
        if (c.Take() != ";") SyntaxError();
        // The access passed in is ignored for a mapping, and the target name survives only in the
        // declaration text.
        Emit(name, "MethodMapping", cls, kInterfaceAccess);
        return;
    }

    SkipBalanced(';', kSkipDecl);
    // Directive groups, each at most once and only in this order.
    if (c.MatchKeyword({"virtual", "dynamic", "message", "override"}) >= 0) TakeThrough(";");
    if (c.MatchKeyword({"register", "pascal", "cdecl", "stdcall", "safecall"}) >= 0) TakeThrough(";");
    if (c.MatchKeyword({"abstract", "assembler"}) >= 0) TakeThrough(";");
    // Emitting after the directives keeps them, and a comment behind the last one on its line, in
    // this routine's record.
    Emit(name, kKinds[k], cls, access);
}

void TUnitParser::ParseTypeDeclaration() {
    TTokenCutter& c = *cutter_;
    std::string name = TakeName();
    if (c.Take() != "=") SyntaxError();
    if (c.MatchKeyword({"class"}) == 0) {
        // "class" has to be taken to see whether "of" follows, so ParseClassBody starts behind its
        // keyword, while the two interface bodies start on theirs and take it themselves.
        c.Take();
        if (c.MatchKeyword({"of"}) != 0) {
            ParseClassBody(name);
            return;
        }
        // class of X: a metaclass, an ordinary type from here on
    } else if (c.MatchKeyword({"dispinterface"}) == 0) {
        ParseDispInterfaceBody(name);
        return;
    } else if (c.MatchKeyword({"interface"}) == 0) {
        ParseInterfaceBody(name);
        return;
    }

    // Noted before the skip, which consumes the keyword. Without this test, a type named like a
    // calling convention would be swallowed as a directive of the type before it.
    bool procedural = c.MatchKeyword({"function", "procedure"}) >= 0;
    SkipBalanced(';', kSkipDecl);
    if (procedural && c.MatchKeyword({"register", "pascal", "cdecl", "stdcall"}) >= 0) TakeThrough(";");
    Emit(name, "Type", kEmpty, kEmpty);
}

void TUnitParser::ParseClassBody(const std::string& name) {
    static const std::string kAccess[] = {"Private", "Protected", "Public", "Published", "Automated"};
    TTokenCutter& c = *cutter_;
    if (c.Token() == "(") {
        do {
            c.Take();    // "(" or ","
            TakeName();  // ancestor or interface name
        } while (c.Token() == ",");
        if (c.Take() != ")") SyntaxError();
    }
    if (c.Token() == ";") {
        // Forward declaration, or a class made only of its ancestor list.
        c.Take();
        c.DropDeclarationText();
        // Discards the comments committed so far; those on later lines are still pending and go to
        // what follows.
        c.TakeCommentText();
        return;
    }
    Emit(name, "Class", kEmpty, kEmpty);

    // Members in front of the first access word count as Published.
    const std::string* access = &kAccess[3];
    for (;;) {
        c.CommitPending();
        c.DropDeclarationText();
        // Indexes 0 to 4 must stay in step with kAccess. A token not listed is read as the first
        // name of a field declaration.
        int k = c.MatchKeyword({"private", "protected", "public", "published", "automated", "class", "procedure",
                                "function", "constructor", "destructor", "property", "end", ";"});
        if (k >= 0 && k <= 4) {
            access = &kAccess[k];
            c.Take();
        } else if (k == 12) {
            c.Take();
        } else if (k == 5) {
            // Taking "class" here leaves it in the declaration text, but the record's kind is
            // still that of the routine.
            c.Take();
            ParseRoutine(name, *access);
        } else if (k >= 6 && k <= 9) {
            ParseRoutine(name, *access);
        } else if (k == 10) {
            ParseProperty(name, *access);
        } else if (k == 11) {
            break;
        } else {
            ParseVariables("Var", name, *access);
        }
    }
    c.Take();
    if (c.Take() != ";") SyntaxError();
}

void TUnitParser::ParseInterfaceBody(const std::string& name) {
    TTokenCutter& c = *cutter_;
    c.Take();
    if (c.Token() == ";") {
        // Forward declaration: its comments stay collected for the next record.
        c.Take();
        return;
    }
    if (c.Token() == "(") TakeThrough(")");
    if (c.Token() == "[") {
        c.Take();
        // The whole quoted literal between the brackets is a single token, so one Take passes it.
        c.Take();
        if (c.Take() != "]") SyntaxError();
    }
    Emit(name, "Interface", kEmpty, kEmpty);

    for (;;) {
        c.CommitPending();
        c.DropDeclarationText();
        int k = c.MatchKeyword({"property", "procedure", "function", "end", ";"});
        if (k == 0)
            ParseProperty(name, kInterfaceAccess);
        else if (k == 1 || k == 2)
            ParseRoutine(name, kInterfaceAccess);
        else if (k == 3)
            break;
        else if (k == 4)
            c.Take();
        else
            SyntaxError();
    }
    c.Take();
    if (c.Take() != ";") SyntaxError();
}

void TUnitParser::ParseDispInterfaceBody(const std::string& name) {
    TTokenCutter& c = *cutter_;
    c.Take();
    if (c.Token() == ";") {
        c.Take();
        return;
    }
    if (c.Take() != "[") SyntaxError();
    c.Take();
    if (c.Take() != "]") SyntaxError();
    Emit(name, "DispInterface", kEmpty, kEmpty);

    // Members are found by their dispid directive, not by bracket counting.
    for (;;) {
        c.CommitPending();
        c.DropDeclarationText();
        int k = c.MatchKeyword({"property", "procedure", "function", "end", ";"});
        if (k == 0) {
            c.Take();
            std::string member = TakeName();
            // Semicolons between parameters, or in front of the directive, do not matter: in
            // "Foo(a: Integer; b: Integer); dispid 5;" everything through "dispid" is passed, then
            // the rest through the next ";".
            TakeThroughDispId();
            TakeThrough(";");
            if (c.MatchKeyword({"default"}) == 0) {
                c.Take();
                if (c.Take() != ";") SyntaxError();
            }
            Emit(member, "Property", name, kInterfaceAccess);
        } else if (k == 1 || k == 2) {
            c.Take();
            std::string member = TakeName();
            TakeThroughDispId();
            TakeThrough(";");
            Emit(member, k == 1 ? "Procedure" : "Function", name, kInterfaceAccess);
        } else if (k == 3) {
            break;
        } else if (k == 4) {
            c.Take();
        } else {
            SyntaxError();
        }
    }
    c.Take();
    if (c.Take() != ";") SyntaxError();
}

void TUnitParser::ParseProperty(const std::string& owner, const std::string& access) {
    TTokenCutter& c = *cutter_;
    c.Take();
    std::string name = TakeName();
    if (c.Token() != ";") {
        // Square brackets count here, so the ";" in "Items[i: Integer; j: Integer]" does not end
        // the property. A "default 0" among the specifiers is passed as well; only a "default"
        // behind the closing ";" reaches the test below.
        SkipBalanced(';', kSkipProperty);
        if (c.MatchKeyword({"default"}) == 0) {
            c.Take();
            if (c.Take() != ";") SyntaxError();
        }
    } else {
        c.Take();
    }
    Emit(name, "Property", owner, access);
}
