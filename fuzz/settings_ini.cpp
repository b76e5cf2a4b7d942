// The settings file "playerconfig.ini" as any editor or a cut-off write may leave it: read with
// every key the program reads, then one string and one integer written through the same object.
// A written value must read back as written (a line break in it becomes a blank, so it can add no
// keys), and every other key must read as before.
#include "FuzzSupport.h"

#include "config/TIniFile.h"
#include "platform/EOrvError.h"

#include <QList>

#include <limits>
#include <utility>

namespace {

using FuzzSupport::Check;

// The keys the settings, the event log and a window's place read.
const QList<std::pair<QString, QString>> &keys()
{
    static const QList<std::pair<QString, QString>> all = [] {
        QList<std::pair<QString, QString>> list;
        const auto add = [&list](const char *section, std::initializer_list<const char *> names) {
            for (const char *name : names)
                list.append({QString::fromLatin1(section), QString::fromLatin1(name)});
        };
        add("Server", {"APIBaseUrl", "ProxyServer", "ProxyPort", "SendEventFrequency", "PlaylistPollFrequency"});
        add("Player", {"Left", "Top", "Width", "Height", "ID", "EnableBackground", "PlayVideos", "DiskReserveMB",
                       "PictureMemoryMB"});
        add("Monitoring", {"MetricsFolder"});
        add("Debug", {"DoLog", "DoFileLog", "LogFileName", "MaxLogs", "MaxLogFileSize"});
        add("EventLog", {"MaxLogFiles"});
        add("TFormController", {"Left", "Top", "Width", "Height"});
        return list;
    }();
    return all;
}

struct TValue {
    bool Exists = false;
    QString Text;
    int Integer = 0;
    qint64 Int64 = 0;
    bool Bool = false;
    bool operator==(const TValue &) const = default;
};

TValue read(const TIniFile &ini, const QString &section, const QString &key)
{
    TValue value;
    value.Exists = ini.ValueExists(section, key);
    value.Text = ini.ReadString(section, key, QStringLiteral("(none)"));
    value.Integer = ini.ReadInteger(section, key, -7);
    value.Int64 = ini.ReadInt64(section, key, -7);
    value.Bool = ini.ReadBool(section, key, true);
    // An integer that reads as an int reads the same as a 64-bit one.
    if (value.Exists && TIniFile::ParseInteger(value.Text, std::numeric_limits<int>::min(),
                                               std::numeric_limits<int>::max()))
        Check(value.Integer == value.Int64, "int and int64 readings differ", value.Text);
    return value;
}

QList<TValue> readAll(const TIniFile &ini)
{
    QList<TValue> values;
    for (const auto &[section, key] : keys())
        values.append(read(ini, section, key));
    return values;
}

// Writes with `write` and reads the file anew: key `changed` must read as `expected`, every other
// key as before.
template <typename Write>
void writeAndCompare(const QString &path, qsizetype changed, const QString &expected, Write write)
{
    const QList<TValue> before = readAll(TIniFile(path));
    TIniFile ini(path);
    try {
        write(ini, keys()[changed].first, keys()[changed].second);
    } catch (const EOrvError &e) {
        FuzzSupport::Fail("cannot write the settings file", e.Message());
    }
    const TIniFile again(path);
    const QList<TValue> after = readAll(again);
    for (qsizetype i = 0; i < keys().size(); ++i) {
        const QString name = keys()[i].first + u'/' + keys()[i].second;
        if (i == changed && !(after[i].Exists && after[i].Text == expected))
            FuzzSupport::Fail("written value reads differently", name + QStringLiteral(": ") + after[i].Text);
        if (i != changed && after[i] != before[i])
            FuzzSupport::Fail("a key not written has changed", name);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::SetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = FuzzSupport::ScratchFolder() + QStringLiteral("/playerconfig.ini");
    FuzzSupport::WriteFile(path, QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    writeAndCompare(path, 0, QStringLiteral("http://fuzz.example/a  [Debug] DoLog=1"),
                    [](TIniFile &ini, const QString &section, const QString &key) {
                        ini.WriteString(section, key, QStringLiteral("http://fuzz.example/a\r\n[Debug]\nDoLog=1"));
                    });
    writeAndCompare(path, 8, QStringLiteral("-1234"), [](TIniFile &ini, const QString &section, const QString &key) {
        ini.WriteInteger(section, key, -1234);
    });
    return 0;
}
