#include "toolkit/dbwidgets/DBRichEdit.h"

#include <memory>
#include <utility>
#include <vector>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "toolkit/dbwidgets/DBControls.h"
#include "toolkit/dbwidgets/DBDialogs.h"
#include "toolkit/rtf/RtfPlain.h"
#include "toolkit/rtf/RtfReader.h"
#include "toolkit/rtf/RtfTextDocument.h"
#include "toolkit/rtf/RtfWriter.h"
#include "toolkit/text/Cp932.h"

namespace tk {
namespace {

// Room left of a bulleted paragraph's text for the bullet itself. Qt draws the bullet inside
// the list's indent; a narrow indent keeps bulleted text close to where the ruler shows it.
constexpr qreal kBulletIndentPixels = 14;

}  // namespace

DBRichEdit::DBRichEdit(QWidget* parent) : FieldEditor<QTextEdit>(parent) {
    state_.show = [this] { ShowField(); };
    state_.screenValue = [this] { return StoredValue(); };
    state_.forget = [this] { shown_ = false; };
    state_.unchangedValue = [this](const std::string& stored) { return UnchangedValue(stored); };
    state_.storing = [this](const std::string& value) {
        shown_ = true;
        shownValue_ = value;
        shownPlain_ = plain_;
    };
    setTabChangesFocus(false);
    // Tab stops the text does not set come every half inch (36 points), where the ruler
    // draws its default ticks.
    setTabStopDistance(PointsToPixels(36));
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The selection keeps its colours when the focus goes elsewhere (a toolbar, the font box).
    QPalette pal = palette();
    pal.setBrush(QPalette::Inactive, QPalette::Highlight, pal.brush(QPalette::Active, QPalette::Highlight));
    pal.setBrush(QPalette::Inactive, QPalette::HighlightedText, pal.brush(QPalette::Active, QPalette::HighlightedText));
    setPalette(pal);
    ApplyDefaultFont();
    connect(document(), &QTextDocument::contentsChanged, this, [this] { state_.ContentChanged(); });
    state_.UpdateReadOnly();
}

void DBRichEdit::SetPlainText(bool plain) {
    if (plain == plain_) return;
    plain_ = plain;
    setAcceptRichText(!plain);
}

qreal DBRichEdit::DefaultPointSize() const {
    const QFont f = font();
    if (f.pointSizeF() > 0) return f.pointSizeF();
    return f.pixelSize() > 0 ? f.pixelSize() * 3.0 / 4.0 : 9.0;
}

void DBRichEdit::ApplyDefaultFont() {
    // Sizes are points in rich text; a pixel-sized widget font is taken at 96 dpi.
    QFont f = font();
    f.setPointSizeF(DefaultPointSize());
    document()->setDefaultFont(f);
}

void DBRichEdit::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) ApplyDefaultFont();
}

void DBRichEdit::ShowValue(const std::string& bytes) {
    FillDocument(document(), bytes);
    // Nothing of the previous value's formats carries over to what is typed next.
    setCurrentCharFormat(QTextCharFormat());
    moveCursor(QTextCursor::Start);
}

void DBRichEdit::FillDocument(QTextDocument* doc, const std::string& bytes) const {
    doc->setUndoRedoEnabled(false);
    bool shown = false;
    if (!plain_ && LooksLikeRtf(bytes)) {
        // Everything that begins like RTF reads; damage only costs the unreadable part.
        ToTextDocument(ReadRtf(bytes), doc);
        shown = true;
    } else if (IsPlainText(bytes)) {
        doc->setPlainText(MemoToScreen(bytes));
        shown = true;
    }
    if (!shown) doc->setPlainText(QStringLiteral("(") + ToQString(StreamReadErrorMessage()) + QStringLiteral(")"));
    doc->setIndentWidth(kBulletIndentPixels);
    doc->setUndoRedoEnabled(true);
}

// What the value would be written as if it were shown now and not touched: read into a
// document of its own in the current mode and written back.
std::string DBRichEdit::UnchangedValue(const std::string& bytes) const {
    QTextDocument doc;
    doc.setDefaultFont(document()->defaultFont());
    doc.setDefaultTextOption(document()->defaultTextOption());
    FillDocument(&doc, bytes);
    return ValueOf(doc);
}

void DBRichEdit::ShowField() {
    Field* f = GetField();
    const std::string bytes = f ? f->AsString() : std::string();
    // Writing the field notifies the controls; what is on screen already is that value.
    if (shown_ && !IsModified() && bytes == shownValue_ && shownPlain_ == plain_) return;
    ShowValue(bytes);
    shown_ = true;
    shownValue_ = bytes;
    shownPlain_ = plain_;
}

std::string DBRichEdit::StoredValue() const { return ValueOf(*document()); }

std::string DBRichEdit::ValueOf(const QTextDocument& shown) const {
    if (plain_) return MemoFromScreen(shown.toPlainText());
    const QTextDocument* doc = &shown;
    if (doc->isEmpty()) return {};
    // Text without a size of its own (typed into a plain comment) is stored at the size shown.
    std::unique_ptr<QTextDocument> copy(doc->clone());
    copy->setDefaultFont(doc->defaultFont());
    std::vector<std::pair<int, int>> unsized;
    for (QTextBlock b = copy->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (frag.isValid() && !frag.charFormat().hasProperty(QTextFormat::FontPointSize))
                unsized.emplace_back(frag.position(), frag.position() + frag.length());
        }
    }
    QTextCharFormat sized;
    sized.setFontPointSize(DefaultPointSize());
    QTextCursor c(copy.get());
    for (const auto& [from, to] : unsized) {
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        c.mergeCharFormat(sized);
    }
    return WriteRtf(FromTextDocument(*copy));
}

}  // namespace tk
