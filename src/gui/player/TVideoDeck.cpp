/*
 * Runs two media players whose roles swap through FActive: index FActive is on screen, 1 - FActive
 * stands by, and the same index picks the player's sink in the view. Preroll loads the standby at
 * once, parks the address in FWaiting until the active player's first frame gives its size, or
 * declines beside a large picture. TakePrerolled then flips the index and empties the player that
 * left, so the next Preroll finds it free. Signals are sorted by the role a player has when they
 * arrive.
 */
#include "player/TVideoDeck.h"

#include "player/TVideoView.h"

#include "diagnostics/TLogging.h"

#include <QAudioOutput>
#include <QVideoSink>

TVideoDeck::TVideoDeck(TVideoView &view, QObject *parent) : QObject(parent), FView(view)
{
    for (int i = 0; i < 2; ++i) {
        FPlayers[i] = new QMediaPlayer(this);
        FAudio[i] = new QAudioOutput(this);
        FPlayers[i]->setAudioOutput(FAudio[i]);
        // Each player draws into a sink of its own for its whole life; the view picks the one shown.
        FPlayers[i]->setVideoOutput(FView.videoSink(i));
        // The roles change after these connections are made, so each handler compares its player
        // with Active() at the time of the signal.
        QMediaPlayer *player = FPlayers[i];
        connect(player, &QMediaPlayer::durationChanged, this, [this, player](qint64 length) {
            if (player == Active())
                emit durationChanged(length);
        });
        connect(player, &QMediaPlayer::mediaStatusChanged, this, [this, player] {
            if (player == Active())
                emit mediaStatusChanged();
            else if (player->mediaStatus() == QMediaPlayer::InvalidMedia)
                StandbyFailed(player);
        });
        connect(player, &QMediaPlayer::errorOccurred, this, [this, player] {
            if (player == Active())
                emit errorOccurred();
            else
                StandbyFailed(player);
        });
        // A new source makes the old size void; the next valid frame sets it again, and later
        // frames of that file are ignored.
        connect(player, &QMediaPlayer::sourceChanged, this, [this, i] { FPictureSize[i] = QSize(); });
        connect(FView.videoSink(i), &QVideoSink::videoFrameChanged, this,
                [this, i](const QVideoFrame &frame) {
                    if (!FPictureSize[i].isEmpty() || !frame.isValid())
                        return;
                    FPictureSize[i] = frame.size();
                    if (i == FActive)
                        ActiveSizeKnown();
                });
    }
    FView.Activate(FActive);
}

TVideoDeck::~TVideoDeck()
{
    StopAll();
}

void TVideoDeck::Preroll(const QUrl &source)
{
    // The latest request replaces one still waiting.
    FWaiting.clear();
    if (!Active()->source().isEmpty()) {
        const QSize playing = FPictureSize[FActive];
        if (playing.isEmpty()) {
            FWaiting = source;
            return;
        }
        // Exactly 1920x1080 (2,073,600 pixels) still allows a standby; 3840x2160 (8,294,400) does
        // not, and whatever the standby held is released.
        if (qint64(playing.width()) * playing.height() > MaxAreaBesideStandby) {
            if (FReportedLarge != Active()->source()) {
                FReportedLarge = Active()->source();
                TLogging::Send(QStringLiteral("Next video opens at its turn: %1 is %2x%3")
                                   .arg(Active()->source().fileName())
                                   .arg(playing.width())
                                   .arg(playing.height()));
            }
            ReleaseStandby();
            return;
        }
    }
    QMediaPlayer *standby = Standby();
    if (standby->source() == source && standby->mediaStatus() != QMediaPlayer::InvalidMedia)
        return;
    FView.Clear(1 - FActive);
    // A file that failed before is asked for again only once it has changed: opened afresh, since
    // the player takes the same address as no change.
    if (standby->source() == source)
        standby->setSource(QUrl());
    FStandbyReported = false;
    standby->setSource(source);
    // Pausing, not playing, makes the player decode up to the first frame and hold there.
    standby->pause();
}

void TVideoDeck::ActiveSizeKnown()
{
    if (FWaiting.isEmpty())
        return;
    // Preroll clears FWaiting before it uses its reference argument, so it must get a copy;
    // FWaiting itself would arrive empty.
    Preroll(QUrl(FWaiting));
}

void TVideoDeck::ReleaseStandby()
{
    QMediaPlayer *standby = Standby();
    if (standby->source().isEmpty())
        return;
    FView.Clear(1 - FActive);
    standby->stop();
    standby->setSource(QUrl());
}

void TVideoDeck::StandbyFailed(QMediaPlayer *player)
{
    // Error and status both come for one failure; a player let go of its file has nothing to say.
    if (player != Standby() || FStandbyReported || player->source().isEmpty())
        return;
    FStandbyReported = true;
    emit standbyFailed(player->source(), FailureReason(*player));
}

QString TVideoDeck::FailureReason(const QMediaPlayer &player)
{
    const QString reason = player.errorString();
    return reason.isEmpty() ? QStringLiteral("the media cannot be played") : reason;
}

bool TVideoDeck::Prerolled(const QUrl &source) const
{
    const QMediaPlayer *standby = Standby();
    const QMediaPlayer::MediaStatus status = standby->mediaStatus();
    // An equal address is not enough: while loading, or with a length still 0, the answer is
    // false.
    return standby->source() == source &&
           (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) &&
           standby->duration() > 0;
}

bool TVideoDeck::TakePrerolled(const QUrl &source)
{
    // Its turn has come, pre-rolled or not.
    FWaiting.clear();
    if (!Prerolled(source))
        return false;
    QMediaPlayer *previous = Active();
    // The index flips before the old player is stopped, so what it reports while stopping counts
    // as the standby's and is not passed on as the active video's.
    FActive = 1 - FActive;
    FView.Activate(FActive);
    // The file goes with the player's state: a later Preroll opens what comes next.
    previous->stop();
    previous->setSource(QUrl());
    return true;
}

void TVideoDeck::StopAll()
{
    for (QMediaPlayer *player : FPlayers) {
        if (player->playbackState() != QMediaPlayer::StoppedState)
            player->stop();
    }
}
