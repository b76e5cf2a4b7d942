/*
 * Checks how the settings module turns an ini file into typed values and writes it back. A
 * TDataModuleConfig reads its file when constructed and saves when destroyed, so tests that look
 * at the saved file put the object in an inner block and read the file after the closing brace.
 * Errors in that save cannot be returned, so they are looked for in the log's message list. The
 * log is process-wide state, which the fixture therefore resets around each test, while the ini
 * file lives in a temporary folder owned by the fixture.
 */
#include "config/TDataModuleConfig.h"

#include "config/TIniFile.h"
#include "config/TWindowPlace.h"
#include "diagnostics/TLogging.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

// Each entry is Section/Key and is cut at the first slash: "Player/Left" gives section "Player"
// and key "Left". The tests use the list to check that a save writes every key, not to check their
// order.
const QStringList allKeys = {
    "Server/APIBaseUrl",
    "Server/ProxyServer",
    "Server/ProxyPort",
    "Server/SendEventFrequency",
    "Server/PlaylistPollFrequency",
    "Player/Left",
    "Player/Top",
    "Player/Width",
    "Player/Height",
    "Player/ID",
    "Player/EnableBackground",
    "Player/PlayVideos",
    "Player/DiskReserveMB",
    "Player/PictureMemoryMB",
    "Player/MaxDownloadKBps",
    "Player/WebLoadTimeoutSeconds",
    "Debug/DoLog",
    "Debug/DoFileLog",
    "Debug/LogFileName",
    "Debug/MaxLogs",
    "Debug/MaxLogFileSize",
    "Sync/Group",
    "Sync/Key",
    "Sync/Address",
    "Sync/Port",
    "Sync/Peers",
};

// Each test starts from the log's set-up state and a folder of its own. The settings module only
// holds the log's settings; that none of them reaches the log by itself is checked with them.
class TDataModuleConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ResetLog();
    }
    void TearDown() override { ResetLog(); }
    // TearDown followed by SetUp gives the log an empty message list, which the tests that count
    // Messages() depend on. SetUp leaves live output on, so it has to be switched off last.
    static void ResetLog()
    {
        TLogging::TearDown();
        TLogging::SetUp();
        TLogging::SetDoLog(false);
    }
    QString IniName() const { return FDir.filePath(QStringLiteral("playerconfig.ini")); }
    // Replaces the whole file. The QFile closes at the end of the function, so the content is on
    // disk before a config is constructed. A failed open ends only this helper, and the calling
    // test goes on.
    void WriteIni(const QByteArray &content) const
    {
        QFile file(IniName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    QTemporaryDir FDir;
};

// The expected values when the file gives nothing usable. It serves three situations: no file, a
// file with only a foreign section, and a folder that cannot exist.
void expectDefaults(const TDataModuleConfig &config)
{
    // The built-in base gets a slash appended, so that ConfigUrl() ends in one.
    EXPECT_EQ(config.ConfigUrl(), TDataModuleConfig::BuiltInBaseUrl() + u'/');
    EXPECT_TRUE(config.ConfigUrl().startsWith(QLatin1String("http")));
    EXPECT_EQ(config.ProxyServer(), QString());
    EXPECT_EQ(config.ProxyPort(), 0);
    EXPECT_EQ(config.SendEventFrequency(), 300000);
    EXPECT_EQ(config.PlaylistPollFrequency(), 60000);
    EXPECT_EQ(config.PlayerLeft(), 0);
    EXPECT_EQ(config.PlayerTop(), 0);
    EXPECT_EQ(config.PlayerWidth(), 800);
    EXPECT_EQ(config.PlayerHeight(), 600);
    EXPECT_EQ(config.PlayerID(), TDataModuleConfig::DefaultPlayerID());
    EXPECT_EQ(config.PlayerID().size(), 16);
    EXPECT_FALSE(config.EnableBackground());
    EXPECT_FALSE(config.PlayVideos());
    EXPECT_EQ(config.DiskReserveMB(), 0);
    EXPECT_EQ(config.PictureMemoryMB(), 0);
    EXPECT_EQ(config.MaxDownloadKBps(), 0);
    EXPECT_EQ(config.WebLoadTimeoutSeconds(), 15);
    EXPECT_EQ(config.Sync(), TSyncSettings()) << "no group";
    EXPECT_EQ(config.Sync().Address, QStringLiteral("239.255.77.77"));
    EXPECT_EQ(config.Sync().Port, 47810);
    // The log file name is a default of the settings module: the log itself starts with an empty
    // name. The last two numbers are the limits the log holds after set-up.
    EXPECT_EQ(config.LogSettings(),
              (TLogSettings{false, false, QStringLiteral("orvdebug.log"), 10, 2000000}));
}

TEST_F(TDataModuleConfigTest, MissingFileOrSectionsGiveDefaults)
{
    TLogging::SetDoLog(true); // the log starts with live output on; the file's default turns it off
    {
        // The block ends the object's life, and with it runs the save, before the file is opened
        // again below.
        const TDataModuleConfig config(FDir.path());
        EXPECT_EQ(config.ConfigurationFileName(), IniName());
        expectDefaults(config);
        EXPECT_TRUE(TLogging::DoLog()) << "applying the settings is the program frame's step";
    }
    // The save at the end creates the file with every key.
    const TIniFile saved(IniName());
    for (const QString &key : allKeys)
        EXPECT_TRUE(saved.ValueExists(key.section(u'/', 0, 0), key.section(u'/', 1))) << qPrintable(key);

    ResetLog();
    // The file now exists, but its Width belongs to another section and must not be taken for the
    // player's, which stays 800.
    WriteIni("[Elsewhere]\nWidth=5\n");
    const TDataModuleConfig config(FDir.path());
    expectDefaults(config);
}

TEST_F(TDataModuleConfigTest, ValuesReadByTheirTypeRules)
{
    // The section and the first key differ in case from the names the module writes, and still
    // have to match. The rest mixes decimal, 0x numbers, words, empty text and numbers too large
    // for their type.
    WriteIni("[server]\nAPIBASEURL=http://127.0.0.1:9/api/\nProxyServer=proxy.local\nProxyPort=0xC38\n"
             "SendEventFrequency=0x7530\nPlaylistPollFrequency=5000\n"
             "[Player]\nLeft=-1920\nTop=abc\nWidth=\nHeight=99999999999\nID=feedfacefeedface\nPlayVideos="
             "true\nEnableBackground=2\n"
             "DiskReserveMB=0x800\n"
             "PictureMemoryMB=0x40\n"
             "MaxDownloadKBps=512\nWebLoadTimeoutSeconds=-3\n"
             "[Debug]\nDoLog=0x1\nDoFileLog=yes\nLogFileName=/var/log/"
             "x.log\nMaxLogs=0\nMaxLogFileSize=5000000000\n");
    const TDataModuleConfig config(FDir.path());
    // A base that already ends in a slash does not get a second one.
    EXPECT_EQ(config.ConfigUrl(), QStringLiteral("http://127.0.0.1:9/api/"));
    EXPECT_EQ(config.ProxyServer(), QStringLiteral("proxy.local"));
    // 0xC38 is 12*256 + 3*16 + 8 = 3128.
    EXPECT_EQ(config.ProxyPort(), 3128);
    EXPECT_EQ(config.SendEventFrequency(), 30000);
    EXPECT_EQ(config.PlaylistPollFrequency(), 5000); // no range check on load
    EXPECT_EQ(config.PlayerLeft(), -1920);
    EXPECT_EQ(config.PlayerTop(), 0);      // not a number
    EXPECT_EQ(config.PlayerWidth(), 800);  // empty
    EXPECT_EQ(config.PlayerHeight(), 600); // beyond 32 bits
    EXPECT_EQ(config.PlayerID(), QStringLiteral("feedfacefeedface"));
    EXPECT_FALSE(config.PlayVideos());      // a word gives the default
    EXPECT_TRUE(config.EnableBackground()); // any integer but 0 is true
    EXPECT_EQ(config.DiskReserveMB(), 2048);
    EXPECT_EQ(config.PictureMemoryMB(), 64);
    EXPECT_EQ(config.MaxDownloadKBps(), 512);
    // Unlike the poll frequency, this value has a lower bound on load: -3 becomes 1.
    EXPECT_EQ(config.WebLoadTimeoutSeconds(), 1) << "a page is given at least a second";
    // DoLog=0x1 counts as true, while the word "yes" gives the default, false. MaxLogs=0 is taken
    // as it stands. The file size is held in 64 bits, so 5000000000 survives where the player's
    // Height fell back to its default.
    EXPECT_EQ(config.LogSettings(),
              (TLogSettings{true, false, QStringLiteral("/var/log/x.log"), 0, 5000000000LL}));
    EXPECT_EQ(TLogging::Settings(), (TLogSettings{false, false, QString(), 10, 2000000}))
        << "the log is left as the fixture set it";
}

TEST_F(TDataModuleConfigTest, MaxLogDefaultsAreWhatTheLogHoldsAtLoad)
{
    // The limits to fall back on are passed in by the caller, and 4 and 1234 differ from the usual
    // 10 and 2000000 so that the source of the values shows.
    TLogSettings logNow;
    logNow.MaxLogFiles = 4;
    logNow.MaxLogFileSize = 1234;
    // One key is present but not a number, the other is missing; both must give the value passed
    // in.
    WriteIni("[Debug]\nMaxLogs=many\n");
    const TDataModuleConfig config(FDir.path(), logNow);
    EXPECT_EQ(config.LogSettings().MaxLogFiles, 4);
    EXPECT_EQ(config.LogSettings().MaxLogFileSize, 1234);
}

TEST_F(TDataModuleConfigTest, SaveWritesAllKeysInOrderAndKeepsTheRest)
{
    WriteIni("; operator notes\n[FormController]\nLeft=10\nTop=20\n\n[Player]\nLeft=7\nExtra=keep\n\n"
             "[Debug]\nMaxLogFileSize=5000000000\n");
    {
        TDataModuleConfig config(FDir.path());
        config.SetPlayerID(QStringLiteral("0000111122223333"));
        config.SetPlayerLeft(40);
        config.SetProxyServer(QStringLiteral("p"));
        config.SetProxyPort(8080);
        // The log settings are set as a whole, so a copy is changed and handed back. The
        // 5000000000 read from the file stays in the copy and must come out of the save unchanged.
        TLogSettings log = config.LogSettings();
        log.DoFileLog = true;
        log.LogFileName = FDir.filePath(QStringLiteral("diag.log"));
        config.SetLogSettings(log);
    }
    const QByteArray text = readAll(IniName());
    const TIniFile saved(IniName());
    // Left changes from 7 to 40 on its own line, while the Left=10 of the other section stays. The
    // comparison ends at Extra because the keys this section lacked are added after it.
    EXPECT_TRUE(text.startsWith(
        "; operator notes\n[FormController]\nLeft=10\nTop=20\n\n[Player]\nLeft=40\nExtra=keep\n"));
    EXPECT_EQ(saved.ReadString(QStringLiteral("Player"), QStringLiteral("Extra"), QString()),
              QStringLiteral("keep"));
    EXPECT_EQ(saved.ReadString(QStringLiteral("Player"), QStringLiteral("ID"), QString()),
              QStringLiteral("0000111122223333"));
    EXPECT_EQ(saved.ReadString(QStringLiteral("Server"), QStringLiteral("ProxyServer"), QString()),
              QStringLiteral("p"));
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("Server"), QStringLiteral("ProxyPort"), 0), 8080);
    EXPECT_EQ(saved.ReadString(QStringLiteral("Debug"), QStringLiteral("DoFileLog"), QString()),
              QStringLiteral("1"));
    EXPECT_EQ(saved.ReadString(QStringLiteral("Debug"), QStringLiteral("MaxLogFileSize"), QString()),
              QStringLiteral("5000000000"));
    // Keys a section did not have are added in the order they are written.
    qsizetype previous = -1;
    for (const char *key :
         {"APIBaseUrl", "ProxyServer", "ProxyPort", "SendEventFrequency", "PlaylistPollFrequency"}) {
        // The line break before the name and the equals sign after it make only a whole key at the
        // start of a line match. A missing key gives -1, which is never greater than the previous
        // position, so it fails as well.
        const qsizetype at = text.indexOf('\n' + QByteArray(key) + '=');
        EXPECT_GT(at, previous) << key;
        previous = at;
    }
}

// The group's key is a secret: a file that holds one is kept from the machine's other users, at
// the start (the operator wrote it) and after the save, which keeps it as it was read.
TEST_F(TDataModuleConfigTest, TheSyncGroupIsReadAndAFileWithItsKeyIsKeptOwnerOnly)
{
    // Address is present but empty, and Colour is a key the module does not know. Both must come
    // through the load and the save.
    const QByteArray text = "[Sync]\nGroup=lobby wall\nKey=0123456789abcdef!\nAddress=\nPort=47999\n"
                            "Peers=10.0.0.2, 10.0.0.3:47811\nColour=kept\n";
    WriteIni(text);
    ASSERT_TRUE(QFile::setPermissions(IniName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                     QFile::ReadOther));
    const auto othersMayRead = [this] {
        return bool(QFile::permissions(IniName()) & (QFile::ReadGroup | QFile::ReadOther));
    };
    {
        const TDataModuleConfig config(FDir.path());
        EXPECT_FALSE(othersMayRead()) << "tightened at the start";
        // An empty Address is read as empty text; only a missing one gives the default address.
        // The space in the peer list is kept too.
        EXPECT_EQ(config.Sync(),
                  (TSyncSettings{QStringLiteral("lobby wall"), QStringLiteral("0123456789abcdef!"), QString(),
                                 47999, QStringLiteral("10.0.0.2, 10.0.0.3:47811")}));
        // Read access is opened again while the object lives, so that the check after the block
        // proves the save restricts the file itself and does not just inherit the mode set at the
        // start.
        ASSERT_TRUE(
            QFile::setPermissions(IniName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    }
    EXPECT_FALSE(othersMayRead()) << "and after the save";
    EXPECT_TRUE(readAll(IniName()).startsWith(text)) << "the section as it was, byte for byte";

    // Without a key the file keeps the permissions the operator gave it.
    WriteIni("[Sync]\nGroup=lobby wall\n");
    // Truncating an existing file keeps its mode, which the save above left owner-only, so others
    // must be given read access again before the second half means anything.
    ASSERT_TRUE(QFile::setPermissions(IniName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    {
        const TDataModuleConfig config(FDir.path());
    }
    EXPECT_TRUE(othersMayRead());
}

TEST_F(TDataModuleConfigTest, UnwritableFolderEndsNormallyWithOneErrorLine)
{
    // A regular file in the place of a parent folder makes creating the folder fail for any user,
    // whereas missing write permission would not stop root.
    QFile plain(FDir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString folder = FDir.filePath(QStringLiteral("plain/sub")); // its parent is a file
    {
        const TDataModuleConfig config(folder);
        expectDefaults(config);
    }
    const QStringList messages = TLogging::Messages();
    // One failed save gives one line, not one for each key.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains(QLatin1String("->Error in DataModuleDestroy Cannot write ")))
        << qPrintable(messages.first());
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/playerconfig.ini")));
}

TEST_F(TDataModuleConfigTest, AFailedSaveLeavesTheFileAsItWas)
{
    // A file-size limit makes the write fail part way: the file keeps its old content whole, not
    // the keys written before the failure.
    const QByteArray before = "[Player]\nID=0000111122223333\n";
    WriteIni(before);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write call fails with an error instead, and the save can handle it.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    {
        TDataModuleConfig config(FDir.path());
        config.SetPlayerID(QStringLiteral("aaaabbbbccccdddd"));
        struct rlimit limited = saved;
        // The old content is 29 bytes and the full set of keys needs more than 150, so the write
        // starts and then fails. Only the soft limit is lowered, because a process may raise that
        // again without privileges.
        limited.rlim_cur = 150;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    // The limit is lifted before the signal handler is put back and before the checks, so later
    // writes of the test program are not cut off.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(readAll(IniName()), before);
    // Hidden files are listed as well, so a temporary file with a leading dot would be found.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("playerconfig.ini")})
        << "no partial file left beside it";
    ASSERT_EQ(TLogging::Messages().size(), 1);
    EXPECT_TRUE(TLogging::Messages().first().contains(QLatin1String("->Error in DataModuleDestroy ")));
}

// The shutdown's writes (the module's keys and every window's place) reach the disk as one file:
// one data flush and one folder flush, where each key once rewrote the file.
TEST_F(TDataModuleConfigTest, TheSettingsFileIsWrittenOnceWithEveryWindowsPlace)
{
    WriteIni("[Player]\nID=0000111122223333\n[EventLog]\nMaxLogFiles=7\n");
    int dataFlushes = 0;
    int folderFlushes = 0;
    // The two hooks count the flushes and pass them on to the system calls. They refer to the
    // local counters, which must outlive the config because the flushes happen in its destructor.
    DurableFile::TSyncCalls calls;
    calls.SyncData = [&](int fd) {
        ++dataFlushes;
        return DurableFile::SystemSyncData(fd);
    };
    calls.SyncFolder = [&](int fd) {
        ++folderFlushes;
        return DurableFile::SystemSyncFolder(fd);
    };
    {
        TDataModuleConfig config(TSettingsPlace{IniName(), IniName(), {}}, TLogSettings(), calls);
        // The places go into the file object that the config holds, so they wait in memory and
        // share its one save. The "Player" window uses the same section as the module's own player
        // keys.
        for (const char *window : {"FormController", "FormFileManagement", "FormDiagnostic", "Player"})
            TWindowPlace::Write(config.SettingsFile(), QString::fromLatin1(window), QRect(1, 2, 300, 400));
        EXPECT_EQ(dataFlushes + folderFlushes, 0) << "nothing is written before the end";
        EXPECT_EQ(readAll(IniName()), "[Player]\nID=0000111122223333\n[EventLog]\nMaxLogFiles=7\n");
        config.SetPlayerLeft(9);
    }
    EXPECT_EQ(dataFlushes, 1);
    EXPECT_EQ(folderFlushes, 1);
    const TIniFile saved(IniName());
    // The fallback is an empty rectangle, so the expected place can only have come from the file.
    // For "Player" the result is the Left of 9 set above and the defaults 0, 800 and 600, not 1,
    // 2, 300 and 400.
    EXPECT_EQ(TWindowPlace::Read(saved, QStringLiteral("FormDiagnostic"), QRect()), QRect(1, 2, 300, 400));
    // The module's player place is written over the player window's.
    EXPECT_EQ(TWindowPlace::Read(saved, QStringLiteral("Player"), QRect()), QRect(9, 0, 800, 600));
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("EventLog"), QStringLiteral("MaxLogFiles"), 0), 7);
    for (const QString &key : allKeys)
        EXPECT_TRUE(saved.ValueExists(key.section(u'/', 0, 0), key.section(u'/', 1))) << qPrintable(key);
}

} // namespace
