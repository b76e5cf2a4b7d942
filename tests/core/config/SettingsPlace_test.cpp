/*
 * Checks where the player's settings file is placed, what a first start fills it with, and how the
 * configuration module then reads and saves it. Each test lays out files in a scratch account,
 * asks SettingsPlace for a place and compares its FileName, where settings are saved, with
 * ReadFrom, where they are read. The two differ only when the settings could not be brought to
 * their target, and the notes then say why. The last tests pass such a place to TDataModuleConfig,
 * whose saved result is read after it is destroyed.
 */
#include "config/SettingsPlace.h"

#include "config/TDataModuleConfig.h"
#include "config/TIniFile.h"
#include "config/TWindowPlace.h"
#include "diagnostics/TLogging.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// An account of its own in a scratch folder: HOME, the two XDG folders and the seed file point
// into it, and each test puts there what it needs.
class SettingsPlaceTest : public ::testing::Test {
protected:
    // The environment belongs to the whole process, so the old values are kept for TearDown before
    // the scratch ones are set.
    void SetUp() override
    {
        // GoogleTest calls TearDown even after a failure here. FSaved is still empty then, so no
        // variable is touched.
        ASSERT_TRUE(FRoot.isValid());
        for (const char *name : Variables)
            FSaved.append(qgetenv(name));
        qputenv("HOME", Path("home").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", Path("config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", Path("data").toLocal8Bit());
        qputenv("ORV_SETTINGS_SEED", Path("etc/playerconfig.ini").toLocal8Bit());
        // Only the home folder is made. The config and data folders are left out, so a test can
        // check that they get created or put a file in their way.
        ASSERT_TRUE(QDir().mkpath(Path("home")));
    }
    void TearDown() override
    {
        // A null entry means the variable was not set before, so it is removed again; a variable
        // that was set but empty is put back as empty.
        for (int i = 0; i < FSaved.size(); ++i)
            FSaved[i].isNull() ? qunsetenv(Variables[i]) : qputenv(Variables[i], FSaved[i]);
    }

    // Builds a path only and creates nothing, so it also serves for files expected to be absent.
    QString Path(const char *relative) const { return FRoot.filePath(QString::fromLatin1(relative)); }
    void Put(const char *relative, const QByteArray &content) const
    {
        // A failed assertion leaves only this helper and marks the test as failed; the calling
        // test runs on.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(Path(relative)).path()));
        writeFile(Path(relative), content);
    }

    // FSaved is filled in this order and restored by index, so entry i of one belongs to entry i
    // of the other.
    static constexpr const char *Variables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                                "ORV_SETTINGS_SEED"};
    QTemporaryDir FRoot;
    QList<QByteArray> FSaved;
};

// (A folder made read-only by its mount is the kiosk test's case: as root no permission bit stops
// a write here.)
TEST_F(SettingsPlaceTest, OnlyAWritableProgramFolderKeepsTheSettingsBesideTheProgram)
{
    // The seed is there from the start, so its absence beside the program below is a choice and
    // not a lack of source.
    Put("etc/playerconfig.ini", "[Player]\nID=seed\n");
    ASSERT_TRUE(QDir().mkpath(Path("program")));
    const TSettingsPlace beside = SettingsPlace::Locate(Path("program"));
    EXPECT_EQ(beside.FileName, Path("program/playerconfig.ini"));
    EXPECT_EQ(beside.ReadFrom, beside.FileName);
    EXPECT_TRUE(beside.NoteTexts().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(beside.FileName)) << "nothing is seeded beside a program";

    // A folder that does not exist cannot be written to, which sends the settings to the config
    // home, where the seed is copied in.
    const TSettingsPlace installed = SettingsPlace::Locate(Path("no such folder"));
    EXPECT_EQ(installed.FileName, Path("config/orvanta-player/playerconfig.ini"));
    EXPECT_EQ(readAll(installed.FileName), "[Player]\nID=seed\n");
    // Root may write to /usr/bin, yet the settings of a program installed there never go beside it.
    EXPECT_EQ(SettingsPlace::Locate(QStringLiteral("/usr/bin")).FileName, installed.FileName);
}

TEST_F(SettingsPlaceTest, FirstStartTakesTheEarlierSettingsOrElseTheSeed)
{
    const QString target = Path("config/orvanta-player/playerconfig.ini");
    const QString earlier = Path("data/orvanta-player/playerconfig.ini");
    const struct {
        const char *Case;
        bool Earlier, Seed;
        QByteArray Expected;
        QString Note;
    } cases[] = {
        {"nothing to start from", false, false, QByteArray(), QString()},
        {"the seed", false, true, "[Player]\nID=seed\n",
         QStringLiteral("Settings started from ") + Path("etc/playerconfig.ini")},
        {"the earlier settings before the seed", true, true, "[Player]\nID=earlier\n",
         QStringLiteral("Settings moved from %1 to %2; the program copy beside them is no longer used")
             .arg(earlier, target)},
    };
    for (const auto &c : cases) {
        // Each case starts from nothing. Otherwise the file seeded in the second case would count
        // as existing settings in the third, and the earlier ones would not be moved.
        QDir(Path("config")).removeRecursively();
        QDir(Path("data")).removeRecursively();
        QDir(Path("etc")).removeRecursively();
        if (c.Earlier)
            Put("data/orvanta-player/playerconfig.ini", "[Player]\nID=earlier\n");
        if (c.Seed)
            Put("etc/playerconfig.ini", "[Player]\nID=seed\n");

        const TSettingsPlace place = SettingsPlace::InConfigHome();
        EXPECT_EQ(place.FileName, target) << c.Case;
        EXPECT_EQ(place.ReadFrom, target) << c.Case;
        // The folder is made even when there is nothing to put in it, so a later save finds it.
        EXPECT_TRUE(QFileInfo(Path("config/orvanta-player")).isDir()) << c.Case;
        EXPECT_EQ(readAll(target), c.Expected) << c.Case;
        EXPECT_EQ(place.NoteTexts(), c.Note.isEmpty() ? QStringList() : QStringList{c.Note}) << c.Case;
        EXPECT_FALSE(QFileInfo::exists(earlier)) << c.Case << ": moved, not copied";
        EXPECT_EQ(QFileInfo::exists(Path("etc/playerconfig.ini")), c.Seed) << c.Case << ": the seed stays";
        // Hidden files are counted too, so a leftover under a dotted name would show. With nothing
        // to start from, not even an empty settings file is made.
        EXPECT_EQ(QDir(Path("config/orvanta-player")).entryList(QDir::Files | QDir::Hidden).size(),
                  c.Expected.isEmpty() ? 0 : 1)
            << c.Case << ": no partial copy left";
    }
}

TEST_F(SettingsPlaceTest, AnExistingSettingsFileIsNeverReplaced)
{
    // All three sources are present. The file in the config home wins, no note is written and the
    // earlier settings stay where they are.
    Put("config/orvanta-player/playerconfig.ini", "[Player]\nID=own\n");
    Put("data/orvanta-player/playerconfig.ini", "[Player]\nID=earlier\n");
    Put("etc/playerconfig.ini", "[Player]\nID=seed\n");
    const TSettingsPlace place = SettingsPlace::InConfigHome();
    EXPECT_TRUE(place.Notes.isEmpty()) << qPrintable(place.NoteTexts().join(u'\n'));
    EXPECT_EQ(readAll(place.FileName), "[Player]\nID=own\n");
    EXPECT_TRUE(QFileInfo::exists(Path("data/orvanta-player/playerconfig.ini")));
}

TEST_F(SettingsPlaceTest, RelativeXdgFoldersAreIgnored)
{
    // A relative value counts as unset, so the folders fall back to .config and .local/share under
    // HOME, and the earlier settings are found and moved there.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    qputenv("XDG_DATA_HOME", "relative/data");
    Put("home/.local/share/orvanta-player/playerconfig.ini", "[Player]\nID=earlier\n");
    const TSettingsPlace place = SettingsPlace::InConfigHome();
    EXPECT_EQ(place.FileName, Path("home/.config/orvanta-player/playerconfig.ini"));
    EXPECT_EQ(readAll(place.FileName), "[Player]\nID=earlier\n");
}

// A home where nothing can be made (here: the config folder's parent is a file) still gives the
// settings to read, from where they lie, and says why they are not kept.
TEST_F(SettingsPlaceTest, AnUnwritableHomeReadsTheSettingsWhereTheyLie)
{
    // A file in place of the folder stops its creation even for root, which permission bits would
    // not.
    Put("config", "not a folder");
    for (const bool earlier : {true, false}) {
        // The second round must not find the first round's earlier settings, so that the seed
        // becomes the source.
        QDir(Path("data")).removeRecursively();
        if (earlier)
            Put("data/orvanta-player/playerconfig.ini", "[Player]\nID=earlier\n");
        Put("etc/playerconfig.ini", "[Player]\nID=seed\n");
        const QString source =
            earlier ? Path("data/orvanta-player/playerconfig.ini") : Path("etc/playerconfig.ini");

        const TSettingsPlace place = SettingsPlace::InConfigHome();
        // FileName still names the intended target although nothing could be made there; only
        // ReadFrom turns to the source.
        EXPECT_EQ(place.FileName, Path("config/orvanta-player/playerconfig.ini"));
        EXPECT_EQ(place.ReadFrom, source);
        EXPECT_TRUE(QFileInfo::exists(source)) << "left where it is";
        // The notes follow the order of the attempts: first the folder that could not be made,
        // then the move or copy that failed for want of it.
        ASSERT_EQ(place.Notes.size(), 2) << qPrintable(place.NoteTexts().join(u'\n'));
        EXPECT_EQ(place.Notes[0].Severity, TLogSeverity::error);
        EXPECT_EQ(place.Notes[0].Text,
                  QStringLiteral("Error creating the settings folder ") + Path("config/orvanta-player"));
        EXPECT_TRUE(place.Notes[1].Text.startsWith(
            (earlier ? QStringLiteral("Error moving settings ") : QStringLiteral("Error copying settings ")) +
            source + QStringLiteral(" to ")))
            << qPrintable(place.Notes[1].Text);
        EXPECT_TRUE(place.Notes[1].Text.endsWith(QStringLiteral("; they are read where they are")));
    }
}

TEST_F(SettingsPlaceTest, TheModuleReadsWhereThePlaceSaysSavesToItsFileAndLogsTheNotes)
{
    Put("etc/playerconfig.ini", "[Player]\nID=seed\n");
    QStringList sent;
    QStringList live;
    TLogging::TSinks sinks;
    sinks.DebuggerOutput = [&sent](const QString &text) { sent.append(text); };
    sinks.LiveText = [&live](const QString &text) { live.append(text); };
    TLogging::SetSinks(std::move(sinks));
    TLogging::SetDoLog(true);
    {
        // Built by hand, with reading and saving in different files, so the module is tested
        // without SettingsPlace choosing for it.
        const TSettingsPlace place{Path("saved/playerconfig.ini"),
                                   Path("etc/playerconfig.ini"),
                                   {{TLogSeverity::info, QStringLiteral("first note")},
                                    {TLogSeverity::error, QStringLiteral("Error second note")}}};
        // The folder has to exist before the module is destroyed, as its save goes into it.
        ASSERT_TRUE(QDir().mkpath(Path("saved")));
        TDataModuleConfig config(place, TLogging::Settings());
        EXPECT_EQ(config.PlayerID(), QStringLiteral("seed"));
        EXPECT_EQ(config.ConfigurationFileName(), place.FileName);
        EXPECT_TRUE(sent.isEmpty()) << "the notes wait for the log to be set up";
        config.LogSettingsPlace();
        EXPECT_EQ(sent, (QStringList{QStringLiteral("first note"), QStringLiteral("Error second note")}));
        EXPECT_EQ(live,
                  (QStringList{QStringLiteral("info:first note"), QStringLiteral("error:Error second note")}))
            << "each note keeps its severity";
        // Changed just before the scope ends. The module is destroyed there, and the checks below
        // expect the new ID in the saved file and the old one in the seed.
        config.SetPlayerID(QStringLiteral("changed"));
    }
    // The sinks refer to the local lists sent and live, so the default ones go back before those
    // lists end with the test.
    TLogging::SetDoLog(false);
    TLogging::SetSinks(TLogging::DefaultSinks());
    EXPECT_EQ(readAll(Path("etc/playerconfig.ini")), "[Player]\nID=seed\n");
    EXPECT_TRUE(readAll(Path("saved/playerconfig.ini")).contains("ID=changed"));
}

// A seed that could not be copied into the home (full, or read-only) is the one file of the run:
// every reader sees its keys, and what the run saves goes with them, never into a new file of the
// saved keys alone.
TEST_F(SettingsPlaceTest, ASeedThatCouldNotBeCopiedIsReadAndSavedAsOneFile)
{
    // The sections have different readers: Player belongs to the module, EventLog and
    // FormController are read through SettingsFile(), and Site is known to none of them but must
    // survive the save.
    const QByteArray seed =
        "[Player]\nID=seed\n[EventLog]\nMaxLogFiles=7\n[FormController]\nLeft=5\n[Site]\nOwn=kept\n";
    Put("etc/playerconfig.ini", seed);
    // A full home: the copy failed at the start, the end's write goes through.
    ASSERT_TRUE(QDir().mkpath(Path("saved")));
    {
        const TSettingsPlace place{Path("saved/playerconfig.ini"), Path("etc/playerconfig.ini"), {}};
        TDataModuleConfig config(place, TLogging::Settings());
        EXPECT_EQ(
            config.SettingsFile().ReadInteger(QStringLiteral("EventLog"), QStringLiteral("MaxLogFiles"), 0),
            7);
        // The seed has only Left, so 5 replaces the default's 0 while top, width and height come
        // from the default rectangle.
        EXPECT_EQ(
            TWindowPlace::Read(config.SettingsFile(), QStringLiteral("FormController"), QRect(0, 0, 10, 10)),
            QRect(5, 0, 10, 10));
        TWindowPlace::Write(config.SettingsFile(), QStringLiteral("FormController"), QRect(6, 7, 80, 90));
        config.SetPlayerID(QStringLiteral("changed"));
    }
    EXPECT_EQ(readAll(Path("etc/playerconfig.ini")), seed) << "the seed is never written";
    // Opened after the module is gone, so it sees what was finally written: the new ID and window
    // place together with the two seed keys nobody changed.
    const TIniFile saved(Path("saved/playerconfig.ini"));
    EXPECT_EQ(saved.ReadString(QStringLiteral("Player"), QStringLiteral("ID"), QString()),
              QStringLiteral("changed"));
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("EventLog"), QStringLiteral("MaxLogFiles"), 0), 7);
    EXPECT_EQ(saved.ReadString(QStringLiteral("Site"), QStringLiteral("Own"), QString()),
              QStringLiteral("kept"));
    EXPECT_EQ(TWindowPlace::Read(saved, QStringLiteral("FormController"), QRect()), QRect(6, 7, 80, 90));

    // A home where nothing can be made: the seed's keys are read all the same, and the save fails
    // with one error line and writes nowhere else.
    Put("config", "not a folder");
    // The log is taken down and set up anew before the failing run, whose single error line is
    // counted at the end.
    TLogging::TearDown();
    TLogging::SetUp();
    {
        const TSettingsPlace place = SettingsPlace::InConfigHome();
        // With no earlier settings in the data folder, the seed is what is left to read. The rest
        // of the test depends on that, so it stops here otherwise.
        ASSERT_EQ(place.ReadFrom, Path("etc/playerconfig.ini"));
        TDataModuleConfig config(place, TLogging::Settings());
        EXPECT_EQ(config.PlayerID(), QStringLiteral("seed"));
        EXPECT_EQ(
            config.SettingsFile().ReadInteger(QStringLiteral("EventLog"), QStringLiteral("MaxLogFiles"), 0),
            7);
    }
    EXPECT_EQ(readAll(Path("etc/playerconfig.ini")), seed);
    // Looked for after the scope, because the failing save happens while the module is destroyed.
    const QStringList errors = TLogging::Messages().filter(QStringLiteral("Error in DataModuleDestroy"));
    EXPECT_EQ(errors.size(), 1) << qPrintable(TLogging::Messages().join(u'\n'));
}

} // namespace
