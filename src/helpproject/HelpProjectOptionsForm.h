#pragma once
#include <functional>
#include <string>

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// The options dialog of the help-project report: project file, help title and whether
// double-byte characters of the topic file are escaped. Created once at start-up; its
// controls keep their state from one run to the next.
class THRHelpForm : public QDialog {
    Q_OBJECT
public:
    explicit THRHelpForm(QWidget* parent = nullptr);

    // Runs the dialog modally through the modal runner; returns a QDialog::DialogCode.
    int ShowModal();

    // How the dialog runs modally; tests replace it to press a button. nullptr: exec().
    using TModalRunner = std::function<int(THRHelpForm* form)>;
    static void SetModalRunner(TModalRunner runner);
    // The save-file dialog of the browse button: returns the chosen path (CP932), or an empty
    // text when the user cancelled. nullptr: the platform dialog.
    using TSaveDialog = std::function<std::string(THRHelpForm* form)>;
    static void SetSaveDialog(TSaveDialog dialog);

    // Browse: a save dialog for the project file; a confirmed path replaces ProjectFileEdit.
    void BrowseButtonClick();

    // The controls' texts as CP932 bytes.
    std::string ProjectFileText() const;
    void SetProjectFileText(const std::string& cp932);
    std::string HelpTitleText() const;
    void SetHelpTitleText(const std::string& cp932);

    // The bitmap files of the two marks shown by the hidden images.
    const std::string& KeyBitmap() const { return keyBitmap_; }
    const std::string& RunningBitmap() const { return runningBitmap_; }

    QLabel* ProjectFileLabel;
    QLineEdit* ProjectFileEdit;
    QToolButton* BrowseButton;
    QLabel* HelpTitleLabel;
    QLineEdit* HelpTitleEdit;
    QCheckBox* EncodeCheck;
    QPushButton* CancelButton;
    QPushButton* OkButton;
    QLabel* KeyImage;
    QLabel* RunningImage;

private:
    std::string keyBitmap_;
    std::string runningBitmap_;
};

extern THRHelpForm* HRHelpForm;
