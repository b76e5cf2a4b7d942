// The layout page of the display initialisation: the first moveVideo call of any page, and the
// integer readings behind it. A page without the call has no layout; where the strict reading of
// the settings panel accepts a text, the lenient one must give the same value.
#include "FuzzSupport.h"

#include "config/IntegerText.h"
#include "layout/TDisplayInit.h"
#include "platform/EOrvError.h"

#include <limits>
#include <optional>

namespace {

using FuzzSupport::Check;

template <typename T, typename Parse> std::optional<T> strict(const QString &text, Parse parse)
{
    try {
        return parse(text);
    } catch (const EOrvError &) {
        return std::nullopt; // not an integer: the conversion error by design
    }
}

void checkIntegers(const QString &text)
{
    const qint32 lenient = IntegerText::LenientInteger(text);
    const auto int32 = strict<qint32>(text, IntegerText::StrToInt);
    const auto int64 = strict<qint64>(text, IntegerText::StrToInt64);
    if (int32) {
        Check(lenient == *int32, "lenient and strict readings differ", text);
        Check(int64 == *int32, "32-bit and 64-bit readings differ", text);
    } else if (int64) {
        Check(*int64 < std::numeric_limits<qint32>::min() || *int64 > std::numeric_limits<qint32>::max(),
              "a 32-bit value refused by the 32-bit reading", text);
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
    const QString page =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const auto layout = TDisplayInit::ParseLayout(page);
    if (!page.contains(QLatin1String("movevideo("), Qt::CaseInsensitive))
        Check(!layout.has_value(), "a layout from a page without the call", page);
    // The input is also one argument of the call as the server might write it.
    checkIntegers(page);
    return 0;
}
