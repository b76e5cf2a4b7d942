/*
 * Follows one setting through its life: empty when there is no file, read when the configuration
 * object is built, written back when it is destroyed. The objects live in inner blocks because the
 * file is right only after the destructor has saved.
 */
#include "config/TDataModuleConfig.h"

#include "config/TIniFile.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(MetricsFolderSetting, OffByDefaultReadAtStartAndSavedWithTheOthers)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("playerconfig.ini"));
    {
        const TDataModuleConfig config(dir.path());
        EXPECT_EQ(config.MetricsFolder(), QString());
    }
    EXPECT_TRUE(TIniFile(ini).ValueExists(QStringLiteral("Monitoring"), QStringLiteral("MetricsFolder")));

    // Lower-case names here, mixed case in the later read: case does not matter.
    writeFile(ini, "[monitoring]\r\nmetricsfolder=/var/lib/node_exporter/textfile_collector\r\n");
    {
        TDataModuleConfig config(dir.path());
        EXPECT_EQ(config.MetricsFolder(), QStringLiteral("/var/lib/node_exporter/textfile_collector"));
        config.SetMetricsFolder(QStringLiteral("/run/metrics"));
    }
    EXPECT_EQ(
        TIniFile(ini).ReadString(QStringLiteral("Monitoring"), QStringLiteral("MetricsFolder"), QString()),
        QStringLiteral("/run/metrics"));
}

} // namespace
