#pragma once

// Small builders for the controls of the pages: every control carries its
// object name, every input box an accessible name.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <QtGlobal>

namespace settings::form {

// The control named `name` among the children of `in`, of type T. A name
// that is not there is a fault of the program: it ends at once, naming the
// control, in every build.
template <class T>
T* Child(const QObject* in, const QString& name) {
    T* w = in ? in->findChild<T*>(name) : nullptr;
    if (!w) qFatal("no control %s of the expected type in %s", qPrintable(name), in ? in->metaObject()->className() : "nothing");
    return w;
}

// A label that shows a count: with this property set, assistive technology
// hears its accessible name with the count ("读取次数 3"), not the bare number.
inline constexpr char kCounterProperty[] = "km4706Counter";

inline QLineEdit* Box(const QString& name, const QString& text, const QString& accessibleName, bool centred = false) {
    auto* e = new QLineEdit(text);
    e->setObjectName(name);
    e->setAccessibleName(accessibleName);
    if (centred) e->setAlignment(Qt::AlignCenter);
    return e;
}

inline QPushButton* Button(const QString& name, const QString& caption) {
    auto* b = new QPushButton(caption);
    b->setObjectName(name);
    return b;
}

inline QLabel* Label(const QString& text, QWidget* buddy = nullptr) {
    auto* l = new QLabel(text);
    if (buddy) l->setBuddy(buddy);
    return l;
}

}  // namespace settings::form
