#pragma once

#include <QImage>
#include <QWidget>

class QMovie;

// The picture surface of the player window: draws one picture scaled by the largest factor at which
// it fits both ways (enlarged or reduced, aspect ratio kept), centred, on black.
//
// The view keeps its own copy of the picture (a QImage shares the decoded pixels with the player's
// picture cache until either side would change them, so the copy costs no pixel work). A picture
// that already has the size it lands in (one prepared for this view's size) is drawn as it is;
// any other is scaled once for the current widget size, so repaints cost a blit, not a rescale. An animation
// decodes its frames from the file as they fall due and keeps none but the one on screen.
class TImageViewer final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TImageViewer)

public:
    explicit TImageViewer(QWidget *parent = nullptr);
    ~TImageViewer() override;

    // The update bracket: while held, changes are not drawn; EndUpdate draws the final state once.
    // Brackets nest.
    void BeginUpdate();
    void EndUpdate();

    // Takes the picture to show (the view's buffer then has the picture's size and pixels).
    void CopyFromBitmap(const QImage &picture);
    const QImage &Bitmap() const { return FPicture; }
    // Plays the frames of the animated picture file at `path` over the picture taken last, from
    // its first frame, until StopAnimation or the next Animate. A file that cannot be animated
    // leaves the still picture.
    void Animate(const QString &path);
    void StopAnimation();

    // Where the picture lands inside the view at its current size; empty without a picture.
    QRect PictureRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const QImage &Scaled();
    void AnimationFrame();

    QImage FPicture;
    QImage FScaled;
    int FUpdateDepth = 0;
    // The running animation, a Qt child; null while a still picture shows.
    QMovie *FMovie = nullptr;
};
