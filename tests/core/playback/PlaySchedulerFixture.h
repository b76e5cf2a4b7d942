#pragma once

#include "catalogue/TMediaElement.h"
#include "catalogue/TMediaLists.h"
#include "config/TDataModuleConfig.h"
#include "diagnostics/TLogging.h"
#include "platform/TLocaleFormats.h"
#include "playback/TPlayPresenter.h"
#include "playback/TPlayScheduler.h"
#include "reporting/TEventLogWriter.h"
#include "support/LiveLogCapture.h"
#include "support/ManualClock.h"
#include "support/TestElement.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

// Records what the scheduler asks of the window; onShow lets a test play the presenter's part
// (the video surface's reports, for one). A web page comes up at once, as a page loaded ahead
// does, unless pagesShownBy is cleared.
class FakePresenter final : public TPlayPresenter {
public:
    void ShowElement(const std::shared_ptr<TMediaElement> &element) override
    {
        shown.append(element->FileName());
        if (pagesShownBy && element->PlayerType() == TPlayerType::ptUrl)
            pagesShownBy->ElementShown();
        if (onShow)
            onShow(element);
    }
    void PrepareNext(const std::shared_ptr<TMediaElement> &element) override
    {
        prepared.append(element ? element->FileName() : QStringLiteral("(nothing)"));
    }
    void ChangeLocation() override { ++locations; }
    void ShowNowPlaying(const QString &fileName) override { nowPlaying.append(fileName); }

    QStringList shown;
    QStringList nowPlaying;
    QStringList prepared;
    int locations = 0;
    TPlayScheduler *pagesShownBy = nullptr;
    std::function<void(const std::shared_ptr<TMediaElement> &)> onShow;
};

class PlaySchedulerTest : public ::testing::Test {
protected:
    using TElementPtr = TPlayScheduler::TElementPtr;

    PlaySchedulerTest() { presenter.pagesShownBy = &scheduler; }

    void SetUp() override
    {
        TLocaleFormats::OverrideSystem(QStringLiteral("en_US"));
        config.SetPlayerID(QStringLiteral("disp1"));
        // Videos are played; PlaySchedulerNesting_test turns them off too.
        config.SetPlayVideos(true);
    }
    // Adds an element with file "<name>" (present on disk unless told otherwise). The default type
    // is a web page so that Exists needs no picture to decode.
    TElementPtr add(const QString &playlist, const QString &name, int duration, bool present = true,
                    const QString &type = QStringLiteral("text/html"))
    {
        TElementPtr element = AddTestElement(lists, media, playlist, name, type, duration);
        if (present) {
            QFile file(element->LocalLocation());
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        return element;
    }

    QStringList eventLines() const
    {
        QFile file(writer.EventLog().LogFileName());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
        lines.removeLast(); // every line ends in CR LF
        return lines;
    }
    qsizetype diagCount(const QString &prefix) const
    {
        return std::count_if(diag.begin(), diag.end(),
                             [&](const QString &l) { return l.startsWith(prefix); });
    }
    void advanceMs(qint64 ms) { clock.AdvanceMs(ms); }

    QTemporaryDir dir;
    QString media = dir.filePath(QStringLiteral("Orvanta"));
    ManualClock clock{QDateTime(QDate(2025, 3, 2), QTime(12, 0, 0, 200))};
    TDataModuleConfig config{dir.path()};
    LiveLogCapture live;
    QStringList &diag = live.Lines;
    TEventLogWriter writer{media, 10, clock};
    TMediaLists lists;
    FakePresenter presenter;
    TPlayScheduler scheduler{clock, lists, config, writer, presenter};
};
