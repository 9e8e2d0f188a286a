#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDateTime>
#include <QObject>

class TTokenCutter;
class TUnitParser;

// One declaration of a unit's interface part, as handed to OnDeclaration. All texts are
// CP932 bytes. Declaration and Comment are the cutter's captures at the moment of emission.
struct TDeclarationRec {
    std::string Name;
    std::string Type;
    std::string Unit;
    std::string Class;
    std::string Access;
    std::string Declaration;
    std::string Comment;
};

// The grammar a parser reads. Standard is the grammar the program has always read; Modern adds
// what current Delphi and Free Pascal write (routine directives of every kind, generics,
// records with methods, helpers, strict sections, attributes...). Stored as the import
// option "Dialect": 0 standard (also when missing), 1 modern.
enum class TDialect { Standard = 0, Modern = 1 };

// Receives each record; the record lives only for the duration of the call.
using TDeclarationEvent = std::function<void(TUnitParser* sender, const TDeclarationRec&)>;

// Reads the interface part of one Pascal unit file, up to "implementation", and reports
// every declaration in source order through OnDeclaration. The grammar is shallow: unit
// heading, uses clause, const/type/var/threadvar/resourcestring sections, routine headings,
// classes, interfaces and dispatch interfaces with their members; everything else is
// skipped by counting brackets to the semicolon that ends a declaration. Its names are
// ASCII identifiers: a name that begins with or runs on into a byte beyond ASCII (kanji,
// kana) is a syntax error (the modern grammar reads such names).
//
// Failures are tk::Exception with one of: "File not found.", "This is not a unit file [" +
// name + "].", "Syntax Error near Line " + n + ".", "File End.", "' expected.", or the
// operating system's message when an existing file cannot be read. Records emitted before
// a failure stay emitted. Reusable: set FileName, Parse, repeat. Not re-entrant.
class TUnitParser : public QObject {
public:
    explicit TUnitParser(QObject* owner = nullptr);
    ~TUnitParser() override;

    // Setting looks the file up (only a regular file counts, not a directory, device or
    // pipe): when missing the name is emptied and "File not found." raised; otherwise
    // FileDate is taken from the file.
    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& fileName);

    // Local last-write time of FileName, rounded down to an even second (the resolution
    // of packed file dates); milliseconds are always zero.
    const QDateTime& FileDate() const { return fileDate_; }

    // Distance of tab stops in the captured texts; 0 or less keeps TABs as they are.
    int TabWidth() const { return tabWidth_; }
    void SetTabWidth(int width) { tabWidth_ = width; }
    // Kept for the import options; the cutting does not depend on it.
    bool CommentFromBlankLine() const { return commentFromBlankLine_; }
    void SetCommentFromBlankLine(bool on) { commentFromBlankLine_ = on; }

    // The grammar Parse reads; Standard unless set.
    TDialect Dialect() const { return dialect_; }
    void SetDialect(TDialect dialect) { dialect_ = dialect; }

    // Name from the last unit heading read.
    const std::string& UnitName() const { return unitName_; }

    // May be left empty.
    TDeclarationEvent OnDeclaration;

    void Parse();

protected:
    // Fills a record (Unit := UnitName) and calls OnDeclaration when assigned.
    virtual void DoDeclaration(const std::string& Name, const std::string& Type, const std::string& Class,
                               const std::string& Access, const std::string& Declaration, const std::string& Comment);

private:
    friend class TModernGrammar;  // reads Dialect Modern through the same cutter and emission

    [[noreturn]] void SyntaxError() const;
    void Emit(const std::string& name, const std::string& type, const std::string& cls, const std::string& access);
    void SkipBalanced(char stop, int variant);
    std::string TakeName();
    void TakeThrough(const char* symbol);
    void TakeThroughDispId();

    void ParseConstant(const char* kind);
    void ParseVariables(const char* kind, const std::string& cls, const std::string& access);
    void ParseRoutine(const std::string& cls, const std::string& access);
    void ParseTypeDeclaration();
    void ParseClassBody(const std::string& name);
    void ParseInterfaceBody(const std::string& name);
    void ParseDispInterfaceBody(const std::string& name);
    void ParseProperty(const std::string& owner, const std::string& access);

    std::string fileName_;
    QDateTime fileDate_;
    int tabWidth_ = 0;
    bool commentFromBlankLine_ = false;
    TDialect dialect_ = TDialect::Standard;
    std::string unitName_;
    std::unique_ptr<TTokenCutter> cutter_;
    std::vector<std::string> names_;  // scratch list of a variable declaration
};
