/*
 * Paints the module's pictures with QPainter each time one is asked for; nothing is cached.
 * ModuleBitmap finds a drawer in kGlyphs by name and GlyphBitmap runs it twice, once per state,
 * while GlyphIcon cuts such a strip back into icon modes. QPixmap needs a QGuiApplication, so the
 * pictures cannot be asked for during static initialisation.
 */
#include "resources/ModuleImages.h"
#include <QPainter>
#include <QPainterPath>

namespace zb {

namespace {

// The drawers' coordinates are plain numbers inside a 24 by 24 square; changing this does not
// scale them.
constexpr int kSide = 24;

using Drawer = void (*)(QPainter& p, const QColor& ink);

void DrawNote(QPainter& p, const QColor& ink, bool full) {
    p.setPen(QPen(ink, 1.5));
    p.setBrush(full ? QColor(0xff, 0xe0, 0x66) : QColor(Qt::white));
    QPainterPath page;
    page.moveTo(5, 3);
    page.lineTo(15, 3);
    page.lineTo(19, 7);
    page.lineTo(19, 21);
    page.lineTo(5, 21);
    page.closeSubpath();
    p.drawPath(page);
    for (int y = 9; y <= 17; y += 4)
        p.drawLine(8, y, 16, y);
}

void DrawNotas(QPainter& p, const QColor& ink) {
    DrawNote(p, ink, false);
}

void DrawNotasB(QPainter& p, const QColor& ink) {
    DrawNote(p, ink, true);
    // The dot and the yellow page don't use ink, so they keep their colours in the disabled image
    // too.
    p.setBrush(QColor(0xc0, 0x20, 0x20));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(18, 18), 4, 4);
}

void DrawLookup(QPainter& p, const QColor& ink) {
    p.setPen(QPen(ink, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(10, 10), 6, 6);
    p.drawLine(14, 14, 20, 20);
}

void DrawDate(QPainter& p, const QColor& ink) {
    p.setPen(QPen(ink, 1.5));
    p.setBrush(Qt::white);
    p.drawRect(4, 5, 16, 15);
    p.fillRect(4, 5, 16, 4, ink);
    for (int y = 12; y <= 16; y += 4)
        for (int x = 7; x <= 16; x += 4)
            p.fillRect(x, y, 2, 2, ink);
}

void DrawQbe(QPainter& p, const QColor& ink) {
    p.setPen(QPen(ink, 1.5));
    p.setBrush(Qt::NoBrush);
    QPainterPath funnel;
    funnel.moveTo(3, 4);
    funnel.lineTo(21, 4);
    funnel.lineTo(14, 12);
    funnel.lineTo(14, 20);
    funnel.lineTo(10, 18);
    funnel.lineTo(10, 12);
    funnel.closeSubpath();
    p.drawPath(funnel);
}

struct Glyph {
    const char* name;
    Drawer draw;
};

constexpr Glyph kGlyphs[] = {
    {"NOTAS", DrawNotas}, {"NOTASB", DrawNotasB}, {"ZPFIELD", DrawLookup},
    {"Fecha", DrawDate},  {"QBE", DrawQbe},
};

QPixmap GlyphBitmap(Drawer draw) {
    QPixmap bitmap(2 * kSide, kSide);
    bitmap.fill(Qt::transparent);
    QPainter p(&bitmap);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p, QColor(0x1f, 0x3a, 0x6e));
    // Moves the origin to x = 24, so the same drawer fills the right half of the 48 by 24 strip.
    // Pen and brush stay as the first pass left them and nothing clips at the border: a drawer has
    // to set both itself and keep within its square.
    p.translate(kSide, 0);
    draw(p, QColor(0x9a, 0x9a, 0x9a));
    return bitmap;
}

QPixmap Logo(int width, int height, int pointSize) {
    QPixmap logo(width, height);
    logo.fill(QColor(0x1f, 0x3b, 0x63));
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setBold(true);
    font.setPointSize(pointSize);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(logo.rect(), Qt::AlignCenter, QStringLiteral("ZelvaR"));
    return logo;
}

QPixmap HelpCursorPicture() {
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    // The tip sits at (0, 0), the hot spot ModuleCursor gives the cursor.
    arrow.moveTo(0, 0);
    arrow.lineTo(0, 16);
    arrow.lineTo(4, 12);
    arrow.lineTo(8, 19);
    arrow.lineTo(10, 18);
    arrow.lineTo(7, 11);
    arrow.lineTo(12, 11);
    arrow.closeSubpath();
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawPath(arrow);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(14);
    p.setFont(font);
    p.setPen(QColor(0x1f, 0x3a, 0x6e));
    p.drawText(QRect(14, 12, 16, 18), Qt::AlignCenter, QStringLiteral("?"));
    return picture;
}

} // namespace

QPixmap ModuleBitmap(const QString& name) {
    for (const Glyph& glyph : kGlyphs)
        if (name.compare(QLatin1String(glyph.name), Qt::CaseInsensitive) == 0)
            return GlyphBitmap(glyph.draw);
    // These are single pictures, not strips: GlyphIcon with its default of 2 would cut the 96
    // pixel logo into halves of 48.
    if (name.compare(QLatin1String("ZELVAR"), Qt::CaseInsensitive) == 0)
        return Logo(96, 36, 14);
    if (name.compare(QLatin1String("BANNER"), Qt::CaseInsensitive) == 0)
        return Logo(420, 70, 26);
    return QPixmap();
}

QIcon GlyphIcon(const QPixmap& bitmap, int glyphs) {
    QIcon icon;
    if (bitmap.isNull() || glyphs < 1)
        return icon;
    // A 48 pixel strip of 2 gives 24. Only the first two glyphs are used; a third or fourth is
    // ignored.
    const int side = bitmap.width() / glyphs;
    icon.addPixmap(bitmap.copy(0, 0, side, bitmap.height()), QIcon::Normal);
    if (glyphs > 1)
        icon.addPixmap(bitmap.copy(side, 0, side, bitmap.height()), QIcon::Disabled);
    return icon;
}

// An unknown name gives the ordinary arrow, where ModuleBitmap gives a null picture.
QCursor ModuleCursor(const QString& name) {
    if (name.compare(QLatin1String("AYUDA"), Qt::CaseInsensitive) == 0)
        return QCursor(HelpCursorPicture(), 0, 0);
    return QCursor(Qt::ArrowCursor);
}

} // namespace zb
