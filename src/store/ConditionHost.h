#pragma once
#include <functional>
#include <string>

class QDialog;
class QPoint;
class QPushButton;
class QRect;
class QWidget;
class TFormPanel;
class TMyIni;

// The part a dialog needs to host the one condition panel (ConditionForm): a form panel on one
// of its pages, OK and Cancel buttons, and a section of the program's settings file that keeps
// the panel's kinds ("Type", the low 8 bits) and access limit ("Access") between runs. The
// import options and the report dialog are built on it.
//
// A run: Load reads the two values (before anything shows, so a damaged value stops the dialog
// before it opens); Run gives them to the panel, hosts it while the dialog runs modally and
// takes it back afterwards, also when the run fails; after OK, Save writes the panel's values.
class TConditionHost {
public:
    // What Save writes to "Type": the kinds alone, or the kinds in the low 8 bits with the
    // higher bits kept as Load read them.
    enum class TTypeBits { KindsOnly, KeepHigherBits };

    // The values live in `section`; an absent "Type" reads as -1 (every kind), an absent
    // "Access" as `defaultAccess`.
    TConditionHost(QDialog* dialog, std::string section, int defaultAccess, TTypeBits typeBits);

    // Parts of the dialog, made by its constructor where each belongs in the focus order.
    // The borderless form panel on `page`, covering `area`, that the panel is shown in.
    TFormPanel* AddPanel(QWidget* page, const QRect& area);
    struct TButtons {
        QPushButton* ok;      // the default button; accepts
        QPushButton* cancel;  // rejects
    };
    // OK and Cancel, 75 by 25, with their top left corners at `ok` and `cancel`.
    TButtons AddButtons(const QPoint& ok, const QPoint& cancel);
    // The dialog's settings component, on the program's settings file.
    TMyIni* AddSettings();

    // Reads "Type" and "Access"; values beyond the range of an integer are taken as the
    // nearest bound. Throws TSettingsError for a value that is no integer.
    void Load();
    // Sets the panel to the values read (the low 8 bits of each; a limit above the last level
    // selects the last), centres the dialog on its screen and hosts the panel while `runModal`
    // runs the dialog. Returns what `runModal` returns, a QDialog::DialogCode.
    int Run(const std::function<int()>& runModal);
    // Writes the panel's kinds and limit.
    void Save() const;

private:
    QDialog* dialog_;
    std::string section_;
    int defaultAccess_;
    TTypeBits typeBits_;
    TFormPanel* panel_ = nullptr;
    TMyIni* settings_ = nullptr;
    int type_ = -1;
    int access_ = 0;
};
