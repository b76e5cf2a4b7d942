/*
 * Checks that a sent message becomes the log's last line, its text at the end.
 */
#include "logging/TLogging.h"

#include <gtest/gtest.h>

TEST(TLoggingSmoke, SendKeepsFormattedLine)
{
    TLogging::Send(QStringLiteral("hello"));
    ASSERT_FALSE(TLogging::Messages().isEmpty());
    EXPECT_TRUE(TLogging::Messages().last().endsWith(QStringLiteral(": Start->hello")));
}
