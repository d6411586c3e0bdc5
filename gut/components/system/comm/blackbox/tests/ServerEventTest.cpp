/*
 * Checks the server event, which carries one step number as its single data byte, and the line of
 * text reported for each step. ServerEventReported runs the report into a string, so that a
 * refused event can be seen to give false and leave no text.
 */
#include "system/comm/blackbox/comm_server_event.h"

#include <QTextStream>

#include <gtest/gtest.h>

#include <string>

namespace {

using Comm::BlackBox;
using Comm::ServerEvent;

// The report function's answer and its text.
std::pair<bool, QString> ServerEventReported(BlackBox::Event const& event)
{
    QString text;
    QTextStream stream(&text);
    bool const reported = ServerEvent::Report(stream, event);
    stream.flush();
    return {reported, text};
}

TEST(ServerEventTest, AStepIsCode256Version1WithTheStepAsItsData)
{
    ServerEvent const event(9);
    EXPECT_EQ(event.code, 256);
    EXPECT_EQ(event.version, 1);
    EXPECT_TRUE(event.time.isNull());
    // QByteArray(1, 9) is one byte of value 9, not the text "9".
    EXPECT_EQ(event.data, QByteArray(1, 9));
}

TEST(ServerEventTest, EachStepHasItsTextAndNoOtherHasOne)
{
    // The position in the table is the step number: even steps start something and the odd step
    // after each finishes it. Step 9, for example, is the directory linkage check finished. A new
    // step needs its text at its own position.
    char const* const texts[] = {
        "Show database startup started\n",
        "Show database startup finished\n",
        "Show database shutdown started\n",
        "Show database shutdown finished\n",
        "Show database garbage collect started\n",
        "Show database garbage collect finished\n",
        "Show database unused type removal started\n",
        "Show database unused type removal finished\n",
        "Show database directory linkage check started\n",
        "Show database directory linkage check finished\n",
        "Show database integrity check started\n",
        "Show database integrity check finished\n",
        "Show database directory integrity check started\n",
        "Show database directory integrity check finished\n",
        "Show database head/body integrity check started\n",
        "Show database head/body integrity check finished\n",
        "Show database look integrity check started\n",
        "Show database look integrity check finished\n",
    };
    for (unsigned step = 0; step < std::size(texts); ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(ServerEventReported(ServerEvent(static_cast<unsigned char>(step))),
                  std::make_pair(true, QString(texts[step])));
    }
    // 18 is the first number past the table and 255 the largest a byte holds. 200 would turn
    // negative if the byte were read as a signed char.
    for (unsigned step : {18u, 200u, 255u})
        EXPECT_EQ(ServerEventReported(ServerEvent(static_cast<unsigned char>(step))), std::make_pair(false, QString()));
    // Only a damaged file holds one without a step.
    EXPECT_EQ(ServerEventReported(BlackBox::Event(ServerEvent::Code, 1, QDateTime(), QByteArray())),
              std::make_pair(false, QString()));
}

} // namespace
