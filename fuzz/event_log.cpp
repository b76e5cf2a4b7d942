// The event log as a crash, another program or an older client may have left it: one ASCII record
// and one beyond ASCII are appended (the second turns the file into UTF-8), the log is rotated, and
// the rotated copy is read back the way the upload reads it. Both records must come back at the end,
// each on a line of its own, and a file that was 8-bit must come back whole in front of them.
#include "FuzzSupport.h"

#include "platform/EOrvError.h"
#include "platform/SystemCharset.h"
#include "reporting/TEventLog.h"
#include "reporting/TEventLogUpload.h"

#include <QFile>

namespace {

using FuzzSupport::Check;

const QByteArray utf8Bom("\xEF\xBB\xBF");

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::SetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray present(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString folder = FuzzSupport::ScratchFolder();
    TEventLog log(folder);
    QFile::remove(log.LogFileName() + QStringLiteral(".1"));
    FuzzSupport::WriteFile(log.LogFileName(), present);

    const QString ascii = QStringLiteral("PLAYING;m1;1;poster.jpg");
    const QString beyond = QStringLiteral("PLAYING;m2;2;caf\u00e9 \u20ac \U0001F600.jpg");
    log.AddToLog(ascii);
    log.AddToLog(beyond);
    QFile written(log.LogFileName());
    Check(written.open(QIODevice::ReadOnly) && written.read(utf8Bom.size()) == utf8Bom,
          "the log is not UTF-8 after a record beyond ASCII");
    written.close();
    try {
        log.Rotate();
    } catch (const EOrvError &e) {
        FuzzSupport::Fail("cannot rotate the event log", e.Message());
    }
    QString text;
    try {
        text = TEventLogUpload::ReadLogData(log.LogFileName() + QStringLiteral(".1"));
    } catch (const EOrvError &e) {
        FuzzSupport::Fail("cannot read the rotated copy", e.Message());
    }
    const QString records = ascii + QStringLiteral("\r\n") + beyond + QStringLiteral("\r\n");
    Check(text.endsWith(records), "the records are not at the end of the rotated copy", text);
    const QString before = text.chopped(records.size());
    Check(before.isEmpty() || before.endsWith(u'\n'), "a record glued to the line before it", text);
    // An 8-bit file comes back whole, with a line break after a last line that had none.
    const bool torn = !present.isEmpty() && !present.endsWith('\n');
    if (!present.startsWith(utf8Bom))
        Check(before == SystemCharset::Decode(present) + (torn ? QStringLiteral("\r\n") : QString()),
              "the 8-bit content changed", text);
    return 0;
}
