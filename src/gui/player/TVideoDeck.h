#pragma once

#include <QMediaPlayer>
#include <QObject>
#include <QSize>
#include <QUrl>

class QAudioOutput;
class TVideoView;

// The two media players behind the video surface: the one on screen (Active) and a standby one
// that opens and pre-rolls the next video while something else plays, so that the switch to it is
// a swap and its first frame is already decoded. The active player's length, status and errors are
// passed on as they come; of the standby's, only a failure to open what it pre-rolls
// (standbyFailed, once per file), so a video that cannot play is known before its turn.
//
// Beside a video of more than 1920x1080 pixels the standby opens nothing: a second decoder with its
// picture buffers would nearly double the memory a 4K video takes (about 400 MiB for 10-bit HEVC).
// The next video then opens at its turn, while the last frame stays on screen. The standby waits
// for the active player's first frame to learn its size.
//
// Ownership: both players and their audio outputs are Qt children of the deck; the view is
// borrowed (the player window owns both and destroys the deck first).
class TVideoDeck final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TVideoDeck)

public:
    TVideoDeck(TVideoView &view, QObject *parent = nullptr);
    ~TVideoDeck() override;

    QMediaPlayer *Active() const { return FPlayers[FActive]; }
    // Pictures of more than this many pixels on the active player leave the standby empty.
    static constexpr qint64 MaxAreaBesideStandby = 1920 * 1080;

    // Opens `source` on the standby player and pauses it on its first frame, unless it holds it
    // already; waits for the active player's first frame, and gives up beside a large video.
    void Preroll(const QUrl &source);
    // Whether the standby player holds `source` opened, with its length known, ready to play.
    bool Prerolled(const QUrl &source) const;
    // When the standby player holds `source` pre-rolled, swaps it in (the view shows its first
    // frame at once) and lets the other one go; false, changing nothing, otherwise.
    bool TakePrerolled(const QUrl &source);
    // Stops both players.
    void StopAll();
    // Why `player` failed, in the media framework's words.
    static QString FailureReason(const QMediaPlayer &player);

signals:
    void durationChanged(qint64 lengthMs);
    void mediaStatusChanged();
    void errorOccurred();
    // The standby player could not open `source`, which it was pre-rolling.
    void standbyFailed(const QUrl &source, const QString &reason);

private:
    QMediaPlayer *Standby() const { return FPlayers[1 - FActive]; }
    void StandbyFailed(QMediaPlayer *player);
    // The active player's first frame came: a pre-roll that waited for it goes now, or not at all.
    void ActiveSizeKnown();
    // Lets the standby player's file go.
    void ReleaseStandby();

    TVideoView &FView;
    QMediaPlayer *FPlayers[2] = {nullptr, nullptr};
    QAudioOutput *FAudio[2] = {nullptr, nullptr};
    int FActive = 0;
    bool FStandbyReported = false;
    QSize FPictureSize[2]; // of each player's file, from its first frame; empty until then
    QUrl FWaiting;         // to pre-roll once the active player's picture size is known
    // Said once per file that plays without the next one pre-rolled.
    QUrl FReportedLarge;
};
