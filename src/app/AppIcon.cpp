/*
 * Paints the program icon in code. AppIcon calls Draw once per size, so each pixmap is drawn from
 * the shapes and not scaled from another one.
 */
#include "app/AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace zorvik {

namespace {

QPixmap Draw(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // All coordinates below are on a 64 by 64 grid. At size 16 the factor is 0.25, so the pen of
    // width 3 becomes 0.75 pixels wide.
    p.scale(size / 64.0, size / 64.0);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x4e, 0x8c));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);

    // Mast with two radio waves.
    QPen white(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(white);
    p.drawLine(QPointF(32, 8), QPointF(32, 26));
    p.setBrush(Qt::NoBrush);
    // Qt counts angles in sixteenths of a degree. This arc runs from 30 to 150 degrees and the
    // next from 35 to 145, both centred on the top.
    p.drawArc(QRectF(24, 6, 16, 16), 30 * 16, 120 * 16);
    p.drawArc(QRectF(18, 0, 28, 28), 35 * 16, 110 * 16);

    // Envelope.
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    const QRectF letter(12, 28, 40, 26);
    p.drawRect(letter);
    QPen fold(QColor(0x1f, 0x4e, 0x8c), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(fold);
    QPainterPath flap;
    flap.moveTo(letter.topLeft());
    // The tip of the flap lies at x 32, y 43.
    flap.lineTo(letter.center().x(), letter.top() + 15);
    flap.lineTo(letter.topRight());
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
    return pixmap;
}

} // namespace

QIcon AppIcon()
{
    QIcon icon;
    for (int size : {16, 22, 32, 48, 64})
        icon.addPixmap(Draw(size));
    return icon;
}

} // namespace zorvik
