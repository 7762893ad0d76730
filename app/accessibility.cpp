/*
 * Gives Qt's accessibility layer replacement interfaces for some of the widgets.
 * InstallWindowAccessibility() registers Factory(), which Qt asks when the interface of a widget
 * is first wanted; it chooses by type, object name or property, and nullptr leaves the widget to
 * Qt's own interface. The combo, chart and counter interfaces build on PlainAccessible for their
 * focus state. Tabs are no widgets, so TabBarAccessible makes, registers and finally deletes a
 * TabAccessible for each index asked for. Names, states and positions are read from the live
 * widget at each call; only the ids of the tabs are kept.
 */
#include "accessibility.h"

#include "formwidgets.h"
#include "recordchart.h"
#include "trafficlogwindow.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>

namespace app {
namespace {

// A caption as it is heard: "&&" is an ampersand, a single "&" marks a mnemonic.
QString StripAmpersands(QString text) {
    // "R&&D &Log" becomes "R&D Log": the first '&' at index 1 goes, the second moves into its
    // place, and ++i steps over it before it can be removed. A lone '&' at the end just
    // disappears.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == u'&') text.remove(i, 1);  // the next character stays, also a second '&'
    return text;
}

// Compares with the focus widget itself, whereas QWidget::hasFocus() also follows focus proxies.
// Null gives false.
bool HasKeyboard(const QWidget* w) { return w && QApplication::focusWidget() == w; }

// A widget that reports focus only when it has the keyboard itself, not
// when it forwards it (a tab widget to its tab bar, a viewport to its
// scroll area).
class PlainAccessible : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // Only this bit is replaced, the rest stays as QAccessibleWidget found it; a subclass has
        // to start from this state to keep the rule.
        s.focused = HasKeyboard(widget());
        return s;
    }
};

// A combo box that is not editable: named by what it is, its entry as its value.
class ComboAccessible final : public PlainAccessible {
public:
    explicit ComboAccessible(QComboBox* c) : PlainAccessible(c, QAccessible::ComboBox) {}
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return combo()->currentText();
        // Name: the accessible name, or the text of the label whose buddy it is.
        return PlainAccessible::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = PlainAccessible::state();
        s.expandable = true;
        // The list lies in the popup, so it is visible just while the popup is open. doAction()
        // goes by the same test.
        s.expanded = combo()->view()->isVisible();
        s.hasPopup = true;
        return s;
    }
    int childCount() const override { return 1; }
    // The popup's list is the single child, whether open or not. childCount() and indexOfChild()
    // have to agree with this.
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(combo()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == combo()->view() ? 0 : -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    // Both actions toggle the popup, so either of them closes an open one; other names are
    // ignored.
    void doAction(const QString& action) override {
        if (action != showMenuAction() && action != pressAction()) return;
        if (combo()->view()->isVisible()) combo()->hidePopup();
        else combo()->showPopup();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// One tab of a tab bar.
class TabAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TabAccessible(QTabBar* bar, int index) : bar_(bar), index_(index) {}

    // The QPointer turns null when the bar is destroyed, and the index falls out of range when
    // tabs are removed: with three tabs left, index 3 is invalid. text(), state(), rect() and
    // doAction() test this before they read the tab.
    bool isValid() const override { return bar_ && index_ < bar_->count(); }
    // A tab has no QObject by which Qt could find its interface, which is why TabBarAccessible
    // registers it and keeps the id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return bar_ ? bar_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(bar_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        if (t == QAccessible::Name) return StripAmpersands(bar_->tabText(index_));
        if (t == QAccessible::Description) return bar_->tabToolTip(index_);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const bool current = bar_->currentIndex() == index_;
        s.focusable = bar_->focusPolicy() != Qt::NoFocus;
        s.selectable = true;
        s.selected = current;
        // The same condition as in TabBarAccessible::focusChild(), so that the tab named there is
        // the one that reports focus.
        s.focused = current && HasKeyboard(bar_);
        s.disabled = !bar_->isEnabled() || !bar_->isTabEnabled(index_);
        s.invisible = !bar_->isVisible() || !bar_->isTabVisible(index_);
        return s;
    }
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect r = bar_->tabRect(index_);
        // tabRect() is in the bar's coordinates, but an accessible rectangle is in screen
        // coordinates, as is the point childAt() of the bar compares with it.
        return {bar_->mapToGlobal(r.topLeft()), r.size()};
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        // The cast has to come before the pointer turns into void*: with two base classes the
        // action part need not lie at the object's own address.
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (isValid() && action == pressAction()) bar_->setCurrentIndex(index_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QTabBar> bar_;
    int index_;
};

// A tab bar: its tabs are its children; the current one has the focus
// while the bar has the keyboard, the bar itself never.
class TabBarAccessible final : public QAccessibleWidget {
public:
    explicit TabBarAccessible(QTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
    // Registering put these interfaces into Qt's cache by id alone; without this they would
    // outlive the bar.
    ~TabBarAccessible() override {
        for (QAccessible::Id id : std::as_const(tabs_)) QAccessible::deleteAccessibleInterface(id);
    }
    QTabBar* bar() const { return static_cast<QTabBar*>(widget()); }

    int childCount() const override { return bar()->count(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= bar()->count()) return nullptr;
        // An interface is made once for each index, so a client that asks twice gets the same one.
        // The key is the position, not the tab: after a move, the interface of index 0 speaks for
        // whichever tab is now first.
        if (const auto it = tabs_.constFind(index); it != tabs_.constEnd())
            return QAccessible::accessibleInterface(*it);
        auto* tab = new TabAccessible(bar(), index);
        tabs_.insert(index, QAccessible::registerAccessibleInterface(tab));
        return tab;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Interfaces of tabs come only from child(), so a search among those already made is
        // enough.
        for (auto it = tabs_.constBegin(); it != tabs_.constEnd(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child) return it.key();
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int k = 0; k < bar()->count(); ++k)
            if (QAccessibleInterface* tab = child(k); tab && tab->rect().contains(x, y)) return tab;
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        // With no current tab the index is -1, which child() answers with nullptr.
        return HasKeyboard(bar()) ? child(bar()->currentIndex()) : nullptr;
    }
    QString text(QAccessible::Text t) const override {
        // A name given to the bar itself wins. Without one the current tab's caption stands in,
        // and a bar with no current tab keeps the empty name.
        const QString own = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && own.isEmpty() && bar()->currentIndex() >= 0)
            return StripAmpersands(bar()->tabText(bar()->currentIndex()));
        return own;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.focused = false;  // its current tab has it
        return s;
    }

private:
    // Tab index to registered id. Mutable because the const child() fills it on demand; entries
    // stay until the destructor, also for tabs since removed.
    mutable QHash<int, QAccessible::Id> tabs_;
};

// The chart of the records: an image, described by what it draws.
class ChartAccessible final : public PlainAccessible, public QAccessibleImageInterface {
public:
    explicit ChartAccessible(QWidget* view) : PlainAccessible(view, QAccessible::Graphic) {}

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Description) return imageDescription();
        return PlainAccessible::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        // Cast to the image base for the same reason as in TabAccessible; other requests go on to
        // the base, which keeps its own interfaces available.
        if (t == QAccessible::ImageInterface) return static_cast<QAccessibleImageInterface*>(this);
        return PlainAccessible::interface_cast(t);
    }
    // The parent is looked up at each call because it can change; a parent of another type gives
    // an empty description.
    QString imageDescription() const override {
        // The chart page the view lies on (it may be asked for before it is laid in).
        auto* chart = qobject_cast<processing::RecordChart*>(widget()->parentWidget());
        return chart ? chart->describe() : QString();
    }
    QSize imageSize() const override { return widget()->size(); }
    QPoint imagePosition() const override { return widget()->mapToGlobal(QPoint()); }
};

// A label that shows a count: its name, then the count.
class CounterAccessible final : public PlainAccessible {
public:
    explicit CounterAccessible(QLabel* l) : PlainAccessible(l, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override {
        const QString count = static_cast<QLabel*>(widget())->text();
        // A label with the accessible name "Records" that shows 12 is heard as "Records 12"; the
        // value is the bare "12".
        if (t == QAccessible::Name) return widget()->accessibleName() + u' ' + count;
        if (t == QAccessible::Value) return count;
        return PlainAccessible::text(t);
    }
};

// The first match decides. When a QPushButton gets nullptr under its own class name, the later
// calls for QAbstractButton and QWidget stop at the name test, and Qt falls back to its own
// interface.
QAccessibleInterface* Factory(const QString& classname, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    // Asked once for the object's own class, then for each class it derives
    // from: answered at the first.
    if (!w || classname != QLatin1String(object->metaObject()->className())) return nullptr;
    // An editable combo also has a text field, which ComboAccessible does not offer as a child, so
    // it stays with Qt's interface.
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->isEditable() ? nullptr : new ComboAccessible(combo);
    if (auto* bar = qobject_cast<QTabBar*>(w)) return new TabBarAccessible(bar);
    if (qobject_cast<QTabWidget*>(w)) return new PlainAccessible(w, QAccessible::Client);
    if (qobject_cast<TrafficLogWindow*>(w)) return new PlainAccessible(w, QAccessible::Window);
    if (w->objectName() == QLatin1String("chartRecords") && w->inherits("QGraphicsView")) return new ChartAccessible(w);
    if (auto* label = qobject_cast<QLabel*>(w); label && label->property(settings::form::kCounterProperty).toBool())
        return new CounterAccessible(label);
    // The meta-object is compared because a cast would match every widget. A subclass declared
    // without Q_OBJECT shares QWidget's meta-object and is caught here too.
    if (w->metaObject() == &QWidget::staticMetaObject)
        return new PlainAccessible(w, w->isWindow() ? QAccessible::Window : QAccessible::Client);
    return nullptr;
}

}  // namespace

void InstallWindowAccessibility() {
    // A local static is initialised once, so the first call installs the factory and later calls
    // do nothing.
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

}  // namespace app
