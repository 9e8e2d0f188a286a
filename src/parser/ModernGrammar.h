#pragma once
#include <string>
#include <vector>

class TTokenCutter;
class TUnitParser;

// The modern dialect of TUnitParser: reads a unit's interface part as current Delphi and Free
// Pascal write it and emits through the parser's DoDeclaration, with the same record kinds
// and the same captures as the standard grammar.
//
// What it reads beyond the standard grammar: routine directives of every kind in any order,
// FPC's [public, alias: 'x'] blocks, generics (the type parameters are part of the name:
// "TList<T>", "TDict<K,V>", constraints left out), records with methods, objects, helpers,
// strict sections, nested type/const/var/class var sections, attributes, operators, unit
// names with dots and hint directives, and names with letters beyond ASCII (kanji, kana,
// full-width letters; see TTokenCutter::SetLettersBeyondAscii).
//
// How constructs become records:
//   - a class, class helper or record helper: "Class", then its members;
//   - an object: "Type" for its heading, then its members as for a class;
//   - a record holding only fields and variant parts: one "Type" record with its whole
//     text, as the standard grammar gives it; any other record: "Type" for its heading,
//     then its members;
//   - fields and class var: "Var"; methods by their keyword; operator and class operator:
//     "Function"; a nested type: one "Type" record with its whole text, Class = the outer
//     type; a nested constant: "Const"; strict private/protected: "Private"/"Protected".
//
// Conditionals are not evaluated: both branches are read, except that an {$else} inside a
// declaration (see TTokenCutter::SetSkipElseInsideDeclarations) ends the conditional there.
// Failures raise the parser's own messages; nesting deeper than kMaxDepth is a syntax error.
class TModernGrammar {
public:
    explicit TModernGrammar(TUnitParser& parser);
    void Parse();

private:
    struct Rec {
        std::string name, type, cls, access, decl, comment;
    };
    // Records held back while a structured type is read, and every byte of text taken meanwhile.
    struct Capture {
        std::vector<Rec> recs;
        std::string decl, comment;
    };
    enum BodyKind { kClass, kObject, kRecord, kHelper, kInterface };
    static constexpr size_t kMaxDepth = 32;

    [[noreturn]] void SyntaxError() const;
    std::string TakeDecl();
    std::string TakeComment();
    void DropDecl();
    void Out(Rec rec);
    void Emit(const std::string& name, const std::string& type, const std::string& cls, const std::string& access);
    void BeginCapture();
    Capture EndCapture();

    void SkipBalanced(char stop, int variant);
    void SkipBrackets();
    void SkipParentheses();
    std::string TakeName();
    void AppendTypeParams(std::string& name);
    void TakeQualifiedType();
    bool AtDirective(bool unitLevel, bool inVariable) const;
    void TakeDirectives(bool unitLevel, bool inVariable = false);

    void ParseConstant(const char* kind, const std::string& cls, const std::string& access);
    void ParseVariables(const char* kind, const std::string& cls, const std::string& access, bool unitLevel);
    void ParseRoutine(const std::string& cls, const std::string& access, bool unitLevel);
    void ParseProperty(const std::string& owner, const std::string& access);
    std::string ParseTypeDeclaration(const std::string& cls, const std::string& access);
    void ParseNestedType(const std::string& owner, const std::string& access);
    void ParseClass(const std::string& name, bool foreign, const std::string& cls, const std::string& access);
    void ParseHelper(const std::string& name, const std::string& cls, const std::string& access);
    void ParseObject(const std::string& name, const std::string& cls, const std::string& access);
    void ParseRecord(const std::string& name, const std::string& cls, const std::string& access);
    void ParseInterface(const std::string& name, const char* kind, const std::string& cls, const std::string& access);
    // Reads members up to the closing "end" (not taken); false when a member other than a
    // field or a variant part was met.
    bool ParseMembers(const std::string& owner, BodyKind kind);
    void TakeEnd();

    TUnitParser& parser_;
    TTokenCutter& c_;
    std::vector<Capture> captures_;
    std::vector<std::string> names_;
};
