/*
 * Keeps settings in ini files and, on top of them, the placement of windows and a list of recently
 * used entries. The typed reads and writes of TMyIni all go through ReadString and WriteString,
 * which use the win.ini calls for ITypeWinIni and otherwise the file that SettingsFilePath gives.
 * Integers are stored as decimal text, so a stored value that is no number surfaces as an
 * exception in the caller. TRecentHistory holds no entries in memory: it reads its order list from
 * the TMyIni again for each operation, so it needs one assigned before use.
 */
#include "app/Myini.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <set>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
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
// Only the slash counts here, since a backslash is an ordinary file name character on these
// systems.
bool EndsWithSeparator(const std::string& s) { return !s.empty() && s.back() == '/'; }
#endif

// Adds a separator only when none is there, so it can be applied again to a folder that already
// ends in one. An empty string becomes the separator alone, which is why SetPathName keeps empty
// values away from it.
std::string WithSeparator(std::string s) {
    if (!EndsWithSeparator(s)) s += kSeparator;
    return s;
}

std::string Cp932Path(const QString& path) {
    QByteArray local = QFile::encodeName(path);
    return tk::FileNameFromLocal(std::string_view(local.constData(), static_cast<std::size_t>(local.size())));
}

// The value buffer of the profile calls: 255 bytes including the terminator.
constexpr std::size_t kValueBuffer = 255;

// Decimal integer with optional sign and surrounding blanks; anything else, or a value
// beyond the int range, is a conversion error.
int StrToInt(const std::string& text) {
    std::size_t i = 0, n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t j = n;
    while (j > i && (text[j - 1] == ' ' || text[j - 1] == '\t')) --j;
    // Remembers where the sign stands, because the digit check moves past it while the conversion
    // must still see it. For " -12 " the check covers "12" and strtoll starts at "-12", stopping
    // at the trailing blank.
    std::size_t start = i;
    if (i < j && (text[i] == '+' || text[i] == '-')) ++i;
    // Stays false for empty text, blanks only or a lone sign, so these end in the exception and
    // not in a silent 0.
    bool digits = i < j;
    for (std::size_t k = i; k < j; ++k)
        if (text[k] < '0' || text[k] > '9') digits = false;
    if (digits) {
        // strtoll sets errno on overflow but does not clear it on success, so a value left by an
        // earlier call would reject a good number.
        errno = 0;
        long long v = std::strtoll(text.c_str() + start, nullptr, 10);
        if (errno == 0 && v >= INT_MIN && v <= INT_MAX) return static_cast<int>(v);
    }
    throw tk::Exception("'" + text + "' is not a valid integer value");
}

// Window states as the settings file stores them.
constexpr int kShowNormal = 1, kShowMinimized = 2, kShowMaximized = 3;
constexpr int kRestoreToMaximized = 2;  // "Flags": a minimised window comes back maximised

}  // namespace

// ---------------------------------------------------------------------------------------
// TMyIni

std::string TMyIni::ApplicationFolder() {
    // The application path is known only once the application object exists. A TMyIni constructed
    // before that starts with an empty folder and file name.
    if (!QCoreApplication::instance()) return {};
    return WithSeparator(Cp932Path(QCoreApplication::applicationDirPath()));
}

std::string TMyIni::ApplicationIniName() {
    if (!QCoreApplication::instance()) return {};
    QFileInfo exe(QCoreApplication::applicationFilePath());
    // The extension, if any, is replaced; "morvane" becomes "morvane.ini".
    QString base = exe.fileName();
    int dot = base.lastIndexOf('.');
    // Only the last extension goes: "tool.v2.exe" gives "tool.v2.ini". A dot in first place is
    // part of the name and stays.
    if (dot > 0) base.truncate(dot);
    return Cp932Path(base + ".ini");
}

TMyIni::TMyIni(QObject* owner) : QObject(owner) {
    fileName_ = ApplicationIniName();
    pathName_ = ApplicationFolder();
}

// Selecting a kind of file also sets folder and name, overwriting what was set before.
// ITypePrivateIni keeps the current ones as a starting point and opens SetIniDir and SetFileName,
// which ignore calls for the other kinds; so select the kind first, then the folder and the name.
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
    case ITypePrivateIni:
        break;
    }
}

void TMyIni::SetIniDir(TMyIniDir value) {
    if (iniFile_ != ITypePrivateIni || value == iniDir_) return;
    iniDir_ = value;
    switch (value) {
    case IDirApplication: pathName_ = ApplicationFolder(); break;
    case IDirWindows: pathName_ = WithSeparator(tk::WindowsFolder()); break;
    case IDirSystem: pathName_ = WithSeparator(tk::SystemFolder()); break;
    case IDirSpecify: break;
    }
}

void TMyIni::SetFileName(const std::string& value) {
    if (iniFile_ == ITypePrivateIni) fileName_ = value;
}

// Takes effect only while the folder kind is IDirSpecify, so SetIniDir has to come first;
// otherwise the value is dropped without notice.
void TMyIni::SetPathName(const std::string& value) {
    if (iniDir_ != IDirSpecify) return;
    pathName_ = value.empty() ? value : WithSeparator(value);
}

std::string TMyIni::ReadString(const std::string& section, const std::string& key,
                               const std::string& defaultValue) const {
    if (iniFile_ == ITypeWinIni) return tk::GetProfileString(section, key, defaultValue, kValueBuffer);
    return tk::GetPrivateProfileString(section, key, defaultValue, kValueBuffer, SettingsFilePath());
}

namespace {

// One handler for the whole process, shared by all TMyIni objects. Being a local static, it is
// constructed at first use and can be set at any point of start-up.
std::function<void(const std::string&)>& writeFailureHandler() {
    static std::function<void(const std::string&)> handler;
    return handler;
}

// Told once per file: the window settings are written at every close, and a settings file
// that cannot be written would otherwise ask the same question every time.
void TellWriteFailure(const std::string& file) {
    static std::set<std::string> told;
    // insert reports false for a name already in the set, which ends the repeat calls here.
    if (!told.insert(file).second) return;
    const std::string message = file + tk::Utf8ToCp932(" に書き込めません: ") + tk::ProfileWriteError();
    if (writeFailureHandler()) writeFailureHandler()(message);
    else std::fprintf(stderr, "%s\n", tk::Cp932ToUtf8(message).c_str());
}

}  // namespace

// An empty function brings back the output to stderr.
void TMyIni::SetWriteFailureHandler(std::function<void(const std::string&)> handler) {
    writeFailureHandler() = std::move(handler);
}

void TMyIni::WriteString(const std::string& section, const std::string& key, const std::string& value) const {
    if (iniFile_ == ITypeWinIni) {
        if (!tk::WriteProfileString(section, key, value)) TellWriteFailure(tk::WinIniPath());
    } else if (!tk::WritePrivateProfileString(section, key, value, SettingsFilePath())) {
        TellWriteFailure(SettingsFilePath());
    }
}

// The default travels as text through ReadString, so a missing key yields the default, while a key
// with unusable text throws and does not fall back to it.
int TMyIni::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const {
    return StrToInt(ReadString(section, key, std::to_string(defaultValue)));
}

void TMyIni::WriteInteger(const std::string& section, const std::string& key, int value) const {
    WriteString(section, key, std::to_string(value));
}

// Any number other than 0 counts as true; words such as "true" throw in ReadInteger.
bool TMyIni::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TMyIni::WriteBool(const std::string& section, const std::string& key, bool value) const {
    WriteString(section, key, value ? "1" : "0");
}

void TMyIni::SaveWindowPlacement(const std::string& section, QWidget* window) const {
    if (!window) return;
    Qt::WindowStates state = window->windowState();
    // The size the window has when neither maximised nor minimised is what gets stored, so that
    // leaving the maximised state after a restart still finds it.
    QRect normal = window->normalGeometry();
    if (!normal.isValid()) normal = window->geometry();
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
    WriteInteger(section, "Left", normal.left());
    WriteInteger(section, "Top", normal.top());
    // Right and Bottom lie one past the last pixel, unlike QRect::right(). Left 100 and width 800
    // store 900, and LoadWindowPlacement gets 900 - 100 = 800 back; using QRect::right() would
    // shrink the window by a pixel with each save and load.
    WriteInteger(section, "Right", normal.left() + normal.width());
    WriteInteger(section, "Bottom", normal.top() + normal.height());
}

void TMyIni::LoadWindowPlacement(const std::string& section, QWidget* window) const {
    if (!window) return;
    Qt::WindowStates state = window->windowState();
    QRect normal = window->normalGeometry();
    if (!normal.isValid()) normal = window->geometry();
    int curShow = state & Qt::WindowMinimized ? kShowMinimized
                  : state & Qt::WindowMaximized ? kShowMaximized
                                                : kShowNormal;
    // The present state and rectangle serve as defaults below, so missing keys leave the window as
    // it is.
    int curFlags = (state & Qt::WindowMinimized) && (state & Qt::WindowMaximized) ? kRestoreToMaximized : 0;

    // Every key is read before anything is applied, so a bad value changes nothing.
    int flags = ReadInteger(section, "Flags", curFlags);
    int showCmd = ReadInteger(section, "ShowCmd", curShow);
    // The results of these four are not used, but the reads still convert, so unusable text in
    // them also stops the load before the window changes.
    ReadInteger(section, "MinX", -1);
    ReadInteger(section, "MinY", -1);
    ReadInteger(section, "MaxX", -1);
    ReadInteger(section, "MaxY", -1);
    int left = ReadInteger(section, "Left", normal.left());
    int top = ReadInteger(section, "Top", normal.top());
    int right = ReadInteger(section, "Right", normal.left() + normal.width());
    int bottom = ReadInteger(section, "Bottom", normal.top() + normal.height());

    Qt::WindowStates wanted = Qt::WindowNoState;
    if (showCmd == kShowMaximized) wanted = Qt::WindowMaximized;
    // 2 shows minimised, 6 and 7 minimise without activating.
    if (showCmd == kShowMinimized || showCmd == 6 || showCmd == 7) {
        wanted = Qt::WindowMinimized;
        if (flags & kRestoreToMaximized) wanted |= Qt::WindowMaximized;
    }
    // Back to normal first, so that the rectangle applies to the normal geometry and not to a
    // maximised or minimised window; the wanted state follows last.
    if (state != Qt::WindowNoState) window->setWindowState(Qt::WindowNoState);
    // A rectangle without area (a damaged file) keeps the window where it is.
    if (right > left && bottom > top) window->setGeometry(QRect(left, top, right - left, bottom - top));
    if (wanted != Qt::WindowNoState) window->setWindowState(wanted);
}

// ---------------------------------------------------------------------------------------
// TRecentHistory

TRecentHistory::TRecentHistory(QObject* owner) : QObject(owner) {}

// Entries are keyed by single letters from "a" to "z", hence the limit of 26.
void TRecentHistory::SetMaxCount(int value) { maxCount_ = value < 1 ? 1 : value > 26 ? 26 : value; }

TMyIni* TRecentHistory::CheckedIni() const {
    if (!ini_) throw tk::Exception("Ini property is nil.");
    return ini_;
}

// The order list is a string of entry letters, newest first: "ba" means entry b, then entry a. A
// list longer than maxCount_ is cut at its old end and written back, so even Count and Item may
// write to the settings. The texts under the dropped letters stay in the file until their letter
// is used again.
std::string TRecentHistory::ReadOrderList() const {
    TMyIni* ini = CheckedIni();
    std::string list = ini->ReadString(ListSection(), "MRUList", "");
    if (list.size() > static_cast<std::size_t>(maxCount_)) {
        list.resize(static_cast<std::size_t>(maxCount_));
        ini->WriteString(ListSection(), "MRUList", list);
    }
    return list;
}

std::string TRecentHistory::ReadEntryByLetter(char letter) const {
    return CheckedIni()->ReadString(ListSection(), std::string(1, letter), "");
}

int TRecentHistory::Count() const { return static_cast<int>(ReadOrderList().size()); }

// With a maximum of 5 and the list "ba", Item(2) to Item(4) return an empty string, while Item(5)
// and negative indexes throw.
std::string TRecentHistory::Item(int index) const {
    if (index < 0 || index >= maxCount_) throw tk::Exception("Index is out of range.");
    std::string list = ReadOrderList();
    if (static_cast<std::size_t>(index) >= list.size()) return {};
    return ReadEntryByLetter(list[static_cast<std::size_t>(index)]);
}

void TRecentHistory::Add(const std::string& text) {
    std::string list = ReadOrderList();
    for (std::size_t i = 0; i < list.size(); ++i) {
        // A text already present only moves to the front, keeping its letter: adding the text of a
        // to "cba" gives "acb". The comparison is exact, so a path in different case becomes a
        // separate entry.
        if (ReadEntryByLetter(list[i]) != text) continue;
        char letter = list[i];
        list.erase(i, 1);
        list.insert(list.begin(), letter);
        CheckedIni()->WriteString(ListSection(), "MRUList", list);
        return;
    }
    char letter;
    if (list.size() >= static_cast<std::size_t>(maxCount_)) {
        // A full list gives the letter of its oldest entry to the new one. With a maximum of 3,
        // "cba" becomes "acb" and the text under a is overwritten.
        letter = list.back();
        list.pop_back();
    } else {
        // Normally "a" + length. A list cut down earlier (MaxCount lowered, then raised)
        // may already use that letter; the first free one keeps entries apart.
        letter = static_cast<char>('a' + list.size());
        // Example: "dcba" cut to "dc" and the maximum raised again. Length 2 suggests c, which is
        // taken, so the search settles on a. A free letter exists, as the list is shorter than
        // maxCount_ and so than 26.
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
