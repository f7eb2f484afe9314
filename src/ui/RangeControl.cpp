/*
 * Draws a two-thumb range over a track that is inset by one thumb width at each end, and lets the
 * user drag the thumbs. Places are stored as whole per cent. ThumbRect turns a place into pixels,
 * and a drag turns the cursor position back into per cent, clamped and kept in order. A press
 * picks a thumb and records where on it the cursor caught it. Each move updates the place and
 * emits rangeChanged, and the release ends the drag.
 */
#include "ui/RangeControl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <algorithm>
#include <cmath>

namespace vm::ui {

CRangeCtrl::CRangeCtrl(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(24);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize CRangeCtrl::sizeHint() const { return {300, 26}; }

void CRangeCtrl::SetRange(int left, int right) {
    LeftPercent = std::clamp(left, 0, 100);
    RightPercent = std::clamp(right, LeftPercent, 100);
    update();
}

// At least one pixel of track, so the division in mouseMoveEvent never divides by zero. For
// example, a width of 228 gives a 200-pixel track and 2 pixels per per cent.
double CRangeCtrl::PixelsPerPercent() const { return std::max(1, TrackRight() - TrackLeft()) / 100.0; }

QRect CRangeCtrl::ThumbRect(Thumb thumb) const {
    // The left thumb ends at its place, the right one starts at its place.
    if (thumb == Thumb::Left) {
        const int edge = TrackLeft() + int(std::lround(LeftPercent * PixelsPerPercent()));
        // The left thumb covers [edge - 14, edge), so at 0 % it fills the left inset.
        return {edge - kThumbWidth, 0, kThumbWidth, height()};
    }
    const int edge = TrackLeft() + int(std::lround(RightPercent * PixelsPerPercent()));
    // The right thumb covers [edge, edge + 14), so at 100 % it fills the right inset.
    return {edge, 0, kThumbWidth, height()};
}

void CRangeCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect track(TrackLeft(), height() / 2 - 3, TrackRight() - TrackLeft(), 6);
    p.setPen(palette().color(QPalette::Mid));
    p.setBrush(palette().color(QPalette::Base));
    p.drawRect(track);
    const QRect left = ThumbRect(Thumb::Left), right = ThumbRect(Thumb::Right);
    p.setBrush(palette().color(QPalette::Highlight));
    // The bar runs from the left thumb's last column to the right thumb's first, so it shrinks to
    // a single column when both thumbs share a place.
    p.drawRect(QRect(QPoint(left.right(), track.top()), QPoint(right.left(), track.bottom())));
    for (Thumb thumb : {Thumb::Left, Thumb::Right}) {
        QStyleOptionButton option;
        option.initFrom(this);
        option.rect = ThumbRect(thumb);
        option.state |= Pressed == thumb ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawControl(QStyle::CE_PushButtonBevel, &option, &p, this);
    }
}

void CRangeCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    // The thumbs lie on either side of their places, so they never overlap.
    if (ThumbRect(Thumb::Right).contains(at)) {
        Pressed = Thumb::Right;
        // The offset is measured from the right thumb's left edge, which is its place.
        GrabOffset = at.x() - ThumbRect(Thumb::Right).left();
    } else if (ThumbRect(Thumb::Left).contains(at)) {
        Pressed = Thumb::Left;
        // The offset is measured from one past the left thumb's right edge, which is its place.
        // mouseMoveEvent then recovers the place wherever on the thumb the press landed.
        GrabOffset = at.x() - ThumbRect(Thumb::Left).right() - 1;
    } else {
        return;
    }
    // Grabbing the mouse keeps move events coming while the cursor is outside the widget.
    grabMouse();
    update();
}

void CRangeCtrl::mouseMoveEvent(QMouseEvent* event) {
    if (Pressed == Thumb::None) return;
    const int edge = int(event->position().x()) - GrabOffset;
    // For example, with a track starting at 14, 2 pixels per per cent and an edge at 114, the
    // place is (114 - 14) / 2 = 50 %.
    const int percent = std::clamp(int(std::lround((edge - TrackLeft()) / PixelsPerPercent())), 0, 100);
    if (Pressed == Thumb::Left) LeftPercent = std::min(percent, RightPercent);
    else RightPercent = std::max(percent, LeftPercent);
    update();
    // Emitted on every move, even when the place has not changed.
    emit rangeChanged(LeftPercent, RightPercent);
}

void CRangeCtrl::mouseReleaseEvent(QMouseEvent*) {
    if (Pressed == Thumb::None) return;
    Pressed = Thumb::None;
    releaseMouse();
    update();
}

}  // namespace vm::ui
