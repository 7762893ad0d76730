#include "fonts.h"

#include <QApplication>

namespace settings::fonts {

QString CjkFamily() { return QStringLiteral("Noto Sans CJK SC"); }

QStringList Families(const QString& face) {
    QStringList f{CjkFamily()};
    if (!face.isEmpty() && face != CjkFamily()) f << face;
    return f;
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
    if (!desktop.isEmpty() && desktop.first() == CjkFamily()) return;
    f.setFamilies(Families(desktop.isEmpty() ? QString() : desktop.first()));
    QApplication::setFont(f);
}

}  // namespace settings::fonts
