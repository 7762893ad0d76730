/*
 * Shows and edits a long plain text, wrapped into rows, and scrolls it by whole rows. The state
 * behind everything is text_ together with rows_, the ascending offsets at which the rows start;
 * painting, clicks, caret keys and scrolling find their place through them. setText(),
 * appendText(), operator edits, undo and redo all replace text through change(), which brings
 * rows_ up to date before anything reads it; the caller then sets the scroll range, and only after
 * that a scroll position. Operator edits pass through applyEdit(), which records them for undo.
 * Offsets count UTF-16 units, so a surrogate pair or a CR LF takes two.
 */
#include "bigtextbox.h"

#include "bigtextboxaccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace records {
namespace {
constexpr int kMargin = 4;  // pixels left and right of the rows
// Edits kept for undo: this many, and no more characters than this in all
// (a select-all and delete of a full download is one edit of 200 000).
constexpr size_t kUndoDepth = 100;
constexpr qsizetype kUndoChars = 8 * 1000 * 1000;
// What Enter inserts: two units, which the caret keys, Backspace and Delete treat as one step.
const QString kLineBreak = QStringLiteral("\r\n");

bool IsBreak(QChar c) { return c == u'\n' || c == u'\r'; }
}  // namespace

BigTextBox::BigTextBox(QWidget* parent) : QAbstractScrollArea(parent) {
    InstallBigTextBoxAccessibility();
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the viewport width independent of the number of rows.
    // Otherwise a layout could show or hide the bar and so change the width it was made for.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    clearAdvanceCache();
    verticalScrollBar()->setSingleStep(1);
}

// --- the text ---------------------------------------------------------------

void BigTextBox::setText(const QString& t) {
    // An equal text counts as no change: undo history, caret and scroll position stay, and
    // textChanged is not emitted.
    if (t.size() == text_.size() && t == text_) return;
    // Rows before the first changed character stay as they are; the single
    // download steps rewrite the box as its own text plus a little more.
    const qsizetype n = std::min(t.size(), text_.size());
    // With "AB" in the box and "ABCD" given, unchanged is 2, the whole old size, so only "CD" is
    // added and the edits are kept. With "ABC" and "ABD" it is also 2, but offset 2 to 3 is
    // replaced and the edits are dropped.
    const auto diff = std::mismatch(text_.cbegin(), text_.cbegin() + n, t.cbegin());
    const qsizetype unchanged = diff.first - text_.cbegin();
    // Only a text that keeps the whole old one in front keeps the offsets
    // that the operator's edits were made at.
    if (unchanged < text_.size()) forgetEdits();
    QScrollBar* bar = verticalScrollBar();
    // Read before updateScrollBar() raises the maximum, after which a bar at the old bottom would
    // no longer look like one. A text that fits the box has maximum 0 and counts as at the bottom.
    const bool atBottom = bar->value() >= bar->maximum();
    change(unchanged, text_.size(), t.sliced(unchanged));
    // A caret or anchor inside the replaced part has lost its character, so the selection
    // collapses. With anchor 10, caret 3 and 5 units unchanged, both become 3.
    if (anchor_ > unchanged || cursor_ > unchanged) anchor_ = cursor_ = std::min(cursor_, unchanged);
    updateScrollBar();
    // Nothing in common with the old text means a new one, shown from its top. This comes before
    // the bottom test, because an empty box also counts as at the bottom.
    if (unchanged == 0) bar->setValue(0);
    else if (atBottom) bar->setValue(bar->maximum());
    viewport()->update();
    emit textChanged();
}

// Adds at the end without an undo entry, and also when read-only. Offsets before the old end keep
// their meaning, so recorded edits, caret and selection stay valid.
void BigTextBox::appendText(const QString& t) {
    if (t.isEmpty()) return;
    QScrollBar* bar = verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum();
    change(text_.size(), text_.size(), t);
    updateScrollBar();
    if (atBottom) bar->setValue(bar->maximum());
    viewport()->update();
    emit textChanged();
}

// Replaces the units from `from` up to `to` by `t`. The removed text must be copied before the
// replacement, and only when an accessibility client listens, as it can be large. The notice comes
// after relayout(), so a client that asks for positions at once gets the new rows. Caret and undo
// history are left to the caller.
void BigTextBox::change(qsizetype from, qsizetype to, const QString& t) {
    const bool tell = QAccessible::isActive();
    const QString removed = tell ? text_.mid(from, to - from) : QString();
    text_.replace(from, to - from, t);
    relayout(from, to, from + t.size());
    if (tell) notifyTextChange(from, removed, t);
}

// --- editing ------------------------------------------------------------------

void BigTextBox::setReadOnly(bool ro) {
    readOnly_ = ro;
    setAttribute(Qt::WA_InputMethodEnabled, !ro);
    viewport()->update();
}

void BigTextBox::forgetEdits() {
    undo_.clear();
    redo_.clear();
}

// After an edit, an undo or a redo: the caret shown, the text announced.
void BigTextBox::editDone() {
    goalX_ = -1;
    // The range comes before the scrolling: a scroll bar clamps its value, so a row just added at
    // the end could not be reached under the old maximum.
    updateScrollBar();
    ensureCursorVisible();
    viewport()->update();
    emit textChanged();
    notifyCursor();
}

// The ends are clamped into the text, and an edit that removes and inserts nothing returns early,
// leaving both undo and redo as they were.
void BigTextBox::applyEdit(qsizetype from, qsizetype to, const QString& t, bool typing) {
    if (readOnly_) return;
    from = std::clamp<qsizetype>(from, 0, text_.size());
    to = std::clamp<qsizetype>(to, from, text_.size());
    if (from == to && t.isEmpty()) return;
    // Built before change(), while the removed text and the old caret and anchor can still be
    // read.
    Edit e{from, text_.mid(from, to - from), t, anchor_, cursor_, typing};
    change(from, to, t);
    anchor_ = cursor_ = from + t.size();

    Edit* last = undo_.empty() ? nullptr : &undo_.back();
    // Typed characters join the previous entry when they continue it exactly. "a" typed at 5 and
    // "b" at 6 match (5 + 1 == 6) and become one entry "ab", undone in one step. Typing over a
    // selection starts a new entry, which later characters may join.
    if (typing && last && last->typing && e.removed.isEmpty() && last->pos + last->inserted.size() == from) {
        last->inserted += t;
    } else {
        undo_.push_back(std::move(e));
        qsizetype chars = 0;
        for (const Edit& u : undo_) chars += u.removed.size() + u.inserted.size();
        // The oldest entries go first, but the newest is kept even when it alone exceeds the
        // limit: deleting 9 000 000 characters at once can still be undone.
        while (undo_.size() > 1 && (undo_.size() > kUndoDepth || chars > kUndoChars)) {
            chars -= undo_.front().removed.size() + undo_.front().inserted.size();
            undo_.erase(undo_.begin());
        }
    }
    // The undone edits hold offsets into a text that no longer exists.
    redo_.clear();
    editDone();
}

void BigTextBox::replaceRange(qsizetype from, qsizetype to, const QString& t) {
    // applyEdit() raises `to` to `from`, so without the swap a range given as 8, 3 would become an
    // empty one at 8.
    if (from > to) std::swap(from, to);
    applyEdit(from, to, t, false);
}

void BigTextBox::insertText(const QString& t) { applyEdit(selectionStart(), selectionEnd(), t, false); }

void BigTextBox::deleteSelection() {
    if (hasSelection()) applyEdit(selectionStart(), selectionEnd(), QString(), false);
}

void BigTextBox::paste() {
    if (readOnly_) return;
    const QString t = QApplication::clipboard()->text();
    if (!t.isEmpty()) insertText(t);
}

void BigTextBox::cut() {
    if (readOnly_ || !hasSelection()) return;
    // The copy reads the selection, which the deletion ends.
    copy();
    deleteSelection();
}

void BigTextBox::undo() {
    if (undo_.empty()) return;
    Edit e = std::move(undo_.back());
    undo_.pop_back();
    // The inserted text still stands at e.pos and gives way to the removed one: "abc" at 4
    // replaced by "x" is undone by replacing 4 to 5 with "abc". applyEdit() is not used here, as
    // it would record the undo as a new edit and clear redo_.
    change(e.pos, e.pos + e.inserted.size(), e.removed);
    anchor_ = std::clamp<qsizetype>(e.anchorBefore, 0, text_.size());
    cursor_ = std::clamp<qsizetype>(e.cursorBefore, 0, text_.size());
    // Once redone, the entry is closed: characters typed after it start an entry of their own.
    e.typing = false;
    redo_.push_back(std::move(e));
    editDone();
}

void BigTextBox::redo() {
    if (redo_.empty()) return;
    Edit e = std::move(redo_.back());
    redo_.pop_back();
    change(e.pos, e.pos + e.removed.size(), e.inserted);
    // Redo leaves the caret behind the inserted text, as the edit did; undo brings back the
    // selection from before it.
    anchor_ = cursor_ = e.pos + e.inserted.size();
    undo_.push_back(std::move(e));
    editDone();
}

// --- layout -------------------------------------------------------------------

void BigTextBox::clearAdvanceCache() {
    // -1 stands for not measured yet; 0 would not do, since a character may have no width.
    asciiAdvance_.fill(-1);
    advance_.clear();
}

int BigTextBox::charLength(qsizetype i) const {
    const QChar c = text_[i];
    // Half a pair standing alone counts as one unit, so loops that step by this length move on and
    // stay inside the text.
    if (c.isHighSurrogate() && i + 1 < text_.size() && text_[i + 1].isLowSurrogate()) return 2;
    return 1;
}

qreal BigTextBox::advance(qsizetype i, int len) const {
    // Fractional advances: rounded ones would add up over a row of a few
    // hundred characters.
    const char16_t c = text_[i].unicode();
    if (len == 1 && c < 128) {
        qreal& a = asciiAdvance_[c];
        if (a < 0) a = QFontMetricsF(font()).horizontalAdvance(QChar(c));
        return a;
    }
    // Both halves make one key. A lone half is stored under its own value, which no valid pair
    // yields.
    const char32_t key = len == 2 ? QChar::surrogateToUcs4(text_[i], text_[i + 1]) : char32_t(c);
    auto it = advance_.constFind(key);
    if (it != advance_.constEnd()) return *it;
    const qreal a = QFontMetricsF(font()).horizontalAdvance(text_.mid(i, len));
    advance_.insert(key, a);
    return a;
}

// Adds up the same single-character widths that relayout() wraps by, so caret, highlight and
// clicks agree with the row breaks. The cost grows with the range; callers stay within one row.
qreal BigTextBox::xOf(qsizetype from, qsizetype to) const {
    qreal w = 0;
    for (qsizetype i = from; i < to;) {
        const int len = charLength(i);
        w += advance(i, len);
        i += len;
    }
    return w;
}

// At least 1, because visible rows and click positions are found by dividing by it.
int BigTextBox::lineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

// At least 1 even when the viewport is narrower than its margins, so it never equals the -1 that
// relayoutAll() uses to force a full layout.
int BigTextBox::availableWidth() const { return std::max(1, viewport()->width() - 2 * kMargin); }

// The last row starting at or before `pos`. With rows at 0, 10 and 25, offset 9 is in row 0 and
// offset 10 in row 1, so the offset at a wrap belongs to the later row.
int BigTextBox::rowOf(qsizetype pos) const {
    const auto it = std::upper_bound(rows_.begin(), rows_.end(), pos);
    return int(std::max<std::ptrdiff_t>(0, (it - rows_.begin()) - 1));
}

void BigTextBox::relayoutAll() {
    rows_.assign(1, 0);
    // Makes relayout() take its full branch. After a font change the width may be the same, and
    // the old row starts would otherwise be taken over.
    layoutWidth_ = -1;
    relayout(0, text_.size(), text_.size());
}

// Updates rows_ after the text between `from` and `oldEnd` was replaced by what now ends at
// `newEnd`; text_ must already hold the new text. Rows well before the change are kept, and layout
// runs from there until a row starts where an old one did, so a small edit in a long text usually
// measures only a few rows.
void BigTextBox::relayout(qsizetype from, qsizetype oldEnd, qsizetype newEnd) {
    std::vector<qsizetype> tail;  // old rows that may be taken over
    const qsizetype delta = newEnd - oldEnd;
    if (availableWidth() != layoutWidth_) {
        layoutWidth_ = availableWidth();
        rows_.assign(1, 0);
    } else {
        // Rows two before the change are laid out again too: a narrower
        // character, or a run of characters made shorter, may now fit at
        // the end of a row where it did not.
        const int r = std::max(0, rowOf(from) - 2);
        // The start of row r itself stays, as layout resumes from it. For a change in row 7, r is
        // 5: the starts of rows 0 to 5 are kept.
        const auto keep = rows_.begin() + r + 1;
        // Old starts inside the replaced text are dropped. Searching from `keep` on prevents a
        // kept row from being taken over a second time.
        auto first = std::lower_bound(keep, rows_.end(), oldEnd);
        tail.assign(first, rows_.end());
        rows_.erase(keep, rows_.end());
    }
    size_t j = 0;
    // A row begins at `s`. Once that is where an old row began, after the
    // changed text, every later row is the old one: the layout of a row
    // depends on nothing before its start.
    auto push = [&](qsizetype s) {
        if (s >= newEnd) {
            while (j < tail.size() && tail[j] + delta < s) ++j;
            // Inserting one character at 100 gives delta 1: a new row at 161 meets the old one at
            // 160, and an old start at 240 is copied as 241. True tells the layout loop that it is
            // finished.
            if (j < tail.size() && tail[j] + delta == s) {
                for (; j < tail.size(); ++j) rows_.push_back(tail[j] + delta);
                return true;
            }
        }
        rows_.push_back(s);
        return false;
    };

    const qreal limit = layoutWidth_;
    const qsizetype n = text_.size();
    const QChar* d = text_.constData();
    qsizetype p = rows_.back();
    qsizetype rowStart = p;
    qsizetype breakAt = -1;  // just after the row's last space: where it may break
    // `width` is the whole row so far, spaces included; `sinceBreak` is the part after the last
    // space, which moves along when the row breaks there.
    qreal width = 0, sinceBreak = 0;
    while (p < n) {
        const char16_t c = d[p].unicode();
        if (c == u'\n' || c == u'\r') {
            // CR LF is one break. A break at the very end still starts a row, so "a\r\n" has rows
            // at 0 and 3 and the caret can stand on the empty last one.
            p += (c == u'\r' && p + 1 < n && d[p + 1] == u'\n') ? 2 : 1;
            if (push(p)) return;
            rowStart = p;
            breakAt = -1;
            width = sinceBreak = 0;
            continue;
        }
        const int len = charLength(p);
        const qreal a = advance(p, len);
        if (c == u' ') {
            // A space hangs past the edge rather than start a row.
            width += a;
            p += 1;
            breakAt = p;
            sinceBreak = 0;
            continue;
        }
        // A row takes at least one character; without the second test one wider than the row would
        // be put off forever.
        if (width + a > limit && p > rowStart) {
            // Break after the last space; a run wider than the row, where
            // it is full.
            const bool atSpace = breakAt > rowStart;
            const qsizetype s = atSpace ? breakAt : p;
            if (push(s)) return;
            rowStart = s;
            // The characters after the space are already measured and p does not go back. With
            // limit 100, width 96, 24 since the space and a next character of 8, 104 is too wide:
            // the new row starts with 24 and grows to 32.
            width = sinceBreak = atSpace ? sinceBreak : 0;
            breakAt = -1;
            continue;  // the character is placed again, in the new row
        }
        width += a;
        sinceBreak += a;
        p += len;
    }
}

qsizetype BigTextBox::rowEnd(int r) const {
    // The next row's start less the line break: a row "ab\r\n" at 10 with the next at 14 ends at
    // 12. An empty line ends where it starts, and trailing spaces still belong to the row.
    qsizetype end = size_t(r) + 1 < rows_.size() ? rows_[size_t(r) + 1] : text_.size();
    const qsizetype start = rows_[size_t(r)];
    while (end > start && IsBreak(text_[end - 1])) --end;
    return end;
}

QString BigTextBox::rowText(int r) const {
    if (r < 0 || r >= rowCount()) return {};
    const qsizetype start = rows_[size_t(r)];
    return text_.mid(start, rowEnd(r) - start);
}

void BigTextBox::updateScrollBar() {
    const int visible = std::max(1, viewport()->height() / lineHeight());
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(visible);
    // The bar's value is the top row, so the maximum is the top row that puts the last one at the
    // bottom: 100 rows with 30 visible give 70.
    bar->setRange(0, std::max(0, rowCount() - visible));
}

int BigTextBox::firstVisibleRow() const { return verticalScrollBar()->value(); }

void BigTextBox::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    if (availableWidth() != layoutWidth_) {
        // The offset of the top row is remembered, since row numbers change with the width;
        // afterwards the row holding that offset is scrolled to the top.
        const qsizetype top = rows_[size_t(std::min(firstVisibleRow(), rowCount() - 1))];
        relayoutAll();
        updateScrollBar();
        verticalScrollBar()->setValue(rowOf(top));
    } else {
        updateScrollBar();
    }
}

void BigTextBox::changeEvent(QEvent* e) {
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        // Must come before the layout, which would otherwise wrap by the old font's widths.
        clearAdvanceCache();
        relayoutAll();
        updateScrollBar();
        viewport()->update();
    }
}

// The distances passed in are rows here, not pixels, so the whole viewport is repainted instead of
// being shifted.
void BigTextBox::scrollContentsBy(int, int) { viewport()->update(); }

// In viewport coordinates, so a row scrolled out above has a negative y. A line break or the end
// of the text has no width of its own and gets 1 pixel.
QRect BigTextBox::characterRect(qsizetype pos) const {
    pos = std::clamp<qsizetype>(pos, 0, text_.size());
    const int r = rowOf(pos);
    const int h = lineHeight();
    const qreal x = kMargin + xOf(rows_[size_t(r)], std::min(pos, rowEnd(r)));
    const qreal w = pos < text_.size() && !IsBreak(text_[pos]) ? advance(pos, charLength(pos)) : 1;
    return QRectF(x, qreal(r - firstVisibleRow()) * h, w, h).toAlignedRect();
}

void BigTextBox::scrollToOffset(qsizetype pos) {
    const int r = rowOf(std::clamp<qsizetype>(pos, 0, text_.size()));
    QScrollBar* bar = verticalScrollBar();
    // Scrolls no further than needed. With top row 10 and 20 visible, row 35 gives 35 - 20 + 1 =
    // 16, which makes it the bottom row; a row already in view moves nothing.
    if (r < bar->value()) bar->setValue(r);
    else if (r >= bar->value() + bar->pageStep()) bar->setValue(r - bar->pageStep() + 1);
}

void BigTextBox::ensureCursorVisible() { scrollToOffset(cursor_); }

// --- painting -------------------------------------------------------------

void BigTextBox::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setFont(font());
    const QFontMetrics fm = fontMetrics();
    const int h = lineHeight();
    const int first = firstVisibleRow();
    // Goes past the whole rows that fit, so that one cut off at the bottom edge is painted too.
    const int last = std::min(rowCount() - 1, first + viewport()->height() / h + 1);
    const qsizetype s0 = selectionStart(), s1 = selectionEnd();
    const QPalette& pal = palette();

    for (int r = first; r <= last; ++r) {
        const int y = (r - first) * h;
        const qsizetype start = rows_[size_t(r)], end = rowEnd(r);
        // The selection is cut to this row. Outside it a equals b, and the row is drawn as the
        // text before and after that point, without a highlight.
        const qsizetype a = std::clamp(s0, start, end), b = std::clamp(s1, start, end);
        const qreal base = y + fm.ascent();
        const qreal xa = kMargin + xOf(start, a);
        painter.setPen(pal.color(QPalette::Text));
        painter.drawText(QPointF(kMargin, base), text_.mid(start, a - start));
        if (b > a) {
            const qreal xb = xa + xOf(a, b);
            painter.fillRect(QRectF(xa, y, xb - xa, h), pal.color(QPalette::Highlight));
            painter.setPen(pal.color(QPalette::HighlightedText));
            painter.drawText(QPointF(xa, base), text_.mid(a, b - a));
            painter.setPen(pal.color(QPalette::Text));
            painter.drawText(QPointF(xb, base), text_.mid(b, end - b));
        } else {
            painter.drawText(QPointF(xa, base), text_.mid(a, end - a));
        }
    }
    // The caret, while the box has the focus.
    if (hasFocus() && !readOnly_) {
        const int r = rowOf(cursor_);
        if (r >= first && r <= last) {
            const qreal x = kMargin + xOf(rows_[size_t(r)], std::min(cursor_, rowEnd(r)));
            painter.fillRect(QRectF(x, (r - first) * h, 1, h), pal.color(QPalette::Text));
        }
    }
}

// --- caret and selection ----------------------------------------------------

qsizetype BigTextBox::positionInRow(int r, qreal x) const {
    const qsizetype start = rows_[size_t(r)], end = rowEnd(r);
    qreal w = kMargin;
    for (qsizetype i = start; i < end;) {
        const int len = charLength(i);
        const qreal a = advance(i, len);
        // The left half of a character means before it, the right half after it.
        if (x < w + a / 2) return i;
        w += a;
        i += len;
    }
    // The end of a row that wraps is the start of the next one: the caret
    // stays on this row before its last character.
    if (end > start && size_t(r) + 1 < rows_.size() && end == rows_[size_t(r) + 1]) return previousPosition(end);
    return end;
}

qsizetype BigTextBox::offsetAt(const QPoint& p) const {
    if (text_.isEmpty()) return 0;
    // Integer division would turn a small negative y into row 0, so a point above the viewport is
    // given the row above explicitly.
    const int r = std::clamp(firstVisibleRow() + (p.y() < 0 ? -1 : p.y() / lineHeight()), 0, rowCount() - 1);
    const qsizetype start = rows_[size_t(r)], end = rowEnd(r);
    qreal w = kMargin;
    for (qsizetype i = start; i < end;) {
        const int len = charLength(i);
        const qreal a = advance(i, len);
        if (p.x() < w + a / 2) return i;
        w += a;
        i += len;
    }
    // Unlike positionInRow(), this may return the end of a wrapped row, which lets a drag include
    // the row's last character.
    return end;
}

qsizetype BigTextBox::previousPosition(qsizetype pos) const {
    if (pos <= 0) return 0;
    // From offset 12 after a CR LF at 10 and 11 the step goes to 10. Backspace deletes what this
    // steps over, so it never leaves half a break or half a pair.
    if (pos >= 2 && text_[pos - 1] == u'\n' && text_[pos - 2] == u'\r') return pos - 2;
    if (pos >= 2 && text_[pos - 1].isLowSurrogate() && text_[pos - 2].isHighSurrogate()) return pos - 2;
    return pos - 1;
}

qsizetype BigTextBox::nextPosition(qsizetype pos) const {
    if (pos >= text_.size()) return text_.size();
    if (text_[pos] == u'\r' && pos + 1 < text_.size() && text_[pos + 1] == u'\n') return pos + 2;
    return pos + charLength(pos);
}

// goalX_ is left alone here: callers that move sideways reset it first, while vertical moves need
// it afterwards.
void BigTextBox::moveCursor(qsizetype pos, bool keepAnchor) {
    const bool hadSelection = hasSelection();
    cursor_ = std::clamp<qsizetype>(pos, 0, text_.size());
    if (!keepAnchor) anchor_ = cursor_;
    ensureCursorVisible();
    viewport()->update();
    notifyCursor();
    // Also sent when a selection has just ended, so that listeners learn it is gone.
    if (hadSelection || hasSelection()) emit selectionChanged();
}

void BigTextBox::setCursorPosition(qsizetype pos) {
    goalX_ = -1;
    moveCursor(pos, false);
}

void BigTextBox::setSelection(qsizetype start, qsizetype end) {
    // `start` becomes the anchor and `end` the caret, so `end` may lie before `start`.
    // moveCursor() clamps only the caret.
    anchor_ = std::clamp<qsizetype>(start, 0, text_.size());
    goalX_ = -1;
    moveCursor(end, true);
}

QString BigTextBox::selectedText() const { return text_.mid(selectionStart(), selectionEnd() - selectionStart()); }

void BigTextBox::selectAll() {
    // Set directly, because moveCursor() would scroll to the end of the text; the view stays where
    // it is.
    anchor_ = 0;
    cursor_ = text_.size();
    viewport()->update();
    notifyCursor();
    emit selectionChanged();
}

void BigTextBox::copy() const {
    const QString s = selectedText();
    // Without a selection the clipboard keeps what it holds.
    if (!s.isEmpty()) QApplication::clipboard()->setText(s);
}

void BigTextBox::notifyTextChange(qsizetype pos, const QString& removed, const QString& inserted) {
    if (removed.isEmpty() && inserted.isEmpty()) return;
    if (removed.isEmpty()) {
        QAccessibleTextInsertEvent ev(this, int(pos), inserted);
        QAccessible::updateAccessibility(&ev);
    } else if (inserted.isEmpty()) {
        QAccessibleTextRemoveEvent ev(this, int(pos), removed);
        QAccessible::updateAccessibility(&ev);
    } else {
        QAccessibleTextUpdateEvent ev(this, int(pos), removed, inserted);
        QAccessible::updateAccessibility(&ev);
    }
}

void BigTextBox::notifyCursor() {
    emit cursorPositionChanged();
    if (!QAccessible::isActive()) return;
    if (hasSelection()) {
        QAccessibleTextSelectionEvent ev(this, int(selectionStart()), int(selectionEnd()));
        // Start and end come in ascending order and do not tell at which of them the caret stands,
        // so it is passed separately.
        ev.setCursorPosition(int(cursor_));
        QAccessible::updateAccessibility(&ev);
    } else {
        QAccessibleTextCursorEvent ev(this, int(cursor_));
        QAccessible::updateAccessibility(&ev);
    }
}

// --- mouse and keyboard -------------------------------------------------------

void BigTextBox::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    // The caret is painted only with the focus, so gaining or losing it needs a repaint.
    viewport()->update();
}

void BigTextBox::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

void BigTextBox::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    goalX_ = -1;
    // A plain press also sets the anchor, from which a following drag selects; with Shift the old
    // anchor stays.
    moveCursor(offsetAt(e->position().toPoint()), e->modifiers() & Qt::ShiftModifier);
    e->accept();
}

void BigTextBox::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) e->accept();
    else QAbstractScrollArea::mouseReleaseEvent(e);
}

void BigTextBox::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() & Qt::LeftButton) {
        const QPoint p = e->position().toPoint();
        QScrollBar* bar = verticalScrollBar();
        // Scrolls one row per move event, before offsetAt() is asked, so that the offset is taken
        // from the rows now in view.
        if (p.y() < 0) bar->setValue(bar->value() - 1);
        else if (p.y() > viewport()->height()) bar->setValue(bar->value() + 1);
        cursor_ = offsetAt(p);
        viewport()->update();
        notifyCursor();
        emit selectionChanged();
    }
}

void BigTextBox::mouseDoubleClickEvent(QMouseEvent* e) {
    // A double click selects the row under the pointer.
    if (e->button() == Qt::LeftButton && !text_.isEmpty()) {
        const int r = rowOf(offsetAt(e->position().toPoint()));
        setSelection(rows_[size_t(r)], rowEnd(r));
    }
}

void BigTextBox::keyPressEvent(QKeyEvent* e) {
    const auto is = [e](QKeySequence::StandardKey k) { return e->matches(k); };
    const int row = rowOf(cursor_);
    const int page = std::max(1, verticalScrollBar()->pageStep());
    const auto toRow = [&](int r, bool keep) {
        r = std::clamp(r, 0, rowCount() - 1);
        // The x position is taken at the first vertical move and kept for those that follow: a
        // caret at x 200 that passes through a row 50 wide returns to 200 in the next long one.
        if (goalX_ < 0) goalX_ = kMargin + xOf(rows_[size_t(row)], std::min(cursor_, rowEnd(row)));
        const qreal goal = goalX_;
        moveCursor(positionInRow(r, goal), keep);
        // Put back in case a slot called from moveCursor() has reset it by setting the caret.
        goalX_ = goal;
    };
    const auto to = [&](qsizetype pos, bool keep) {
        goalX_ = -1;
        moveCursor(pos, keep);
    };

    if (is(QKeySequence::Copy)) copy();
    else if (is(QKeySequence::SelectAll)) selectAll();
    else if (is(QKeySequence::Cut)) cut();
    else if (is(QKeySequence::Paste)) paste();
    else if (is(QKeySequence::Undo)) undo();
    else if (is(QKeySequence::Redo)) redo();
    else if (is(QKeySequence::Delete)) {
        // At the end of the text nextPosition() returns the caret itself, and applyEdit() ignores
        // the empty range.
        if (hasSelection()) deleteSelection();
        else applyEdit(cursor_, nextPosition(cursor_), QString(), false);
    } else if (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        if (hasSelection()) deleteSelection();
        else applyEdit(previousPosition(cursor_), cursor_, QString(), false);
    } else if (is(QKeySequence::MoveToNextChar) || is(QKeySequence::SelectNextChar)) {
        const bool keep = is(QKeySequence::SelectNextChar);
        // Without Shift a selection collapses to its end and the caret goes no further.
        to(!keep && hasSelection() ? selectionEnd() : nextPosition(cursor_), keep);
    } else if (is(QKeySequence::MoveToPreviousChar) || is(QKeySequence::SelectPreviousChar)) {
        const bool keep = is(QKeySequence::SelectPreviousChar);
        to(!keep && hasSelection() ? selectionStart() : previousPosition(cursor_), keep);
    } else if (is(QKeySequence::MoveToNextLine) || is(QKeySequence::SelectNextLine)) {
        // On the last row, Down moves to the end of the text; Up on the first row likewise moves
        // to offset 0.
        if (row + 1 < rowCount()) toRow(row + 1, is(QKeySequence::SelectNextLine));
        else to(text_.size(), is(QKeySequence::SelectNextLine));
    } else if (is(QKeySequence::MoveToPreviousLine) || is(QKeySequence::SelectPreviousLine)) {
        if (row > 0) toRow(row - 1, is(QKeySequence::SelectPreviousLine));
        else to(0, is(QKeySequence::SelectPreviousLine));
    } else if (is(QKeySequence::MoveToNextPage) || is(QKeySequence::SelectNextPage)) {
        toRow(row + page, is(QKeySequence::SelectNextPage));
    } else if (is(QKeySequence::MoveToPreviousPage) || is(QKeySequence::SelectPreviousPage)) {
        toRow(row - page, is(QKeySequence::SelectPreviousPage));
    } else if (is(QKeySequence::MoveToStartOfLine) || is(QKeySequence::SelectStartOfLine)) {
        to(rows_[size_t(row)], is(QKeySequence::SelectStartOfLine));
    } else if (is(QKeySequence::MoveToEndOfLine) || is(QKeySequence::SelectEndOfLine)) {
        to(rowEnd(row), is(QKeySequence::SelectEndOfLine));
    } else if (is(QKeySequence::MoveToStartOfDocument) || is(QKeySequence::SelectStartOfDocument)) {
        to(0, is(QKeySequence::SelectStartOfDocument));
    } else if (is(QKeySequence::MoveToEndOfDocument) || is(QKeySequence::SelectEndOfDocument)) {
        to(text_.size(), is(QKeySequence::SelectEndOfDocument));
    } else if (is(QKeySequence::InsertParagraphSeparator) || is(QKeySequence::InsertLineSeparator)) {
        applyEdit(selectionStart(), selectionEnd(), kLineBreak, false);
    } else {
        const QString t = e->text();
        // A character outside the basic plane arrives as two surrogates, which are not printable
        // by themselves and so are allowed by name. Control characters such as Tab fail the test
        // and go to the base class.
        const bool printable = !t.isEmpty() && std::all_of(t.cbegin(), t.cend(), [](QChar c) {
            return c.isPrint() || c.isSurrogate();
        });
        if (printable && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && !readOnly_)
            applyEdit(selectionStart(), selectionEnd(), t, true);
        else {
            QAbstractScrollArea::keyPressEvent(e);
            // Leaves before accept(), so the base class decides whether the key travels on to the
            // parent.
            return;
        }
    }
    e->accept();
}

void BigTextBox::inputMethodEvent(QInputMethodEvent* e) {
    // Only committed text enters the box; it counts as typing and joins the same undo entry.
    if (!readOnly_ && !e->commitString().isEmpty()) applyEdit(selectionStart(), selectionEnd(), e->commitString(), true);
    e->accept();
}

QVariant BigTextBox::inputMethodQuery(Qt::InputMethodQuery q) const {
    switch (q) {
    case Qt::ImEnabled: return !readOnly_;
    case Qt::ImCursorRectangle: return QRect(characterRect(cursor_).translated(viewport()->pos()));
    // The input method is given just the caret's row, so the caret and anchor positions below are
    // relative to its start: caret 125 in a row at 120 is reported as 5.
    case Qt::ImSurroundingText: return rowText(rowOf(cursor_));
    case Qt::ImCursorPosition: return int(cursor_ - rows_[size_t(rowOf(cursor_))]);
    case Qt::ImAnchorPosition: {
        const qsizetype start = rows_[size_t(rowOf(cursor_))];
        // An anchor on another row is reported at the nearer end of this one, keeping it inside
        // the text handed over.
        return int(std::clamp<qsizetype>(anchor_ - start, 0, rowEnd(rowOf(cursor_)) - start));
    }
    case Qt::ImCurrentSelection: return selectedText();
    default: return QAbstractScrollArea::inputMethodQuery(q);
    }
}

void BigTextBox::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    // With a read-only box only copying and selecting all remain available.
    const bool editable = !readOnly_;
    menu.addAction(QStringLiteral("撤销"), this, &BigTextBox::undo)->setEnabled(editable && isUndoAvailable());
    menu.addAction(QStringLiteral("重做"), this, &BigTextBox::redo)->setEnabled(editable && isRedoAvailable());
    menu.addSeparator();
    menu.addAction(QStringLiteral("剪切"), this, &BigTextBox::cut)->setEnabled(editable && hasSelection());
    menu.addAction(QStringLiteral("复制"), this, &BigTextBox::copy)->setEnabled(hasSelection());
    menu.addAction(QStringLiteral("粘贴"), this, &BigTextBox::paste)
        ->setEnabled(editable && !QApplication::clipboard()->text().isEmpty());
    menu.addAction(QStringLiteral("删除"), this, &BigTextBox::deleteSelection)->setEnabled(editable && hasSelection());
    menu.addSeparator();
    menu.addAction(QStringLiteral("全选"), this, &BigTextBox::selectAll);
    menu.exec(e->globalPos());
}

}  // namespace records
