/*
 * Turns typed settings calls into string reads and writes on one ini file, and builds window
 * placements and a recent-entries list on top of them. Values pass through ReadString and
 * WriteString, so the choice of file and the reporting of failures sit in one place. The integer
 * readers parse that text and throw TSettingsError when it is no number; flags and placements rely
 * on them. The recent list keeps no copy of its entries and reaches the file through a TMyIni it
 * does not own. Choose the file kind before the folder, and the folder before the path.
 */
#include "widgets/IniSettings.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <set>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "toolkit/Exception.h"
#include "toolkit/profile/Profile.h"
#include "toolkit/text/Cp932.h"

namespace {

#if defined(_WIN32)
constexpr char kSeparator = '\\';
bool EndsWithSeparator(const std::string& s) { return !s.empty() && (s.back() == '\\' || s.back() == '/'); }
#else
constexpr char kSeparator = '/';
bool EndsWithSeparator(const std::string& s) { return !s.empty() && s.back() == '/'; }
#endif

// An empty string would turn into a lone separator, the root folder, which is why SetPathName lets
// an empty value through untouched.
std::string WithSeparator(std::string s) {
    if (!EndsWithSeparator(s)) s += kSeparator;
    return s;
}

// Goes by way of the local file name encoding, because that is the form FileNameFromLocal takes.
std::string Cp932Path(const QString& path) {
    QByteArray local = QFile::encodeName(path);
    return tk::FileNameFromLocal(std::string_view(local.constData(), static_cast<std::size_t>(local.size())));
}

// The value buffer of the profile calls: 255 bytes including the terminator.
constexpr std::size_t kValueBuffer = 255;

// Decimal integer with optional sign and surrounding blanks, of any length: a value beyond
// the range of long long saturates, so the caller can still tell the nearest bound.
bool ParseDecimal(const std::string& text, long long* value) {
    // The text still to be parsed is [i, n): the two loops shrink it from both ends to drop the
    // blanks.
    std::size_t i = 0, n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    while (n > i && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Blank text and a lone sign end here as no number, with *value left unset.
    if (i == n) return false;
    long long v = 0;
    bool saturated = false;
    for (; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        const int d = text[i] - '0';
        // Tests before multiplying, so v never overflows. With v = 922337203685477580 the digit 7
        // still fits and gives LLONG_MAX, while 8 saturates. The loop runs on after that, so a
        // later character that is no digit still rejects the text.
        if (!saturated && v > (LLONG_MAX - d) / 10) saturated = true;
        if (!saturated) v = v * 10 + d;
    }
    *value = saturated ? (negative ? LLONG_MIN : LLONG_MAX) : (negative ? -v : v);
    return true;
}

// A 64-bit coordinate kept within the range of the integer keys.
int ClampToInt(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

// Window states as the settings file stores them.
constexpr int kShowNormal = 1, kShowMinimized = 2, kShowMaximized = 3;
constexpr int kRestoreToMaximized = 2;  // "Flags": a minimised window comes back maximised

}  // namespace

// ---------------------------------------------------------------------------------------
// TSettingsError

TSettingsError::TSettingsError(const std::string& file, const std::string& section, const std::string& key,
                               const std::string& reason)
    : tk::Exception(section.empty() && key.empty() ? file + ": " + reason
                                                   : file + " [" + section + "] " + key + ": " + reason),
      file_(file),
      section_(section),
      key_(key),
      reason_(reason) {}

// ---------------------------------------------------------------------------------------
// TMyIni

std::string TMyIni::ApplicationFolder() {
    // Qt knows the executable's path only through the application object; without one the folder
    // is empty.
    if (!QCoreApplication::instance()) return {};
    return WithSeparator(Cp932Path(QCoreApplication::applicationDirPath()));
}

std::string TMyIni::ApplicationIniName() {
    if (!QCoreApplication::instance()) return {};
    QFileInfo exe(QCoreApplication::applicationFilePath());
    // The extension, if any, is replaced; "morvane" becomes "morvane.ini".
    QString base = exe.fileName();
    int dot = base.lastIndexOf('.');
    // Only the last extension goes, so "a.b.exe" becomes "a.b.ini". A dot in first place is part
    // of the name, not the start of an extension.
    if (dot > 0) base.truncate(dot);
    return Cp932Path(base + ".ini");
}

// Create the object after the application object. Name and folder are worked out here once, and
// SetIniFile does not repeat that for the kind already set.
TMyIni::TMyIni(QObject* owner) : QObject(owner) {
    fileName_ = ApplicationIniName();
    pathName_ = ApplicationFolder();
}

void TMyIni::SetIniFile(TMyIniType value) {
    if (value == iniFile_) return;
    iniFile_ = value;
    switch (value) {
    case ITypeApplicationIni:
        iniDir_ = IDirApplication;
        fileName_ = ApplicationIniName();
        pathName_ = ApplicationFolder();
        break;
    case ITypeWinIni:
        iniDir_ = IDirWindows;
        fileName_ = "win.ini";
        pathName_ = tk::WindowsFolder();
        break;
    case ITypeSystemIni:
        iniDir_ = IDirWindows;
        fileName_ = "system.ini";
        pathName_ = WithSeparator(tk::WindowsFolder());
        break;
    // Name and folder stay as the previous kind left them, until SetIniDir and SetFileName, which
    // now take effect, replace them.
    case ITypePrivateIni: break;
    }
}

void TMyIni::SetIniDir(TMyIniDir value) {
    if (iniFile_ != ITypePrivateIni || value == iniDir_) return;
    iniDir_ = value;
    switch (value) {
    case IDirApplication: pathName_ = ApplicationFolder(); break;
    case IDirWindows: pathName_ = WithSeparator(tk::WindowsFolder()); break;
    case IDirSystem: pathName_ = WithSeparator(tk::SystemFolder()); break;
    // The old folder stays in use until SetPathName is called, which is accepted from now on.
    case IDirSpecify: break;
    }
}

void TMyIni::SetFileName(const std::string& value) {
    if (iniFile_ == ITypePrivateIni) fileName_ = value;
}

void TMyIni::SetPathName(const std::string& value) {
    // This test covers the file kind too: SetIniDir lets IDirSpecify in only for a private file,
    // and switching to another kind resets iniDir_.
    if (iniDir_ != IDirSpecify) return;
    pathName_ = value.empty() ? value : WithSeparator(value);
}

std::string TMyIni::FilePath() const { return iniFile_ == ITypeWinIni ? tk::WinIniPath() : SettingsFilePath(); }

namespace {

using THandler = std::function<void(const std::string&)>;

// One handler serves all TMyIni objects. An empty one brings back the output to standard error.
THandler& failureHandler() {
    static THandler handler;
    return handler;
}

// Messages are CP932. The handler gets them as they are, and standard error gets them as UTF-8.
void Tell(const std::string& message) {
    if (failureHandler())
        failureHandler()(message);
    else
        std::fprintf(stderr, "%s\n", tk::Cp932ToUtf8(message).c_str());
}

// Told once per file: the window settings are written at every close and read at every
// show, and a settings file that cannot be used would otherwise say so every time.
void TellWriteFailure(const std::string& file) {
    static std::set<std::string> told;
    // The file is recorded before the message goes out, so a handler that itself writes to the
    // same file does not set off a second message. Entries are not removed: a file that recovers
    // and fails again stays quiet.
    if (!told.insert(file).second) return;
    Tell(file + tk::Utf8ToCp932(" に書き込めません: ") + tk::ProfileWriteError());
}

void TellReadFailure(const std::string& file, const std::string& error) {
    static std::set<std::string> told;
    // Reads have a set of their own, so a file that fails both ways is told once for each.
    if (!told.insert(file).second) return;
    Tell(error + tk::Utf8ToCp932("。設定は読み込みません"));
}

}  // namespace

std::string TMyIni::ReadString(const std::string& section, const std::string& key,
                               const std::string& defaultValue) const {
    std::string value = iniFile_ == ITypeWinIni
                            ? tk::GetProfileString(section, key, defaultValue, kValueBuffer)
                            : tk::GetPrivateProfileString(section, key, defaultValue, kValueBuffer, SettingsFilePath());
    // The caller gets no sign of a failed read; it goes to the failure handler alone. Code that
    // must know calls CheckReadable first.
    if (const std::string error = tk::ProfileReadError(); !error.empty()) TellReadFailure(FilePath(), error);
    return value;
}

void TMyIni::CheckReadable() const {
    const std::string file = FilePath();
    const std::string error = tk::ProfileFileError(file);
    if (error.empty()) return;
    // The reader's message starts with the file's name; the reason is what follows it.
    const std::size_t colon = error.rfind(": ");
    // Empty section and key select the short "file: reason" message, which is why the file name is
    // cut from the reader's text first. The last ": " is the one used, so one inside the file name
    // does no harm. Without it the whole text is the reason.
    throw TSettingsError(file, "", "", colon == std::string::npos ? error : error.substr(colon + 2));
}

void TMyIni::SetFailureHandler(std::function<void(const std::string&)> handler) {
    failureHandler() = std::move(handler);
}

void TMyIni::WriteString(const std::string& section, const std::string& key, const std::string& value) const {
    const bool written = iniFile_ == ITypeWinIni
                             ? tk::WriteProfileString(section, key, value)
                             : tk::WritePrivateProfileString(section, key, value, SettingsFilePath());
    if (!written) TellWriteFailure(FilePath());
}

void TMyIni::NotAnInteger(const std::string& section, const std::string& key, const std::string& text) const {
    throw TSettingsError(FilePath(), section, key, "'" + text + tk::Utf8ToCp932("' は正しい整数ではありません"));
}

int TMyIni::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const {
    const std::string text = ReadString(section, key, std::to_string(defaultValue));
    // Left unset on purpose: NotAnInteger does not return, so v is read only after a successful
    // parse.
    long long v;
    // "3000000000" parses but exceeds INT_MAX, so it raises here, while the overload with bounds
    // would return its upper bound.
    if (!ParseDecimal(text, &v) || v < INT_MIN || v > INT_MAX) NotAnInteger(section, key, text);
    return static_cast<int>(v);
}

int TMyIni::ReadInteger(const std::string& section, const std::string& key, int defaultValue, int low, int high) const {
    const std::string text = ReadString(section, key, std::to_string(defaultValue));
    long long v;
    if (!ParseDecimal(text, &v)) NotAnInteger(section, key, text);
    // low must not exceed high, as std::clamp requires. With bounds 1 and 26,
    // "999999999999999999999" saturates at LLONG_MAX in ParseDecimal and comes back as 26.
    return static_cast<int>(std::clamp<long long>(v, low, high));
}

void TMyIni::WriteInteger(const std::string& section, const std::string& key, int value) const {
    WriteString(section, key, std::to_string(value));
}

bool TMyIni::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const {
    // Words such as "yes" or "true" are no integers, so they raise TSettingsError instead of
    // counting as true.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TMyIni::WriteBool(const std::string& section, const std::string& key, bool value) const {
    WriteString(section, key, value ? "1" : "0");
}

void TMyIni::SaveWindowPlacement(const std::string& section, QWidget* window) const {
    if (!window) return;
    Qt::WindowStates state = window->windowState();
    QRect normal = window->normalGeometry();
    // Qt has no normal geometry for a widget that is not a top-level window, so the current
    // geometry stands in.
    if (!normal.isValid()) normal = window->geometry();
    // Minimised is tested first because a window can be minimised and maximised at once. Such a
    // window is stored as ShowCmd 2 with Flags 2, from which LoadWindowPlacement rebuilds both
    // states.
    int showCmd = state & Qt::WindowMinimized   ? kShowMinimized
                  : state & Qt::WindowMaximized ? kShowMaximized
                                                : kShowNormal;
    int flags = (state & Qt::WindowMinimized) && (state & Qt::WindowMaximized) ? kRestoreToMaximized : 0;
    WriteInteger(section, "Flags", flags);
    WriteInteger(section, "ShowCmd", showCmd);
    WriteInteger(section, "MinX", -1);
    WriteInteger(section, "MinY", -1);
    WriteInteger(section, "MaxX", -1);
    WriteInteger(section, "MaxY", -1);
    // The file keeps the right and bottom edges exclusive, computed in 64 bits so that no
    // geometry overflows, then kept within the range of the keys.
    WriteInteger(section, "Left", normal.left());
    WriteInteger(section, "Top", normal.top());
    // Left 100 and width 800 store 900, one more than QRect::right() gives. Loading subtracts the
    // edges and gets 800 back.
    WriteInteger(section, "Right", ClampToInt(static_cast<long long>(normal.left()) + normal.width()));
    WriteInteger(section, "Bottom", ClampToInt(static_cast<long long>(normal.top()) + normal.height()));
}

namespace {

constexpr int kMinUsableWidth = 100, kMinUsableHeight = 50;  // below this a window cannot be used
constexpr long long kMinVisible = 32;                        // pixels of it that must show on a screen
constexpr long long kMaxExtent = 16777215;                   // the largest widget Qt makes

// Whether a stored rectangle [left, right) x [top, bottom) is one to give the window.
bool UsablePlacement(const QWidget* window, long long left, long long top, long long right, long long bottom) {
    // The edges come in as 64-bit values, so even INT_MIN to INT_MAX gives a correct width.
    // Swapped edges give a negative one, which the minimum test refuses.
    const long long width = right - left, height = bottom - top;
    const QSize minimum = window->minimumSize();
    // The larger of the window's own minimum and the fixed one counts: a window with minimum width
    // 300 refuses a stored width of 200.
    if (width < std::max(minimum.width(), kMinUsableWidth) || height < std::max(minimum.height(), kMinUsableHeight))
        return false;
    // This limit also lets the caller narrow width and height to int without loss.
    if (width > kMaxExtent || height > kMaxExtent) return false;
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) return true;  // nothing to measure against
    // Each screen is judged alone, so a window showing 20 pixels on each of two screens is
    // refused.
    for (const QScreen* screen : screens) {
        const QRect area = screen->availableGeometry();
        const long long x1 = std::max<long long>(left, area.left());
        const long long x2 = std::min<long long>(right, static_cast<long long>(area.left()) + area.width());
        const long long y1 = std::max<long long>(top, area.top());
        const long long y2 = std::min<long long>(bottom, static_cast<long long>(area.top()) + area.height());
        // The overlap is negative when the rectangle misses the screen. On a screen spanning 0 to
        // 1920, a left edge of 1900 leaves 20 pixels and fails, while 1880 leaves 40 and passes,
        // provided the height shows enough too.
        if (x2 - x1 >= std::min(kMinVisible, width) && y2 - y1 >= std::min(kMinVisible, height)) return true;
    }
    return false;
}

}  // namespace

void TMyIni::LoadWindowPlacement(const std::string& section, QWidget* window) const {
    if (!window) return;
    Qt::WindowStates state = window->windowState();
    QRect normal = window->normalGeometry();
    if (!normal.isValid()) normal = window->geometry();
    // The defaults are formed the same way SaveWindowPlacement forms its values, so missing keys
    // lead back to the present state.
    int curShow = state & Qt::WindowMinimized   ? kShowMinimized
                  : state & Qt::WindowMaximized ? kShowMaximized
                                                : kShowNormal;
    int curFlags = (state & Qt::WindowMinimized) && (state & Qt::WindowMaximized) ? kRestoreToMaximized : 0;

    // Every key is read before anything is applied, so a bad value changes nothing.
    int flags = ReadInteger(section, "Flags", curFlags);
    int showCmd = ReadInteger(section, "ShowCmd", curShow);
    // These four results are dropped, yet the calls count: text that is no integer raises here and
    // stops the load.
    ReadInteger(section, "MinX", -1);
    ReadInteger(section, "MinY", -1);
    ReadInteger(section, "MaxX", -1);
    ReadInteger(section, "MaxY", -1);
    // Defaults apply key by key, so a stored Left without a Right is paired with the window's
    // current right edge. UsablePlacement then judges the mixture.
    int left = ReadInteger(section, "Left", normal.left());
    int top = ReadInteger(section, "Top", normal.top());
    const long long right =
        ReadInteger(section, "Right", ClampToInt(static_cast<long long>(normal.left()) + normal.width()));
    const long long bottom =
        ReadInteger(section, "Bottom", ClampToInt(static_cast<long long>(normal.top()) + normal.height()));
    // A show command the platform does not know keeps the current state.
    if (showCmd < 0 || showCmd > 11) showCmd = curShow;

    // Commands from 0 to 11 not picked out below, such as 1 or 5, end as the normal state.
    Qt::WindowStates wanted = Qt::WindowNoState;
    if (showCmd == kShowMaximized) wanted = Qt::WindowMaximized;
    // 2 shows minimised, 6 and 7 minimise without activating.
    if (showCmd == kShowMinimized || showCmd == 6 || showCmd == 7) {
        wanted = Qt::WindowMinimized;
        if (flags & kRestoreToMaximized) wanted |= Qt::WindowMaximized;
    }
    // The window leaves its minimised or maximised state first, so that the rectangle set next
    // becomes its normal geometry.
    if (state != Qt::WindowNoState) window->setWindowState(Qt::WindowNoState);
    // A rectangle that cannot be used (a damaged file, a screen since removed) keeps the
    // window at its default place.
    if (UsablePlacement(window, left, top, right, bottom))
        window->setGeometry(QRect(left, top, static_cast<int>(right - left), static_cast<int>(bottom - top)));
    // Applied last, so the rectangle above is the one the window returns to when restored.
    if (wanted != Qt::WindowNoState) window->setWindowState(wanted);
}

// ---------------------------------------------------------------------------------------
// TRecentHistory

TRecentHistory::TRecentHistory(QObject* owner) : QObject(owner) {}

// The stored list is not touched here; a lower limit takes effect when ReadOrderList next runs.
void TRecentHistory::SetMaxCount(int value) { maxCount_ = value < 1 ? 1 : value > 26 ? 26 : value; }

TMyIni* TRecentHistory::CheckedIni() const {
    // ini_ is a QPointer, so this also catches a TMyIni that was set and has since been destroyed.
    if (!ini_) throw tk::Exception("Ini property is nil.");
    return ini_;
}

std::string TRecentHistory::ReadOrderList() const {
    TMyIni* ini = CheckedIni();
    std::string list = ini->ReadString(ListSection(), "MRUList", "");
    // A longer list is cut for good: with a limit of 3, "abcde" is written back as "abc". The
    // texts under d and e stay in the file, but nothing refers to them. Even Count and Item can
    // therefore write to the file.
    if (list.size() > static_cast<std::size_t>(maxCount_)) {
        list.resize(static_cast<std::size_t>(maxCount_));
        ini->WriteString(ListSection(), "MRUList", list);
    }
    return list;
}

std::string TRecentHistory::ReadEntryByLetter(char letter) const {
    return CheckedIni()->ReadString(ListSection(), std::string(1, letter), "");
}

// Counts letters, not texts: an entry whose own key is missing still counts, and Item returns an
// empty text for it.
int TRecentHistory::Count() const { return static_cast<int>(ReadOrderList().size()); }

std::string TRecentHistory::Item(int index) const {
    if (index < 0 || index >= maxCount_) throw tk::Exception("Index is out of range.");
    std::string list = ReadOrderList();
    if (static_cast<std::size_t>(index) >= list.size()) return {};
    return ReadEntryByLetter(list[static_cast<std::size_t>(index)]);
}

void TRecentHistory::Add(const std::string& text) {
    std::string list = ReadOrderList();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (ReadEntryByLetter(list[i]) != text) continue;
        char letter = list[i];
        // A known text keeps its letter and only the order is rewritten: with "cab", adding the
        // text stored under b gives "bca".
        list.erase(i, 1);
        list.insert(list.begin(), letter);
        CheckedIni()->WriteString(ListSection(), "MRUList", list);
        return;
    }
    char letter;
    if (list.size() >= static_cast<std::size_t>(maxCount_)) {
        // A full list gives up its oldest entry and reuses the letter. With a limit of 3, "cab"
        // becomes "bca" and the new text overwrites key b.
        letter = list.back();
        list.pop_back();
    } else {
        // Normally "a" + length. A list cut down earlier (MaxCount lowered, then raised)
        // may already use that letter; the first free one keeps entries apart.
        letter = static_cast<char>('a' + list.size());
        // With "dab" the length suggests d, which is taken, so the search finds c and the list
        // becomes "cdab". A free letter exists because the list is shorter than maxCount_ here,
        // and that is at most 26.
        if (list.find(letter) != std::string::npos)
            for (char c = 'a'; c <= 'z'; ++c)
                if (list.find(c) == std::string::npos) {
                    letter = c;
                    break;
                }
    }
    list.insert(list.begin(), letter);
    TMyIni* ini = CheckedIni();
    ini->WriteString(ListSection(), "MRUList", list);
    ini->WriteString(ListSection(), std::string(1, letter), text);
}
