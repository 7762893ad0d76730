#include "bigtextbox.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace records {
namespace {
constexpr int kMargin = 4;  // pixels left and right of the rows
}

BigTextBox::BigTextBox(QWidget* parent) : QAbstractScrollArea(parent) {
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    clearAdvanceCache();
    verticalScrollBar()->setSingleStep(1);
}

// --- the text ---------------------------------------------------------------

void BigTextBox::setText(const QString& t) {
    if (t.size() == text_.size() && t == text_) return;
    // Rows before the first changed character stay as they are; the single
    // download steps rewrite the box as its own text plus a little more.
    const qsizetype n = std::min(t.size(), text_.size());
    const auto diff = std::mismatch(text_.cbegin(), text_.cbegin() + n, t.cbegin());
    replaceText(t, diff.first - text_.cbegin());
}

void BigTextBox::appendText(const QString& t) {
    if (t.isEmpty()) return;
    const qsizetype old = text_.size();
    QScrollBar* bar = verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum();
    text_.append(t);
    relayoutFrom(old);
    updateScrollBar();
    if (atBottom) bar->setValue(bar->maximum());
    viewport()->update();
    emit textChanged();
}

void BigTextBox::replaceText(QString t, qsizetype unchanged) {
    QScrollBar* bar = verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum();
    text_ = std::move(t);
    if (anchor_ > unchanged || cursor_ > unchanged) anchor_ = cursor_ = 0;
    relayoutFrom(unchanged);
    updateScrollBar();
    if (unchanged == 0) bar->setValue(0);
    else if (atBottom) bar->setValue(bar->maximum());
    viewport()->update();
    emit textChanged();
}

// --- layout -------------------------------------------------------------------

void BigTextBox::clearAdvanceCache() {
    asciiAdvance_.fill(-1);
    advance_.clear();
}

int BigTextBox::charLength(qsizetype i) const {
    const QChar c = text_[i];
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
    const char32_t key = len == 2 ? QChar::surrogateToUcs4(text_[i], text_[i + 1]) : char32_t(c);
    auto it = advance_.constFind(key);
    if (it != advance_.constEnd()) return *it;
    const qreal a = QFontMetricsF(font()).horizontalAdvance(text_.mid(i, len));
    advance_.insert(key, a);
    return a;
}

int BigTextBox::lineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

int BigTextBox::availableWidth() const { return std::max(1, viewport()->width() - 2 * kMargin); }

int BigTextBox::rowOf(qsizetype pos) const {
    const auto it = std::upper_bound(rows_.begin(), rows_.end(), pos);
    return int(std::max<std::ptrdiff_t>(0, (it - rows_.begin()) - 1));
}

void BigTextBox::relayoutAll() {
    rows_.assign(1, 0);
    relayoutFrom(0);
}

void BigTextBox::relayoutFrom(qsizetype pos) {
    // The row before the change is laid out again too: a narrower character
    // at its end may now fit where a wider one did not.
    const int r = std::max(0, rowOf(pos) - 1);
    rows_.resize(size_t(r) + 1);
    layoutWidth_ = availableWidth();
    const qsizetype n = text_.size();
    const QChar* d = text_.constData();
    qsizetype p = rows_.back();
    qsizetype rowStart = p;
    qreal width = 0;
    while (p < n) {
        const char16_t c = d[p].unicode();
        if (c == u'\n' || c == u'\r') {
            p += (c == u'\r' && p + 1 < n && d[p + 1] == u'\n') ? 2 : 1;
            rows_.push_back(p);
            rowStart = p;
            width = 0;
            continue;
        }
        const int len = charLength(p);
        const qreal a = advance(p, len);
        if (width + a > layoutWidth_ && p > rowStart) {
            rows_.push_back(p);
            rowStart = p;
            width = 0;
        }
        width += a;
        p += len;
    }
}

qsizetype BigTextBox::rowEnd(int r) const {
    qsizetype end = size_t(r) + 1 < rows_.size() ? rows_[size_t(r) + 1] : text_.size();
    const qsizetype start = rows_[size_t(r)];
    while (end > start && (text_[end - 1] == u'\n' || text_[end - 1] == u'\r')) --end;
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
    bar->setRange(0, std::max(0, rowCount() - visible));
}

int BigTextBox::firstVisibleRow() const { return verticalScrollBar()->value(); }

void BigTextBox::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    if (availableWidth() != layoutWidth_) {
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
        clearAdvanceCache();
        relayoutAll();
        updateScrollBar();
        viewport()->update();
    }
}

void BigTextBox::scrollContentsBy(int, int) { viewport()->update(); }

// --- painting -------------------------------------------------------------

void BigTextBox::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setFont(font());
    const QFontMetrics fm = fontMetrics();
    const int h = lineHeight();
    const int first = firstVisibleRow();
    const int last = std::min(rowCount() - 1, first + viewport()->height() / h + 1);
    const qsizetype s0 = std::min(anchor_, cursor_), s1 = std::max(anchor_, cursor_);
    const QPalette& pal = palette();

    auto x = [this](qsizetype from, qsizetype to) {
        qreal w = 0;
        for (qsizetype i = from; i < to;) {
            const int len = charLength(i);
            w += advance(i, len);
            i += len;
        }
        return w;
    };

    for (int r = first; r <= last; ++r) {
        const int y = (r - first) * h;
        const qsizetype start = rows_[size_t(r)], end = rowEnd(r);
        const qsizetype a = std::clamp(s0, start, end), b = std::clamp(s1, start, end);
        const qreal base = y + fm.ascent();
        const qreal xa = kMargin + x(start, a);
        painter.setPen(pal.color(QPalette::Text));
        painter.drawText(QPointF(kMargin, base), text_.mid(start, a - start));
        if (b > a) {
            const qreal xb = xa + x(a, b);
            painter.fillRect(QRectF(xa, y, xb - xa, h), pal.color(QPalette::Highlight));
            painter.setPen(pal.color(QPalette::HighlightedText));
            painter.drawText(QPointF(xa, base), text_.mid(a, b - a));
            painter.setPen(pal.color(QPalette::Text));
            painter.drawText(QPointF(xb, base), text_.mid(b, end - b));
        } else {
            painter.drawText(QPointF(xa, base), text_.mid(a, end - a));
        }
    }
}

// --- selection ------------------------------------------------------------

qsizetype BigTextBox::offsetAt(const QPoint& p) const {
    if (text_.isEmpty()) return 0;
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
    return end;
}

QString BigTextBox::selectedText() const {
    const qsizetype s0 = std::min(anchor_, cursor_), s1 = std::max(anchor_, cursor_);
    return text_.mid(s0, s1 - s0);
}

void BigTextBox::selectAll() {
    anchor_ = 0;
    cursor_ = text_.size();
    viewport()->update();
}

void BigTextBox::copy() const {
    const QString s = selectedText();
    if (!s.isEmpty()) QApplication::clipboard()->setText(s);
}

void BigTextBox::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    cursor_ = offsetAt(e->position().toPoint());
    if (!(e->modifiers() & Qt::ShiftModifier)) anchor_ = cursor_;
    viewport()->update();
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
        if (p.y() < 0) bar->setValue(bar->value() - 1);
        else if (p.y() > viewport()->height()) bar->setValue(bar->value() + 1);
        cursor_ = offsetAt(p);
        viewport()->update();
    }
}

void BigTextBox::mouseDoubleClickEvent(QMouseEvent* e) {
    // A double click selects the row under the pointer.
    if (e->button() == Qt::LeftButton && !text_.isEmpty()) {
        const int r = rowOf(offsetAt(e->position().toPoint()));
        anchor_ = rows_[size_t(r)];
        cursor_ = rowEnd(r);
        viewport()->update();
    }
}

void BigTextBox::keyPressEvent(QKeyEvent* e) {
    if (e->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QAbstractScrollArea::keyPressEvent(e);
}

void BigTextBox::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    QAction* copyAction = menu.addAction(QStringLiteral("复制"), this, &BigTextBox::copy);
    copyAction->setEnabled(anchor_ != cursor_);
    menu.addAction(QStringLiteral("全选"), this, &BigTextBox::selectAll);
    menu.exec(e->globalPos());
}

}  // namespace records
