/*
 * Pins down how text from a feed becomes values: whole integers, percent-decoded addresses, and
 * dates read with a locale's short date format. Malformed numbers and dates must throw EOrvError
 * and not turn into some default, whereas malformed addresses must still give a string. Expected
 * dates come from the days helper, which counts with QDate and so does not depend on the
 * conversion being tested.
 */
#include "catalogue/FeedConversion.h"
#include "platform/EOrvError.h"

#include <QDate>

#include <gtest/gtest.h>

namespace {

// Builds a day number counted from 30 December 1899, with the time as a fraction of a day: 14:30
// is 52200 seconds, and 52200 / 86400 is about 0.604.
double days(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0)
{
    return QDate(1899, 12, 30).daysTo(QDate(y, m, d)) + (hh * 3600 + mm * 60 + ss) / 86400.0;
}

} // namespace

TEST(FeedConversionInt, WholeDecimalTextWithOptionalSign)
{
    // The last two values are the limits of qint32; one step beyond each is in the list of bad
    // texts. The minimum is spelled as a subtraction because 2147483648 on its own does not fit an
    // int.
    const struct {
        const char *text;
        qint32 value;
    } good[] = {{"10", 10},
                {"-5", -5},
                {"+7", 7},
                {"007", 7},
                {"2147483647", 2147483647},
                {"-2147483648", -2147483647 - 1}};
    for (const auto &c : good)
        EXPECT_EQ(FeedConversion::StrToInt(c.text), c.value) << c.text;
    // The twenty-digit number exceeds 64 bits as well, so it also catches a conversion that would
    // wrap in a wider type before checking the range.
    for (const char *bad : {"", " 10", "10 ", "1.5", "abc", "loud", "2147483648", "-2147483649",
                            "99999999999999999999", "0x10", "-", "+", "1e3"}) {
        EXPECT_THROW(FeedConversion::StrToInt(bad), EOrvError) << bad;
    }
}

TEST(FeedConversionUrl, PercentDecoding)
{
    // UTF-16 as it stands; QString::fromUtf16 would drop a leading U+FEFF.
    const auto utf16 = [](const char16_t *text) { return QStringView(text).toString(); };
    // In "%%41" the first percent sign is not followed by two hex digits and stays, and reading
    // goes on at the next character, where %41 gives A. In "%C3.jpg" the byte C3 opens a two-byte
    // sequence that the dot does not continue, so it becomes a single U+FFFD. A plus sign stays a
    // plus and is not read as a blank.
    const struct {
        QString encoded;
        QString decoded;
    } cases[] = {{"https%3A%2F%2Fstore.example%2Ffiles%2F42%2F42_1600000000_poster.jpg",
                  "https://store.example/files/42/42_1600000000_poster.jpg"},
                 {"http://h/a+b%20c.jpg", "http://h/a+b c.jpg"},
                 {"%41%4a%4A", "AJJ"},
                 // Invalid sequences stand for themselves.
                 {"100%", "100%"},
                 {"%4", "%4"},
                 {"%zz%4g", "%zz%4g"},
                 {"%%41", "%A"},
                 // Bytes are read as UTF-8; characters already above U+007F are kept.
                 {"caf%C3%A9-%E2%82%AC", QString::fromUtf8("café-€")},
                 {QString::fromUtf8("café-€-😀"), QString::fromUtf8("café-€-😀")},
                 // Bytes that are not UTF-8 become replacement characters rather than failing.
                 {"bad%FF%FE.jpg", QString("bad") + QChar(0xFFFD) + QChar(0xFFFD) + ".jpg"},
                 {"%C3.jpg", QString(QChar(0xFFFD)) + ".jpg"},
                 // Lone surrogates (a JSON escape can send them) become U+FFFD, not "?"; one before
                 // a pair, as the fuzzer found it, leaves the pair whole.
                 {utf16(u"\xD968\xD9D9\xDDD9.jpg"), utf16(u"\xFFFD\xD9D9\xDDD9.jpg")},
                 {utf16(u"x\xDC00y\xD800"), utf16(u"x\xFFFDy\xFFFD")},
                 // A leading U+FEFF is kept, sent as it is or encoded (the fuzzer's input began so).
                 {utf16(u"\xFEFF\xFFFFV\x87D9"), utf16(u"\xFEFF\xFFFFV\x87D9")},
                 {"%EF%BB%BFposter.jpg", utf16(u"\xFEFFposter.jpg")},
                 {"", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(FeedConversion::PercentDecodeUrl(c.encoded), c.decoded) << qPrintable(c.encoded);
}

TEST(FeedConversionDate, ReadsWithTheUsRegionalSettings)
{
    const TLocaleFormats us = TLocaleFormats::ForLocale("en_US");
    // Stops the test if the locale data yields another separator, since the dates below are
    // written with slashes.
    ASSERT_EQ(us.DateSeparator, u'/');
    // A time alone falls on day 0, which is 30 December 1899. The two-digit year 24 means 2024,
    // and 12:05 am is five minutes after midnight, not after noon.
    const struct {
        const char *text;
        double value;
    } good[] = {{"1/31/2024", days(2024, 1, 31)},
                {"01/31/2024", days(2024, 1, 31)},
                {"1/2/24", days(2024, 1, 2)},
                {"14:30", days(1899, 12, 30, 14, 30)},
                {"14:30:15", days(1899, 12, 30, 14, 30, 15)},
                {"2:30 PM", days(1899, 12, 30, 14, 30)},
                {"12:05 am", days(1899, 12, 30, 0, 5)},
                {"1/31/2024 14:30:15", days(2024, 1, 31, 14, 30, 15)},
                {"12/31/1999 2:30:00 PM", days(1999, 12, 31, 14, 30)}};
    for (const auto &c : good)
        EXPECT_DOUBLE_EQ(FeedConversion::StrToDateTime(c.text, us), c.value) << c.text;
    // "2/30/2024" has the right shape but names no real day, and "31/1/2024" shows that day and
    // month are not swapped to make a text fit. A bare "14" is neither a date nor a time.
    for (const char *bad :
         {"", "2024-01-31", "31/1/2024", "2/30/2024", "1/31", "1/31/2024/5", "25:00", "12:60", "13:00 PM",
          "14", "noon", "1/31/2024 x", "1/31/2024T14:30", "1/ 31/2024x"}) {
        EXPECT_THROW(FeedConversion::StrToDateTime(bad, us), EOrvError) << bad;
    }
}

TEST(FeedConversionDate, FollowsTheOrderAndSeparatorOfTheShortDateFormat)
{
    const TLocaleFormats de = TLocaleFormats::ForLocale("de_DE");
    EXPECT_DOUBLE_EQ(FeedConversion::StrToDateTime("31.01.2024", de), days(2024, 1, 31));
    EXPECT_DOUBLE_EQ(FeedConversion::StrToDateTime("31.01.24 08:15:00", de), days(2024, 1, 31, 8, 15));
    EXPECT_THROW(FeedConversion::StrToDateTime("1/31/2024", de), EOrvError);
    // The separator is right here, so only the order can refuse it: day 1 of month 31.
    EXPECT_THROW(FeedConversion::StrToDateTime("01.31.2024", de), EOrvError);
}
