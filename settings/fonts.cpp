/*
 * Builds fonts that ask for a list of faces in order, for single controls and for the
 * application's default.
 */
#include "fonts.h"

#include <QApplication>

namespace settings::fonts {

QString CjkFamily() { return QStringLiteral("Noto Sans CJK SC"); }

QStringList Families(const QString& face) {
    QStringList f;
    if (!face.isEmpty() && face != CjkFamily()) f << face;
    return f << CjkFamily();
}

QFont Font(const QString& face, int pointSize, bool bold) {
    QFont f;
    f.setFamilies(Families(face));
    f.setPointSize(pointSize);
    f.setBold(bold);
    return f;
}

void UseForApplication() {
    QFont f = QApplication::font();
    const QStringList desktop = f.families();
    // Makes a repeated call harmless: without this return, the second call would find CjkFamily()
    // first and drop the desktop's face from the list.
    if (!desktop.isEmpty() && desktop.first() == CjkFamily()) return;
    QStringList families{CjkFamily()};
    if (!desktop.isEmpty() && desktop.first() != CjkFamily()) families << desktop.first();
    f.setFamilies(families);
    QApplication::setFont(f);
}

}  // namespace settings::fonts
