/*
 * Presents a BigTextBox to Qt's accessibility layer as one editable, multi-line text. Once the
 * factory is installed, Qt asks it for an interface to a box, then reaches the text and editing
 * functions through interface_cast. The adapter keeps no text, caret or selection of its own:
 * queries read the box at the time of the call, and changes go through the box's own functions.
 * Offsets count QString units from the start of the text, while points and rectangles are
 * translated between screen and viewport coordinates.
 */
#include "bigtextboxaccessible.h"

#include "bigtextbox.h"

#include <QWidget>
#include <algorithm>

namespace records {
namespace {

QAccessibleInterface* Factory(const QString&, QObject* object) {
    // Returning null for other objects lets Qt go on to its other factories.
    if (auto* box = qobject_cast<BigTextBox*>(object)) return new BigTextBoxAccessible(box);
    return nullptr;
}

}  // namespace

void InstallBigTextBoxAccessibility() {
    // The static's initialiser runs once, so repeated calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

BigTextBoxAccessible::BigTextBoxAccessible(BigTextBox* box) : QAccessibleWidget(box, QAccessible::EditableText) {}

// The cast holds because the constructor accepts nothing but a BigTextBox.
BigTextBox* BigTextBoxAccessible::box() const { return static_cast<BigTextBox*>(widget()); }

void* BigTextBoxAccessible::interface_cast(QAccessible::InterfaceType t) {
    // The result travels as void*, so it must first be cast to the exact base asked for; the bases
    // lie at different addresses within the object.
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    // A read-only box falls through to the base class, in step with the flags state() reports.
    if (t == QAccessible::EditableTextInterface && !box()->isReadOnly())
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

QAccessible::State BigTextBoxAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.multiLine = true;
    s.selectableText = true;
    s.editable = !box()->isReadOnly();
    s.readOnly = box()->isReadOnly();
    return s;
}

QString BigTextBoxAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Value) return box()->text();
    return QAccessibleWidget::text(t);
}

void BigTextBoxAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !box()->hasSelection()) return;
    *startOffset = int(box()->selectionStart());
    *endOffset = int(box()->selectionEnd());
}

int BigTextBoxAccessible::selectionCount() const { return box()->hasSelection() ? 1 : 0; }

// The box has one selection: adding one replaces it.
void BigTextBoxAccessible::addSelection(int startOffset, int endOffset) { box()->setSelection(startOffset, endOffset); }

void BigTextBoxAccessible::removeSelection(int selectionIndex) {
    // Text and caret stay where they are; this relies on setCursorPosition bringing the anchor to
    // the caret even when the caret does not move.
    if (selectionIndex == 0) box()->setCursorPosition(box()->cursorPosition());
}

void BigTextBoxAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex == 0) box()->setSelection(startOffset, endOffset);
}

int BigTextBoxAccessible::cursorPosition() const { return int(box()->cursorPosition()); }

void BigTextBoxAccessible::setCursorPosition(int position) { box()->setCursorPosition(position); }

QString BigTextBoxAccessible::text(int startOffset, int endOffset) const {
    const QString& t = box()->text();
    // The start is clamped first because it is the lower bound for the end. With 10 characters, -2
    // to 50 becomes 0 to 10, and the reversed range 8 to 3 becomes 8 to 8, an empty string.
    startOffset = std::clamp(startOffset, 0, int(t.size()));
    endOffset = std::clamp(endOffset, startOffset, int(t.size()));
    return t.mid(startOffset, endOffset - startOffset);
}

// For "ab\ncd" in a wide box, rows begin at 0 and 3. Offset 1 with delta 0 gives 0 to 3, "ab\n";
// delta 1 gives 3 to 5, "cd"; delta 2 is past the last row and gives -1, -1 and an empty string.
QString BigTextBoxAccessible::row(int offset, int delta, int* startOffset, int* endOffset) const {
    const BigTextBox* b = box();
    const int size = int(b->text().size());
    const int r = b->rowOf(std::clamp(offset, 0, size)) + delta;
    if (r < 0 || r >= b->rowCount()) {
        *startOffset = *endOffset = -1;
        return {};
    }
    // A row runs to the start of the next one, its line break included.
    *startOffset = int(b->rowStart(r));
    *endOffset = r + 1 < b->rowCount() ? int(b->rowStart(r + 1)) : size;
    return text(*startOffset, *endOffset);
}

QString BigTextBoxAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                               int* endOffset) const {
    // Wrapped rows exist only in the box's layout, so they are looked up there; other boundaries
    // are left to Qt's default, which works from the text.
    if (boundaryType == QAccessible::LineBoundary) return row(offset, -1, startOffset, endOffset);
    return QAccessibleTextInterface::textBeforeOffset(offset, boundaryType, startOffset, endOffset);
}

QString BigTextBoxAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                              int* endOffset) const {
    if (boundaryType == QAccessible::LineBoundary) return row(offset, 1, startOffset, endOffset);
    return QAccessibleTextInterface::textAfterOffset(offset, boundaryType, startOffset, endOffset);
}

QString BigTextBoxAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                           int* endOffset) const {
    if (boundaryType == QAccessible::LineBoundary) return row(offset, 0, startOffset, endOffset);
    return QAccessibleTextInterface::textAtOffset(offset, boundaryType, startOffset, endOffset);
}

int BigTextBoxAccessible::characterCount() const { return int(box()->text().size()); }

QRect BigTextBoxAccessible::characterRect(int offset) const {
    const QRect r = box()->characterRect(offset);
    // Only the corner needs mapping, since the move to screen coordinates leaves the size
    // unchanged.
    return QRect(box()->viewport()->mapToGlobal(r.topLeft()), r.size());
}

int BigTextBoxAccessible::offsetAtPoint(const QPoint& point) const {
    const QPoint p = box()->viewport()->mapFromGlobal(point);
    // offsetAt gives the nearest offset, so a point outside the viewport has to be turned away
    // first.
    if (!box()->viewport()->rect().contains(p)) return -1;
    return int(box()->offsetAt(p));
}

void BigTextBoxAccessible::scrollToSubstring(int startIndex, int) { box()->scrollToOffset(startIndex); }

QString BigTextBoxAccessible::attributes(int, int* startOffset, int* endOffset) const {
    // One font and colour for the whole text.
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

void BigTextBoxAccessible::deleteText(int startOffset, int endOffset) { box()->replaceRange(startOffset, endOffset, {}); }

// An empty range removes nothing, and the text goes in at the given offset whatever is selected.
void BigTextBoxAccessible::insertText(int offset, const QString& text) { box()->replaceRange(offset, offset, text); }

void BigTextBoxAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    box()->replaceRange(startOffset, endOffset, text);
}

}  // namespace records
