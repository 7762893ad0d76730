#pragma once
// The two long text boxes of the record page, txtReceive (downloaded data
// texts, one line of a few hundred thousand characters) and txtHaveDone
// (processed rows). The text is kept exactly as written; the box only lays
// it out in rows of the visible width and paints the rows in view, so an
// append costs the appended characters and not the whole text.
//
// Rows break after a space, never inside a run of other characters (a hex
// byte, a decoded value); only a run wider than the whole row is broken
// where the row is full. Spaces at the end of a row hang past its edge.
//
// The operator can type, paste, cut and delete at the caret or over the
// selection, and undo and redo those edits. An edit lays out again only the
// rows from the edit on until the layout meets the old rows again, so it
// stays quick in a long text. A change the program makes (setText,
// appendText) forgets the edits that could be undone: their offsets no
// longer hold.
//
// Assistive technology reads the box through Qt's accessible text interface
// (bigtextboxaccessible.h): the text, the caret, the selection and the rows.
#include <QAbstractScrollArea>
#include <QHash>
#include <QString>
#include <array>
#include <vector>

namespace records {

class BigTextBox : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit BigTextBox(QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& t);
    // Appends `t` as it is: no separator, no line break added.
    void appendText(const QString& t);
    void clear() { setText(QString()); }
    // The names a plain text edit has, for callers used to them.
    QString toPlainText() const { return text_; }
    void setPlainText(const QString& t) { setText(t); }

    // Rows of the present layout (a line break starts a row; a line wider
    // than the box goes on in the next row).
    int rowCount() const { return int(rows_.size()); }
    // The text shown in row `r`, without its line break.
    QString rowText(int r) const;
    // Where row `r` begins in the text, and where its characters end (before
    // its line break); the row of an offset.
    qsizetype rowStart(int r) const { return rows_[size_t(r)]; }
    qsizetype rowEnd(int r) const;
    int rowOf(qsizetype pos) const;
    int firstVisibleRow() const;
    // The width rows are laid out to, in pixels.
    int layoutWidth() const { return layoutWidth_; }
    // The rectangle of the character at `pos` in viewport coordinates, and
    // the offset nearest to a viewport point.
    QRect characterRect(qsizetype pos) const;
    qsizetype offsetAt(const QPoint& p) const;
    void scrollToOffset(qsizetype pos);

    // The caret and the selection (from the anchor to the caret).
    qsizetype cursorPosition() const { return cursor_; }
    void setCursorPosition(qsizetype pos);
    qsizetype selectionStart() const { return std::min(anchor_, cursor_); }
    qsizetype selectionEnd() const { return std::max(anchor_, cursor_); }
    bool hasSelection() const { return anchor_ != cursor_; }
    // Selects `start` to `end` (either order) and puts the caret at `end`.
    void setSelection(qsizetype start, qsizetype end);
    QString selectedText() const;
    void selectAll();
    void copy() const;

    // Editing, as the keyboard and the context menu do it.
    bool isReadOnly() const { return readOnly_; }
    void setReadOnly(bool ro);
    // Replaces the selection (or inserts at the caret) with `t`.
    void insertText(const QString& t);
    // Replaces `from` .. `to` with `t`, as one edit that can be undone.
    void replaceRange(qsizetype from, qsizetype to, const QString& t);
    void paste();
    void cut();
    void deleteSelection();
    bool isUndoAvailable() const { return !undo_.empty(); }
    bool isRedoAvailable() const { return !redo_.empty(); }
    void undo();
    void redo();

signals:
    void textChanged();
    void cursorPositionChanged();
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery q) const override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // One edit of the operator's: at `pos`, `removed` gave way to `inserted`.
    struct Edit {
        qsizetype pos = 0;
        QString removed, inserted;
        qsizetype anchorBefore = 0, cursorBefore = 0;
        bool typing = false;  // single characters typed one after the other merge
    };

    // The text from `from` to `to` (old offsets) becomes `t`; the rows are
    // laid out again from there until they meet the old rows.
    void change(qsizetype from, qsizetype to, const QString& t);
    void applyEdit(qsizetype from, qsizetype to, const QString& t, bool typing);
    void forgetEdits();
    void relayoutAll();
    // Lays out from the row holding `from`; old rows beginning at or after
    // `oldEnd` are taken over, shifted by `delta`, once the layout meets one
    // of them at or after `newEnd`.
    void relayout(qsizetype from, qsizetype oldEnd, qsizetype newEnd);
    void updateScrollBar();
    int charLength(qsizetype i) const;
    qreal advance(qsizetype i, int len) const;
    qreal xOf(qsizetype from, qsizetype to) const;
    int lineHeight() const;
    int availableWidth() const;
    void clearAdvanceCache();
    void moveCursor(qsizetype pos, bool keepAnchor);
    qsizetype previousPosition(qsizetype pos) const;
    qsizetype nextPosition(qsizetype pos) const;
    qsizetype positionInRow(int row, qreal x) const;
    void ensureCursorVisible();
    void notifyTextChange(qsizetype pos, const QString& removed, const QString& inserted);
    void notifyCursor();
    void editDone();

    QString text_;
    std::vector<qsizetype> rows_{0};  // where each row begins
    int layoutWidth_ = -1;
    qsizetype anchor_ = 0, cursor_ = 0;  // the selection, anchor_ == cursor_ for none
    qreal goalX_ = -1;                   // the column kept by up and down
    bool readOnly_ = false;
    std::vector<Edit> undo_, redo_;
    mutable std::array<qreal, 128> asciiAdvance_{};
    mutable QHash<char32_t, qreal> advance_;
};

}  // namespace records
