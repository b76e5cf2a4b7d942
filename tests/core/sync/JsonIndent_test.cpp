#include "sync/JsonIndent.h"

#include <gtest/gtest.h>

TEST(IndentJson, KeepsTheServersOrderAndNumberTexts)
{
    const struct {
        const char *json, *indented;
    } cases[] = {
        // Key order and number texts stay as the server sent them; blanks between tokens do not,
        // and nothing inside a string is touched.
        {R"({"media": [ {"mediaid":"m1", "volume":1.50, "description":"a, {b}: \"c\"", "tags":[ ]}],)"
         "\n"
         R"( "count":1})",
         "{\n"
         "    \"media\": [\n"
         "        {\n"
         "            \"mediaid\": \"m1\",\n"
         "            \"volume\": 1.50,\n"
         "            \"description\": \"a, {b}: \\\"c\\\"\",\n"
         "            \"tags\": []\n"
         "        }\n"
         "    ],\n"
         "    \"count\": 1\n"
         "}"},
        {" 42 ", "42"},
        {R"("a\\")", R"("a\\")"}, // an escaped backslash ends before the closing quote
        {"[1,[2,{}]]", "[\n    1,\n    [\n        2,\n        {}\n    ]\n]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IndentJson(QString::fromUtf8(c.json), 4), QString::fromUtf8(c.indented)) << c.json;
}

TEST(IndentJson, HostileNestingOrSizeComesBackAsSent)
{
    // 1,000 levels would indent the innermost lines by 4,000 blanks each.
    const QString deep = QString(1000, u'[') + QStringLiteral("1") + QString(1000, u']');
    EXPECT_EQ(IndentJson(deep, 4), deep);
    // Just inside the depth limit it is still indented.
    const QString allowed =
        QString(MaxIndentDepth, u'[') + QStringLiteral("1") + QString(MaxIndentDepth, u']');
    EXPECT_NE(IndentJson(allowed, 4), allowed);
    // Many short items at depth 40: each costs a line of 160 blanks, so the copy would be ~50x the text.
    QString wide = QString(40, u'[');
    for (int i = 0; i < 60000; ++i)
        wide += QStringLiteral("1,");
    wide += QStringLiteral("1") + QString(40, u']');
    EXPECT_EQ(IndentJson(wide, 4), wide);
}
