#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// Cuts one Pascal unit file into tokens for TUnitParser, one token of lookahead.
//
// Beside the tokens it keeps two captures the parser collects for every declaration:
// the declaration text (source bytes of the taken tokens with the blanks and line breaks
// between them, each comment or directive replaced by one blank) and the comment text
// (comment bodies, each followed by CR LF). Each capture moves through three stages,
// current -> pending -> committed; the stage a comment is in when the parser collects
// decides which declaration it belongs to:
//   - Take commits the token it returns and everything read in front of it;
//   - the first line end read after a Take commits the rest of that line, so a comment
//     behind a declaration's last token belongs to that declaration;
//   - comments on later lines stay pending and belong to what follows them.
//
// Works on CP932 bytes and never splits a double-byte character (a lead byte and a trail
// byte, 0x40-0x7E or 0x80-0xFC): inside literals and comments its trail byte is never taken
// for a quote or a closing mark, and outside them the character is one token, or part of an
// identifier when letters beyond ASCII are on. Every failure is a tk::Exception:
// "File End." (text needed after the end of the file), "' expected." (a literal not
// closed on its line), or the operating system's message when the file cannot be read.
class TTokenCutter {
public:
    TTokenCutter();
    ~TTokenCutter();
    TTokenCutter(const TTokenCutter&) = delete;
    TTokenCutter& operator=(const TTokenCutter&) = delete;

    // Closes the open file, then opens `fileName` (CP932) and makes its first token
    // current. An empty name only closes.
    void Open(const std::string& fileName);

    // Returns the current token and makes the next one current.
    std::string Take();

    // Index of the first word equal to the current token lowered (ASCII letters), or -1.
    // Callers pass lower-case words. Does not advance.
    int MatchKeyword(std::initializer_list<std::string_view> words) const;

    // Moves the pending captures to the committed ones.
    void CommitPending();
    // Returns the committed declaration text / comment text and empties it.
    std::string TakeDeclarationText();
    std::string TakeCommentText();
    // TakeDeclarationText with the result thrown away, without giving up the buffer.
    void DropDeclarationText();

    const std::string& Token() const { return token_; }
    // 1-based number of the line holding the scan position; 0 just after opening,
    // -1 when no file is open.
    int LineNo() const { return lineNo_; }
    const std::string& FileName() const { return fileName_; }

    int TabWidth() const { return tabWidth_; }
    void SetTabWidth(int width) { tabWidth_ = width; }
    bool CommentFromBlankLine() const { return commentFromBlankLine_; }
    void SetCommentFromBlankLine(bool on) { commentFromBlankLine_ = on; }

    // Modern grammar only; off after construction, and the standard grammar never sets it.
    // When on, a conditional is read in both its branches only where it stands between
    // declarations: its {$if...} and its {$else} (or {$elseif}, {$elif}) each follow a ";",
    // a section word (const, type, var, threadvar, resourcestring), "record" or an access word. Anywhere else the first
    // branch is kept: from the
    // {$else} (read as any directive) up to and including the matching {$endif} or {$ifend}
    // everything is passed over without capture.
    bool SkipElseInsideDeclarations() const { return skipElse_; }
    void SetSkipElseInsideDeclarations(bool on) { skipElse_ = on; }
    // Modern grammar only; off after construction. When on, identifiers also take the letters,
    // digits and marks of code page 932 beyond ASCII (kanji, kana, full-width and half-width
    // letters); other double-byte characters (full-width blanks, punctuation, symbols) stay
    // tokens of their own. Off, identifiers are ASCII letters, digits and '_' only.
    bool LettersBeyondAscii() const { return wideLetters_; }
    void SetLettersBeyondAscii(bool on) { wideLetters_ = on; }
    // The current token is an identifier, keyword or digit run (not a literal or a symbol).
    bool TokenIsWord() const { return tokenIsWord_; }
    // Nothing (no blank, comment or line break) stands between the token Take last returned
    // and the current token.
    bool TokenFollowsDirectly() const { return tokenFollowsDirectly_; }

    // The bytes behind the current token on its line, leading blanks passed over (CR LF
    // included); lets the grammar look one step further without taking anything.
    std::string_view LineAhead() const;

private:
    enum : int { kDecl = 0, kComment = 1, kDiscard = 2 };
    enum : int { kCondNone, kCondOpen, kCondElse, kCondClose };

    void Close();
    void ReadLine();
    bool AtEndOfFile();
    bool FillBuffer();
    void AppendRaw(const char* from, const char* to);
    void FlushCapture();
    void SkipBlanks();
    bool SkipComment(std::string_view open, std::string_view close, int mode);
    void SkipBlanksAndComments();
    void CutToken();
    size_t CharWidthAt(size_t p) const;
    size_t WideLetterAt(size_t p) const;
    int ConditionalAt() const;
    void SkipConditionalRest();
    bool At(std::string_view mark) const;

    std::string fileName_;
    int fd_ = -1;
    // Read buffer over the file: large chunks, lines are sliced out of it.
    std::string buf_;
    size_t bufPos_ = 0, bufEnd_ = 0;
    bool eof_ = false;
    bool skipLF_ = false;  // last line ended in CR: an LF right after it belongs to it

    int lineNo_ = -1;
    // Current line after tab expansion with CR LF appended; std::string keeps a zero byte
    // behind it, which is where lineEnd_ stands. A NUL byte inside the line is an
    // ordinary byte: only the position decides the end of the line.
    std::string line_;
    size_t lineEnd_ = 0;
    size_t pos_ = 0;
    size_t captureStart_ = 0;
    int captureMode_ = kDecl;
    bool lineEndCommit_ = false;

    std::string token_;
    std::string declText_, pendingDecl_, currentDecl_;
    std::string commentText_, pendingComment_, currentComment_;

    int tabWidth_ = 0;
    bool commentFromBlankLine_ = false;
    bool skipElse_ = false;
    bool wideLetters_ = false;
    bool tokenIsWord_ = false;
    bool tokenFollowsDirectly_ = false;
    bool atBoundary_ = false;  // the token Take last returned ends or opens a declaration
    // One entry per open conditional (while skipElse_): true when it opened inside a declaration.
    std::vector<bool> openedInside_;
};
