#pragma once
#include <vector>

#include <QMetaObject>
#include <QPointer>
#include <QString>

#include "widgets/Panel.h"

class QMenuBar;

// A panel that hosts another form (a top-level QWidget, possibly a QMainWindow with a menu
// bar) inside itself as a frameless child, sized to the panel's inner area. It gives the
// previous form back, with its menu, window flags and parent restored, before taking another.
//
// A form's menu bar that carries the dynamic property `TFormPanel::AutoMergeProperty` set to
// true is merged into the menu of the window owning the panel while the form is hosted (or
// becomes that window's menu when it has none), and taken out again when the form leaves.

class TFormPanel : public TPanel {
    Q_OBJECT
public:
    static constexpr const char* AutoMergeProperty = "AutoMerge";

    explicit TFormPanel(QWidget* parent = nullptr);
    ~TFormPanel() override;

    // Hosts `form` (or nothing), giving back the form hosted before. The panel itself and
    // the windows it lies in are never hosted; they count as none.
    void SetForm(QWidget* form);
    // The hosted form while it still exists, otherwise null.
    QWidget* HostedForm() const { return form_; }

    // The hosted form's caption, or the stored one when none is hosted.
    QString FormCaption() const;
    // Stores `caption` and hosts the form with exactly that caption, or none. A caption that
    // matches no form before the panel is first painted is tried again at that paint.
    void SetFormCaption(const QString& caption);
    bool CaptionPending() const { return pending_; }

protected:
    void FramingChanged() override { FitForm(); }
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void FitForm();
    void ReleaseForm(bool ownerGoing);
    QWidget* OwnerForm() const;

    QPointer<QWidget> form_;
    QString caption_;
    bool pending_ = false;
    bool painted_ = false;

    // What the hosted form had before it was embedded.
    QPointer<QMenuBar> savedMenu_;
    QPointer<QWidget> savedParent_;
    Qt::WindowFlags savedFlags_;
    bool savedMenuVisible_ = false;
    QPointer<QMenuBar> mergedInto_;  // the owner's menu that holds the saved menu's items
    QPointer<QMenuBar> ownMenuBar_;  // the owner's menu made for the form, when it had none
    std::vector<QMetaObject::Connection> ancestorWatch_;
};
