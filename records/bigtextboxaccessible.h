#pragma once
// What assistive technology (a screen reader, any AT-SPI client) sees of a
// BigTextBox: an editable multi-line text with Qt's accessible text
// interface, so that it reads the whole text, the caret and the selection,
// and the rows as the box lays them out. Its name is the box's accessible
// name, or the text of the label whose buddy it is.
#include <QAccessibleWidget>

namespace records {

class BigTextBox;

class BigTextBoxAccessible : public QAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface {
public:
    explicit BigTextBoxAccessible(BigTextBox* box);

    void* interface_cast(QAccessible::InterfaceType t) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    BigTextBox* box() const;
    // The row `delta` rows from the one holding `offset`, as a range.
    QString row(int offset, int delta, int* startOffset, int* endOffset) const;
};

// Makes Qt's accessibility ask BigTextBoxAccessible for every BigTextBox.
// Safe to call more than once.
void InstallBigTextBoxAccessibility();

}  // namespace records
