#pragma once
#include <QDialog>

class QLabel;
class TPanel;

// The about box: a borderless 265 x 90 window with the product name, the executable's
// FileVersion and the credits. A click anywhere on it, a key, or losing activation closes it.
class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);

    // Reads the version text from the executable's own version block.
    void FormShow();
    void FormClick() { close(); }

    TPanel* BoxPanel;  // the bevelled panel that fills the box
    QLabel* ProductName;
    QLabel* Version;
    QLabel* DescriptionLabel;  // credits, first line: what the program is
    QLabel* CopyrightLabel;    // credits, second line

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The about box of the running program (created by StartProgram).
extern TAboutForm* AboutForm;
