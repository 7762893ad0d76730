#pragma once
// The fonts of the window.
//
// A control designed with a face of its own ("Arial", "黑体") asks for that
// face first and for Noto Sans CJK SC (Debian fonts-noto-cjk) second: where
// the face is installed it is used, and where it is not, Noto, a face that
// draws every character the window shows, Latin and Chinese alike, takes its
// place. Every other control asks for Noto first. Asking by name keeps the
// locale out of the choice: left to fontconfig, the desktop's sans-serif
// resolves under a Chinese locale to whichever CJK font is preferred there,
// and WenQuanYi Micro Hei, common on Chinese desktops, has an empty glyph
// for ℃.
#include <QFont>
#include <QString>
#include <QStringList>

namespace settings::fonts {

// The face that stands in for a face that is not installed.
QString CjkFamily();

// `face`, then CjkFamily(); CjkFamily() alone for no face.
QStringList Families(const QString& face);

// A font of `pointSize` points that asks for Families(face).
QFont Font(const QString& face, int pointSize, bool bold = false);

// Makes the application's default font (every control without a font of its
// own, message boxes and tooltips included) ask for CjkFamily() first and
// then for the desktop's face, at the desktop's size. Safe to call again.
void UseForApplication();

}  // namespace settings::fonts
