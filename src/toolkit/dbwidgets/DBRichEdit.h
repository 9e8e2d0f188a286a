#pragma once
#include <string>

#include <QTextEdit>

#include "toolkit/Export.h"
#include "toolkit/dbwidgets/FieldControl.h"

// A rich-text editor bound to one text field (a formatted memo). It works in one of two modes:
//  - rich: the field is read as RTF; text that is not RTF is read as plain text; the content is
//    written back as RTF;
//  - plain: the field is read and written as plain text, so RTF shows as its source.
// A value that can be read neither way shows the read error in parentheses. Changes are
// written into the field when the editor loses the focus or the row is about to be posted,
// and only when the content was changed. Switching the mode converts nothing: it decides how
// the next value is read and how the current one is written. Tab types a tab, and the
// selection stays visible without the focus.
namespace tk {

class TK_EXPORT DBRichEdit : public FieldEditor<QTextEdit> {
    Q_OBJECT
public:
    explicit DBRichEdit(QWidget* parent = nullptr);

    bool PlainText() const { return plain_; }
    void SetPlainText(bool plain);

    // The bytes the content would be stored as in the current mode (CP932; RTF in rich mode).
    std::string StoredValue() const;

    // Default point size of text without a size of its own (the size of the widget's font).
    qreal DefaultPointSize() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void ShowField();
    void ApplyDefaultFont();
    void ShowValue(const std::string& bytes);
    void FillDocument(QTextDocument* doc, const std::string& bytes) const;
    std::string ValueOf(const QTextDocument& doc) const;  // StoredValue of that document
    std::string UnchangedValue(const std::string& bytes) const;

    bool plain_ = true;
    bool shown_ = false;      // shownValue_ holds what is on screen
    bool shownPlain_ = true;  // the mode it was read in
    std::string shownValue_;  // the field bytes last read or written
};

}  // namespace tk
