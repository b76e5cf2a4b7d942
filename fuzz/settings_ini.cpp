// The settings file "playerconfig.ini" as any editor or a cut-off write may leave it: read with
// every key the program reads, then one string written through the same object. The written value
// must read back as written (a line break in it becomes a blank, so it can add no keys), and every
// other key must read as before.
#include "FuzzSupport.h"

#include "config/TIniFile.h"
#include "platform/EOrvError.h"

#include <QList>
#include <QStringList>

namespace {

enum class TKind { String, Integer, Int64, Bool };

struct TKey {
    QString Section;
    QString Name;
    TKind Kind;
};

// The keys the settings, the event log and a window's place read, each as it is read.
const QList<TKey> &keys()
{
    static const QList<TKey> all = [] {
        QList<TKey> list;
        const auto add = [&list](const char *section, TKind kind, std::initializer_list<const char *> names) {
            for (const char *name : names)
                list.append({QString::fromLatin1(section), QString::fromLatin1(name), kind});
        };
        add("Server", TKind::String, {"APIBaseUrl", "ProxyServer"});
        add("Server", TKind::Integer, {"ProxyPort", "SendEventFrequency", "PlaylistPollFrequency"});
        add("Player", TKind::Integer, {"Left", "Top", "Width", "Height", "PictureMemoryMB"});
        add("Player", TKind::String, {"ID"});
        add("Player", TKind::Bool, {"EnableBackground", "PlayVideos"});
        add("Player", TKind::Int64, {"DiskReserveMB"});
        add("Monitoring", TKind::String, {"MetricsFolder"});
        add("Sync", TKind::String, {"Group", "Key", "Address", "Peers"});
        add("Sync", TKind::Integer, {"Port"});
        add("Debug", TKind::Bool, {"DoLog", "DoFileLog"});
        add("Debug", TKind::String, {"LogFileName"});
        add("Debug", TKind::Integer, {"MaxLogs"});
        add("Debug", TKind::Int64, {"MaxLogFileSize"});
        add("EventLog", TKind::Integer, {"MaxLogFiles"});
        add("TFormController", TKind::Integer, {"Left", "Top", "Width", "Height"});
        return list;
    }();
    return all;
}

constexpr qsizetype kUrlKey = 0; // Server/APIBaseUrl

// Read as a default: no value in the file can hold a line break.
const QString kMissing = QStringLiteral("\n");

// Every key's text, kMissing for a key that is not there.
QStringList readTexts(const TIniFile &ini)
{
    QStringList texts;
    for (const TKey &key : keys())
        texts.append(ini.ReadString(key.Section, key.Name, kMissing));
    return texts;
}

// Every key read as the program reads it; a missing key must give the default.
void readTyped(const TIniFile &ini, const QStringList &texts)
{
    for (qsizetype i = 0; i < keys().size(); ++i) {
        const TKey &key = keys()[i];
        bool isDefault = false;
        switch (key.Kind) {
        case TKind::String:
            isDefault = ini.ReadString(key.Section, key.Name, QStringLiteral("d")) == QStringLiteral("d");
            break;
        case TKind::Integer:
            isDefault = ini.ReadInteger(key.Section, key.Name, -7) == -7;
            break;
        case TKind::Int64:
            isDefault = ini.ReadInt64(key.Section, key.Name, -7) == -7;
            break;
        case TKind::Bool:
            isDefault = ini.ReadBool(key.Section, key.Name, true);
            break;
        }
        if (texts[i] == kMissing && !isDefault)
            FuzzSupport::Fail("a missing key read as a value", key.Section + u'/' + key.Name);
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
    FuzzSupport::WriteFile(path,
                           QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    TIniFile ini(path);
    const QStringList before = readTexts(ini);
    readTyped(ini, before);
    try {
        ini.WriteString(keys()[kUrlKey].Section, keys()[kUrlKey].Name,
                        QStringLiteral("http://fuzz.example/a\r\n[Debug]\nDoLog=1"));
    } catch (const EOrvError &e) {
        FuzzSupport::Fail("cannot write the settings file", e.Message());
    }
    // Read anew from the file: the written value as written, a line break as a blank; every other
    // key as before.
    const QStringList after = readTexts(TIniFile(path));
    for (qsizetype i = 0; i < keys().size(); ++i) {
        const QString expected =
            i == kUrlKey ? QStringLiteral("http://fuzz.example/a  [Debug] DoLog=1") : before[i];
        if (after[i] != expected)
            FuzzSupport::Fail("a key reads differently after the write",
                              keys()[i].Section + u'/' + keys()[i].Name + QStringLiteral(": ") + after[i]);
    }
    return 0;
}
