#include "parser/TokenCutter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <cstring>
#include <iterator>

#include <QChar>
#include <QString>

#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"

namespace {

constexpr size_t kChunk = 1 << 18;

[[noreturn]] void RaiseOsError(int err) {
    throw tk::Exception(tk::SystemErrorText(err));
}

[[noreturn]] void RaiseFileEnd() { throw tk::Exception("File End."); }

inline bool IsIdentByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

inline bool IsLead(char c) { return tk::IsLeadByte(static_cast<unsigned char>(c)); }

inline bool IsTrail(char c) {
    unsigned char b = static_cast<unsigned char>(c);
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// Characters of code page 932 beyond ASCII that may stand in an identifier: those whose
// Unicode form is a letter, a combining mark, a decimal digit, a letter number or a connector
// ("＿"), the characters Unicode itself allows inside identifiers. Indexed by the byte of a
// single-byte character or by lead byte * 256 + trail byte. Built on first use, which only a
// byte above 0x7F outside literals and comments in the modern grammar causes.
const std::bitset<0x10000>& WideLetters() {
    static const std::bitset<0x10000> table = [] {
        std::bitset<0x10000> t;
        auto classify = [&t](unsigned key, std::string_view bytes) {
            QString u = tk::ToQString(bytes);
            if (u.size() != 1) return;
            switch (u[0].category()) {
            case QChar::Letter_Uppercase:
            case QChar::Letter_Lowercase:
            case QChar::Letter_Titlecase:
            case QChar::Letter_Modifier:
            case QChar::Letter_Other:
            case QChar::Mark_NonSpacing:
            case QChar::Mark_SpacingCombining:
            case QChar::Number_DecimalDigit:
            case QChar::Number_Letter:
            case QChar::Punctuation_Connector: t.set(key); break;
            default: break;
            }
        };
        for (unsigned b = 0xA1; b <= 0xDF; ++b) {
            char one = static_cast<char>(b);
            classify(b, std::string_view(&one, 1));
        }
        for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
            if (!tk::IsLeadByte(static_cast<unsigned char>(lead))) continue;
            for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
                char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                if (IsTrail(pair[1])) classify(lead << 8 | trail, std::string_view(pair, 2));
            }
        }
        return t;
    }();
    return table;
}

// `text` lowered (ASCII letters) equals `lowerWord`.
inline bool SameWord(std::string_view text, std::string_view lowerWord) {
    if (text.size() != lowerWord.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (tk::LowerAsciiChar(text[i]) != lowerWord[i]) return false;
    return true;
}

// ";", the section words, "record" and the access words: a conditional behind them stands
// between declarations.
bool EndsOrOpensDeclaration(const std::string& token) {
    if (token.size() == 1) return token[0] == ';';
    if (token.size() < 3 || token.size() > 14) return false;
    static constexpr std::string_view kWords[] = {"const",          "type",      "var",      "threadvar",
                                                  "resourcestring", "record",    "private",  "protected",
                                                  "public",         "published", "automated"};
    for (std::string_view word : kWords)
        if (SameWord(token, word)) return true;
    return false;
}

}  // namespace

inline void TTokenCutter::FlushCapture() {
    if (captureMode_ == kDiscard || pos_ == captureStart_) return;
    std::string& to = captureMode_ == kDecl ? currentDecl_ : currentComment_;
    to.append(line_.data() + captureStart_, pos_ - captureStart_);
    captureStart_ = pos_;
}

TTokenCutter::TTokenCutter() : line_() {}

TTokenCutter::~TTokenCutter() { Close(); }

void TTokenCutter::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    bufPos_ = bufEnd_ = 0;
    eof_ = true;
    skipLF_ = false;
}

void TTokenCutter::Open(const std::string& fileName) {
    Close();
    fileName_ = fileName;
    lineNo_ = -1;
    if (fileName_.empty()) return;

    std::string local = tk::LocalFileName(fileName_);
    // The path may have changed since the parser checked it: the open never waits (a fifo
    // without a writer), and what was opened must still be a regular file.
    int fd;
    do fd = ::open(local.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int err = errno;
        fileName_.clear();
        RaiseOsError(err);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fileName_.clear();
        throw tk::Exception("File not found.");
    }
    fd_ = fd;
    eof_ = false;

    // Start from a clean line so that the first read flushes nothing of an earlier file.
    line_.clear();
    lineEnd_ = pos_ = captureStart_ = 0;
    captureMode_ = kDecl;
    lineEndCommit_ = false;
    atBoundary_ = false;
    openedInside_.clear();
    lineNo_ = 0;
    ReadLine();

    captureMode_ = kDecl;
    token_.clear();
    declText_.clear();
    pendingDecl_.clear();
    currentDecl_.clear();
    commentText_.clear();
    pendingComment_.clear();
    currentComment_.clear();
    Take();
}

bool TTokenCutter::FillBuffer() {
    if (eof_ || fd_ < 0) return false;
    if (buf_.size() != kChunk) buf_.resize(kChunk);
    ssize_t n;
    do n = ::read(fd_, buf_.data(), kChunk);
    while (n < 0 && errno == EINTR);
    if (n < 0) RaiseOsError(errno);
    bufPos_ = 0;
    bufEnd_ = static_cast<size_t>(n);
    if (n == 0) eof_ = true;
    return n > 0;
}

// True when no byte is left; swallows the LF of a CR LF pair split by the previous line.
bool TTokenCutter::AtEndOfFile() {
    for (;;) {
        if (bufPos_ < bufEnd_) {
            if (skipLF_) {
                skipLF_ = false;
                if (buf_[bufPos_] == '\n') {
                    ++bufPos_;
                    continue;
                }
            }
            return false;
        }
        if (!FillBuffer()) return true;
    }
}

// Appends raw line bytes to line_, expanding TABs when a tab width is set.
void TTokenCutter::AppendRaw(const char* p, const char* e) {
    if (tabWidth_ <= 0) {
        line_.append(p, static_cast<size_t>(e - p));
        return;
    }
    while (p < e) {
        const char* tab = static_cast<const char*>(std::memchr(p, '\t', static_cast<size_t>(e - p)));
        if (!tab) {
            line_.append(p, static_cast<size_t>(e - p));
            return;
        }
        line_.append(p, static_cast<size_t>(tab - p));
        size_t width = static_cast<size_t>(tabWidth_);
        line_.append(width - line_.size() % width, ' ');
        p = tab + 1;
    }
}

void TTokenCutter::ReadLine() {
    FlushCapture();
    if (lineEndCommit_) {
        declText_ += pendingDecl_;
        declText_ += currentDecl_;
        pendingDecl_.clear();
        currentDecl_.clear();
        commentText_ += pendingComment_;
        commentText_ += currentComment_;
        pendingComment_.clear();
        currentComment_.clear();
        lineEndCommit_ = false;
    }
    if (fd_ < 0 || AtEndOfFile()) RaiseFileEnd();

    // CR LF, a lone LF and a lone CR all end a line.
    line_.clear();
    for (;;) {
        if (bufPos_ == bufEnd_ && !FillBuffer()) break;  // last line without a terminator
        const char* b = buf_.data() + bufPos_;
        const char* e = buf_.data() + bufEnd_;
        const char* p = b;
        while (p < e && *p != '\n' && *p != '\r') ++p;
        AppendRaw(b, p);
        bufPos_ = static_cast<size_t>(p - buf_.data());
        if (p < e) {
            ++bufPos_;
            if (*p == '\r') {
                if (bufPos_ < bufEnd_) {
                    if (buf_[bufPos_] == '\n') ++bufPos_;
                } else {
                    skipLF_ = true;
                }
            }
            break;
        }
    }
    line_ += "\r\n";
    lineEnd_ = line_.size();
    pos_ = captureStart_ = 0;
    ++lineNo_;
}

void TTokenCutter::SkipBlanks() {
    for (;;) {
        if (pos_ >= lineEnd_) {
            ReadLine();
            continue;
        }
        if (!IsBlank(line_[pos_])) break;
        ++pos_;
    }
    FlushCapture();
}

// Compares the bytes at the scan position with `mark`; stops at the first difference,
// so the zero byte behind the line is never passed.
bool TTokenCutter::At(std::string_view mark) const {
    const char* p = line_.data() + pos_;
    for (char m : mark) {
        if (*p != m) return false;
        ++p;
    }
    return true;
}

bool TTokenCutter::SkipComment(std::string_view open, std::string_view close, int mode) {
    if (!At(open)) return false;
    FlushCapture();
    size_t keep = currentDecl_.size();
    while (keep > 0 && (currentDecl_[keep - 1] == ' ' || currentDecl_[keep - 1] == '\t')) --keep;
    currentDecl_.resize(keep);
    currentDecl_ += ' ';

    pos_ += open.size();
    captureStart_ = pos_;
    int saved = captureMode_;
    captureMode_ = mode;
    // Scan the body for the closing mark, stepping over double-byte characters whole. A
    // lead byte standing last in the line has no partner: it never swallows the line break,
    // so a line comment still ends at the end of its line.
    const char first = close[0];
    for (;;) {
        const char* p = line_.data() + pos_;
        const char* e = line_.data() + lineEnd_;
        // The byte in front of the appended CR LF (none when the line is empty).
        const char* lastByte = lineEnd_ > 2 ? e - 3 : nullptr;
        while (p < e && !(*p == first && (close.size() == 1 || p[1] == close[1])))
            p += IsLead(*p) && p != lastByte ? 2 : 1;
        pos_ = static_cast<size_t>(p - line_.data());
        if (pos_ < lineEnd_ && At(close)) break;
        if (pos_ >= lineEnd_)
            ReadLine();
        else
            pos_ += IsLead(line_[pos_]) ? 2 : 1;  // first two bytes matched, the rest did not
    }
    FlushCapture();
    captureMode_ = saved;
    pos_ += close.size();
    captureStart_ = pos_;
    currentComment_ += "\r\n";
    return true;
}

void TTokenCutter::SkipBlanksAndComments() {
    for (;;) {
        SkipBlanks();
        char c = line_[pos_];
        if (c != '{' && c != '(' && c != '/') return;
        if (skipElse_ && c != '/') {
            int kind = ConditionalAt();
            if (kind == kCondOpen) {
                openedInside_.push_back(!atBoundary_);
            } else if (kind == kCondClose) {
                if (!openedInside_.empty()) openedInside_.pop_back();
            } else if (kind == kCondElse && (!atBoundary_ || (!openedInside_.empty() && openedInside_.back()))) {
                if (c == '{')
                    SkipComment("{$", "}", kDiscard);
                else
                    SkipComment("(*$", "*)", kDiscard);
                SkipConditionalRest();
                if (!openedInside_.empty()) openedInside_.pop_back();
                continue;
            }
        }
        if (SkipComment("{$", "}", kDiscard)) continue;
        if (SkipComment("(*$", "*)", kDiscard)) continue;
        if (SkipComment("{", "}", kComment)) continue;
        if (SkipComment("(*", "*)", kComment)) continue;
        if (SkipComment("//", "\r\n", kComment)) continue;
        return;
    }
}

// Bytes of the character at `p`: 2 for a lead byte followed by a trail byte, else 1. The line
// break appended to every line is never a trail, so a lead byte last in a line stands alone.
inline size_t TTokenCutter::CharWidthAt(size_t p) const { return IsLead(line_[p]) && IsTrail(line_[p + 1]) ? 2 : 1; }

// Bytes of the letter beyond ASCII at `p` (see WideLetters), or 0 when none stands there.
size_t TTokenCutter::WideLetterAt(size_t p) const {
    unsigned char c = static_cast<unsigned char>(line_[p]);
    if (c < 0x80) return 0;
    size_t width = CharWidthAt(p);
    unsigned key = width == 2 ? (c << 8 | static_cast<unsigned char>(line_[p + 1])) : c;
    return WideLetters().test(key) ? width : 0;
}

void TTokenCutter::CutToken() {
    size_t start = pos_;
    unsigned char c = static_cast<unsigned char>(line_[pos_]);
    tokenIsWord_ = false;
    if (c == '\'') {
        for (;;) {
            ++pos_;  // off the opening quote, or off the second quote of a doubled pair
            while (pos_ < lineEnd_ && line_[pos_] != '\'') pos_ += IsLead(line_[pos_]) ? 2 : 1;
            if (pos_ >= lineEnd_) throw tk::Exception("' expected.");
            ++pos_;
            if (line_[pos_] != '\'') break;
        }
    } else if (IsIdentByte(c) || (wideLetters_ && WideLetterAt(pos_))) {
        tokenIsWord_ = true;
        for (;;) {
            while (IsIdentByte(static_cast<unsigned char>(line_[pos_]))) ++pos_;
            size_t width = wideLetters_ ? WideLetterAt(pos_) : 0;
            if (!width) break;
            pos_ += width;
        }
    } else {
        pos_ += CharWidthAt(pos_);
    }
    FlushCapture();
    token_.assign(line_.data() + start, pos_ - start);
}

std::string TTokenCutter::Take() {
    lineEndCommit_ = true;
    declText_ += pendingDecl_;
    declText_ += currentDecl_;
    pendingDecl_.clear();
    currentDecl_.clear();
    commentText_ += pendingComment_;
    commentText_ += currentComment_;
    pendingComment_.clear();
    currentComment_.clear();

    std::string result = std::move(token_);
    token_.clear();
    if (skipElse_) atBoundary_ = EndsOrOpensDeclaration(result);
    const int takenLine = lineNo_;
    const size_t takenEnd = pos_;
    SkipBlanksAndComments();
    tokenFollowsDirectly_ = lineNo_ == takenLine && pos_ == takenEnd;
    // Pending is empty here; copying keeps every buffer's capacity for the next token.
    pendingDecl_.assign(currentDecl_);
    currentDecl_.clear();
    if (!currentComment_.empty()) {
        pendingComment_.assign(currentComment_);
        currentComment_.clear();
    }
    CutToken();
    return result;
}

int TTokenCutter::MatchKeyword(std::initializer_list<std::string_view> words) const {
    int index = 0;
    for (std::string_view w : words) {
        if (w.size() == token_.size()) {
            size_t i = 0;
            while (i < w.size() && tk::LowerAsciiChar(token_[i]) == w[i]) ++i;
            if (i == w.size()) return index;
        }
        ++index;
    }
    return -1;
}

void TTokenCutter::CommitPending() {
    declText_ += pendingDecl_;
    pendingDecl_.clear();
    commentText_ += pendingComment_;
    pendingComment_.clear();
}

void TTokenCutter::DropDeclarationText() { declText_.clear(); }

std::string TTokenCutter::TakeDeclarationText() {
    std::string s;
    s.swap(declText_);
    return s;
}

std::string TTokenCutter::TakeCommentText() {
    std::string s;
    s.swap(commentText_);
    return s;
}

std::string_view TTokenCutter::LineAhead() const {
    size_t p = pos_;
    while (p < lineEnd_ && (line_[p] == ' ' || line_[p] == '\t')) ++p;
    return std::string_view(line_.data() + p, lineEnd_ - p);
}

namespace {

enum : int { kNameOther, kNameOpen, kNameElse, kNameClose };

// What the directive whose body starts at `p` (behind "{$" or "(*$") does to conditionals.
int DirectiveName(const char* p) {
    size_t n = 0;
    while (IsIdentByte(static_cast<unsigned char>(p[n]))) ++n;
    std::string_view name(p, n);
    static constexpr std::string_view kWords[] = {"if",     "ifdef", "ifndef", "ifopt", "else",
                                                  "elseif", "elif",  "endif",  "ifend"};
    static constexpr int kKinds[] = {kNameOpen, kNameOpen, kNameOpen,  kNameOpen, kNameElse,
                                     kNameElse, kNameElse, kNameClose, kNameClose};
    for (size_t i = 0; i < std::size(kWords); ++i)
        if (SameWord(name, kWords[i])) return kKinds[i];
    return kNameOther;
}

}  // namespace

int TTokenCutter::ConditionalAt() const {
    size_t open;
    if (At("{$"))
        open = 2;
    else if (At("(*$"))
        open = 3;
    else
        return kCondNone;
    switch (DirectiveName(line_.data() + pos_ + open)) {
    case kNameOpen: return kCondOpen;
    case kNameElse: return kCondElse;
    case kNameClose: return kCondClose;
    default: return kCondNone;
    }
}

// Passes over the rest of a conditional, comments and literals stepped over whole, nested
// conditionals counted, through the directive that closes it. Nothing is captured.
void TTokenCutter::SkipConditionalRest() {
    FlushCapture();
    int saved = captureMode_;
    captureMode_ = kDiscard;
    int depth = 0;
    std::string_view close;  // the mark that ends the comment being passed over, if any
    bool closing = false;    // inside the directive that ends the conditional
    for (;;) {
        if (pos_ >= lineEnd_) {
            if (close == "\r\n") close = {};
            ReadLine();
            continue;
        }
        if (!close.empty()) {
            if (At(close)) {
                pos_ += close.size();
                close = {};
                if (closing) break;
            } else {
                pos_ += IsLead(line_[pos_]) ? 2 : 1;
            }
            continue;
        }
        char c = line_[pos_];
        size_t open = At("{$") ? 2 : At("(*$") ? 3 : 0;
        if (open) {
            int name = DirectiveName(line_.data() + pos_ + open);
            close = open == 2 ? std::string_view("}") : std::string_view("*)");
            pos_ += open;
            if (name == kNameOpen) {
                ++depth;
            } else if (name == kNameClose) {
                if (depth == 0)
                    closing = true;
                else
                    --depth;
            }
        } else if (c == '{') {
            close = "}";
            ++pos_;
        } else if (At("(*")) {
            close = "*)";
            pos_ += 2;
        } else if (At("//")) {
            close = "\r\n";
            pos_ += 2;
        } else if (c == '\'') {
            ++pos_;
            while (pos_ < lineEnd_ && line_[pos_] != '\'') pos_ += IsLead(line_[pos_]) ? 2 : 1;
            if (pos_ < lineEnd_) ++pos_;
        } else {
            pos_ += IsLead(c) ? 2 : 1;
        }
    }
    captureMode_ = saved;
    captureStart_ = pos_;
}
