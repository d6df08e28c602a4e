#pragma once
// The module's own pictures and cursor, by their resource names: the buttons' glyphs "NOTAS" (no notes),
// "NOTASB" (notes exist), "ZPFIELD", "Fecha" and "QBE", the suite's logo "ZELVAR", the about box's banner
// "BANNER" and the help cursor "AYUDA". Glyphs are two images side by side, enabled then disabled, as the
// suite's two-glyph bitmaps are. They are drawn, so that no binary file has to travel with the sources.
#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace zb {

// Null for a name the module has no picture for (names compare without regard to case).
QPixmap ModuleBitmap(const QString& name);
// The two glyphs of a glyph bitmap as an icon: normal, then disabled.
QIcon GlyphIcon(const QPixmap& bitmap, int glyphs = 2);
QCursor ModuleCursor(const QString& name);

} // namespace zb
