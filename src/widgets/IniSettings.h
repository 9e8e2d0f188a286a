#pragma once
#include <functional>
#include <string>

#include <QObject>
#include <QPointer>

#include "toolkit/Exception.h"

class QWidget;

// A settings value that cannot be used, or a settings file that cannot be read. The message
// names the place: "FILE [Section] Key: 'yes' は正しい整数ではありません", or "FILE: 通常の
// ファイルではありません (名前付きパイプ)" for the file as a whole. Reason() is the text after the place.
class TSettingsError : public tk::Exception {
public:
    TSettingsError(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& reason);
    const std::string& File() const { return file_; }
    const std::string& Section() const { return section_; }
    const std::string& Key() const { return key_; }
    const std::string& Reason() const { return reason_; }

private:
    std::string file_, section_, key_, reason_;
};

// Which settings file a TMyIni addresses.
enum TMyIniType {
    ITypeApplicationIni,  // the executable's file name with ".ini", beside the executable
    ITypeWinIni,          // the user's general settings file (toolkit's WinIniPath)
    ITypeSystemIni,       // "system.ini" in the settings folder standing in for the Windows folder
    ITypePrivateIni       // FileName in the folder chosen by IniDir / PathName
};

// Folder of a private settings file.
enum TMyIniDir {
    IDirApplication,  // the executable's folder
    IDirWindows,      // <user configuration folder>/morvane
    IDirSystem,       // <user configuration folder>/morvane/system
    IDirSpecify       // whatever PathName says
};

// Reads and writes strings, integers, flags and window placements in one settings file.
// Every call goes to the file, so several TMyIni on one file always agree. Paths and
// values are CP932. PathName ends with the platform's folder separator whenever it takes
// part in the file's path, which is PathName followed directly by FileName.
class TMyIni : public QObject {
    Q_OBJECT
    Q_PROPERTY(TMyIniType IniFile READ IniFile WRITE SetIniFile)
    Q_PROPERTY(TMyIniDir IniDir READ IniDir WRITE SetIniDir)
    Q_PROPERTY(std::string FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(std::string PathName READ PathName WRITE SetPathName)

public:
    explicit TMyIni(QObject* owner = nullptr);

    TMyIniType IniFile() const { return iniFile_; }
    // Switching the kind resets folder and name for every kind but ITypePrivateIni.
    void SetIniFile(TMyIniType value);
    TMyIniDir IniDir() const { return iniDir_; }
    // Only for ITypePrivateIni; sets PathName for every folder but IDirSpecify.
    void SetIniDir(TMyIniDir value);
    const std::string& FileName() const { return fileName_; }
    // Only for ITypePrivateIni.
    void SetFileName(const std::string& value);
    const std::string& PathName() const { return pathName_; }
    // Only for IDirSpecify; a separator is appended when missing. An empty value stays
    // empty: the file name alone then addresses the settings folder, as a bare name does
    // for the profile functions.
    void SetPathName(const std::string& value);

    std::string SettingsFilePath() const { return pathName_ + fileName_; }

    // At most 254 bytes come back; a missing file or key gives `defaultValue`. So does a
    // file that cannot be read (not a regular file, over 64 MB): the first such read of each
    // file is told through the failure handler, naming the file.
    std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const;
    // Raises TSettingsError naming the file when something is at its path that cannot be read
    // as a settings file; a missing file is fine. For commands that must not run on defaults
    // the user did not choose.
    void CheckReadable() const;
    // A write that fails does not fail the call (callers go on as if it had been written), but
    // it is never silent: the first failure for each file is told through the write-failure
    // handler, with the file and the system's reason.
    void WriteString(const std::string& section, const std::string& key, const std::string& value) const;
    // A stored value that is not a decimal integer in the int range raises TSettingsError
    // ("FILE [Section] Key: 'abc' is not a valid integer value").
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
    // The same, kept within [low, high]: a decimal integer beyond them, of any length, reads
    // as the nearest bound (so does the default). Text that is no integer still raises.
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue, int low, int high) const;
    void WriteInteger(const std::string& section, const std::string& key, int value) const;
    // True for any integer but 0.
    bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;
    void WriteBool(const std::string& section, const std::string& key, bool value) const;

    // Ten integer keys: "Flags", "ShowCmd", "MinX", "MinY", "MaxX", "MaxY", "Left", "Top",
    // "Right", "Bottom". Here the placement is the window's normal (restored) geometry
    // and its minimised/maximised state; the minimised and maximised positions are kept
    // for the file's sake only. Loading reads every key with the window's current value
    // as default, so a missing section leaves the window as it is. A stored rectangle
    // that is smaller than the window's minimum (and than 100 x 50), larger than a window
    // can be, or that does not show at least 32 x 32 pixels of it on some screen is not
    // applied: the window keeps its default place. A ShowCmd outside 0-11 keeps the state.
    void SaveWindowPlacement(const std::string& section, QWidget* window) const;
    void LoadWindowPlacement(const std::string& section, QWidget* window) const;

    // Where the first failed write to each settings file is told ("<file> に書き込めません:
    // <reason>", CP932), and the first read of each that found no readable file ("<file>:
    // <reason>。設定は読み込みません"). Default: standard error.
    // The program shows them in its error box.
    static void SetFailureHandler(std::function<void(const std::string& message)> handler);

    // Executable's folder with a trailing separator, and its file name with ".ini".
    static std::string ApplicationFolder();
    static std::string ApplicationIniName();

private:
    // The file the profile calls address (the general settings file for ITypeWinIni).
    std::string FilePath() const;
    [[noreturn]] void NotAnInteger(const std::string& section, const std::string& key, const std::string& text) const;

    TMyIniType iniFile_ = ITypeApplicationIni;
    TMyIniDir iniDir_ = IDirApplication;
    std::string fileName_;
    std::string pathName_;
};

// A most-recently-used list of texts kept in a section of a TMyIni's file: the key
// "MRUList" holds one letter per entry, most recent first, and each letter is the key of
// its entry. Nothing is cached; every operation reads the letter list afresh.
class TRecentHistory : public QObject {
    Q_OBJECT
    Q_PROPERTY(int MaxCount READ MaxCount WRITE SetMaxCount)
    Q_PROPERTY(TMyIni* Ini READ Ini WRITE SetIni)
    Q_PROPERTY(std::string Section READ Section WRITE SetSection)

public:
    explicit TRecentHistory(QObject* owner = nullptr);

    int MaxCount() const { return maxCount_; }
    // Kept within 1..26, the letters "a" to "z".
    void SetMaxCount(int value);
    TMyIni* Ini() const { return ini_; }
    void SetIni(TMyIni* value) { ini_ = value; }  // not owned
    const std::string& Section() const { return section_; }
    void SetSection(const std::string& value) { section_ = value; }

    int Count() const;
    // 0 is the most recent. An index outside 0 .. MaxCount-1 raises "Index is out of
    // range."; one from Count up gives the empty text.
    std::string Item(int index) const;
    // Makes `text` the most recent entry (exact comparison with the stored entries).
    void Add(const std::string& text);

private:
    std::string ListSection() const { return section_ + "MRU"; }
    TMyIni* CheckedIni() const;
    std::string ReadOrderList() const;
    std::string ReadEntryByLetter(char letter) const;

    int maxCount_ = 20;
    QPointer<TMyIni> ini_;
    std::string section_;
};
