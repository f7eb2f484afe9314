#pragma once
// A horizontal track with two thumbs and a bar between them: the part of a drive that a virtual
// drive covers. Neither thumb leaves the track and the left one never passes the right one. It
// reports the thumbs' places in whole per cent of the track. Window thread only.
#include <QWidget>

namespace vm::ui {

class CRangeCtrl final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kThumbWidth = 14;

    explicit CRangeCtrl(QWidget* parent = nullptr);
    int Left() const { return LeftPercent; }
    int Right() const { return RightPercent; }
    // Places the thumbs (clamped to 0..100, left <= right) without reporting it.
    void SetRange(int left, int right);
    QSize sizeHint() const override;

signals:
    void rangeChanged(int left, int right);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Thumb { None, Left, Right };
    double PixelsPerPercent() const;
    int TrackLeft() const { return kThumbWidth; }
    int TrackRight() const { return width() - kThumbWidth; }
    QRect ThumbRect(Thumb thumb) const;

    int LeftPercent = 0;
    int RightPercent = 100;
    Thumb Pressed = Thumb::None;
    int GrabOffset = 0;  // cursor x less the pressed thumb's reference edge
};

}  // namespace vm::ui
