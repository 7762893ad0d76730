#pragma once
// The fonts of the window.
//
// Every font of the window asks first for Noto Sans CJK SC (Debian
// fonts-noto-cjk), a face that draws every character the window shows, Latin
// and Chinese alike, then for the face the control was designed with. Asking
// by name keeps the locale out of the choice: left to fontconfig, "Arial",
// "黑体" and the desktop's sans-serif resolve under a Chinese locale to
// whichever CJK font is preferred there, and WenQuanYi Micro Hei, common on
// Chinese desktops, has an empty glyph for ℃.
#include <QFont>
#include <QString>
#include <QStringList>

namespace settings::fonts {

// The face asked for before any other.
QString CjkFamily();

// CjkFamily(), then `face`.
QStringList Families(const QString& face);

// A font of `pointSize` points that asks for Families(face).
QFont Font(const QString& face, int pointSize, bool bold = false);

// Makes the application's default font (every control without a font of its
// own, message boxes and tooltips included) ask for CjkFamily() first, at the
// desktop's size. Safe to call again.
void UseForApplication();

}  // namespace settings::fonts
