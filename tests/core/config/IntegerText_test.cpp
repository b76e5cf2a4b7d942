/*
 * Pins down two ways of turning text into integers, using tables of input and expected value. The
 * lenient reader gives a number for each text in its table, 0 where it finds none; the strict
 * readers, in 32 and 64 bits, throw EOrvError for text they cannot take whole.
 */
#include "config/IntegerText.h"
#include "platform/EOrvError.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct TCase {
    const char *Text;
    qint32 Expected;
};

TEST(IntegerText, LenientReadingOfTheLayoutArguments)
{
    // Text that is no whole number falls back to its leading digits and loses its sign: -20px
    // gives 20. Eleven nines exceed 32 bits and give only the first nine. Leading spaces are
    // skipped, a tab is not.
    const TCase cases[] = {
        {" 1280", 1280},
        {"720 ", 720},
        {"-20", -20},
        {"-20px", 20},
        {"+30", 30},
        {"  -7", -7},
        {"width", 0},
        {"", 0},
        {"-", 0},
        {"$1F", 31},
        {"x10", 16},
        {"X10", 16},
        {"0x10", 16},
        {"0X1f", 31},
        {"-0x10", -16},
        {"0", 0},
        {"12.5", 12},
        {"1 2", 1},
        {"-$10px", 16},
        {"0x", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"99999999999", 999999999},
        {"\t5", 0},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(IntegerText::LenientInteger(QString::fromUtf8(c.Text)), c.Expected) << c.Text;
}

TEST(IntegerText, StrictReadingOfTheSettingsFields)
{
    // Leading spaces pass, trailing ones do not, and a bare x10, which the lenient reader takes as
    // 16, is refused.
    const struct {
        const char *Text;
        std::optional<qint32> Expected; // none: conversion error
    } cases[] = {
        {"10000", 10000},
        {"  42", 42},
        {"-5", -5},
        {"+5", 5},
        {"$FF", 255},
        {"0x10", 16},
        {"0XfF", 255},
        {"-0x10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"12 ", std::nullopt},
        {"1e3", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"x10", std::nullopt},
        {"12px", std::nullopt},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.Text);
        if (c.Expected)
            EXPECT_EQ(IntegerText::StrToInt(text), *c.Expected) << c.Text;
        else
            EXPECT_THROW(IntegerText::StrToInt(text), EOrvError) << c.Text;
    }
}

TEST(IntegerText, SixtyFourBitReadingAndItsMessage)
{
    EXPECT_EQ(IntegerText::StrToInt64(QStringLiteral("5000000000")), Q_INT64_C(5000000000));
    EXPECT_EQ(IntegerText::StrToInt64(QStringLiteral("-9223372036854775808")),
              std::numeric_limits<qint64>::min());
    // One above the largest signed 64-bit value is an error, not a wrap to the negative end.
    EXPECT_THROW(IntegerText::StrToInt64(QStringLiteral("9223372036854775808")), EOrvError);
    try {
        IntegerText::StrToInt(QStringLiteral("abc"));
        FAIL() << "no conversion error";
    } catch (const EOrvError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'abc' is not a valid integer value"));
    }
}

} // namespace
