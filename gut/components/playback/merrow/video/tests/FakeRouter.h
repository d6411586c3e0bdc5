/*
 * Runs a simulated router as a Python child process and turns its line output into answers a test
 * can query. The constructor blocks until the child names its port, so a test checks Started()
 * before it uses Port() or anything else. Commands go in as lines and are held until the child's
 * matching "DONE" line. The queries keep no state of their own: they parse the child's lines anew
 * at each call and pick theirs by prefix, "RECV ", "REQUEST " or "FORM ". The waiting methods
 * repeat such a look until it succeeds or their time bound has passed.
 */
#pragma once

// A fake router (testsupport/video/fake_routers.py) run for a test: what it
// received, with the times it saw, and lines of commands to it.

#include "testsupport/system/ChildProgram.h"

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace videotest {

class FakeRouter {
public:
    // The bytes are decoded from hex and may hold zero bytes, so compare them as whole strings and
    // not as C strings.
    struct Chunk {
        long long ms;
        std::string bytes;
    };

    FakeRouter(std::string const& kind, std::string const& address, std::uint16_t port)
        : m_program("/usr/bin/python3", {{GUT_FAKE_ROUTERS, kind, address, std::to_string(port), "60"}, {}, ""})
    {
        // Waits up to 20 s for "LISTENING <port>". Without that line m_port stays 0 and Started()
        // is false, which leaves the failure for the test to report. A test that passed port 0
        // learns the real port here.
        auto const found = m_program.AwaitLineFrom(
            0, [](testsupport::ChildProgram::Line const& line) { return line.text.rfind("LISTENING ", 0) == 0; },
            std::chrono::seconds(20));
        // The prefix with its blank is ten characters long, so "LISTENING 5194" leaves "5194".
        if (found)
            m_port = static_cast<std::uint16_t>(std::stoi(found->line.text.substr(10)));
    }

    bool Started() const { return m_port != 0; }
    std::uint16_t Port() const { return m_port; }

    // A command, and its acknowledgement awaited.
    bool Command(std::string const& line)
    {
        // The count is taken before the command is sent, so that a "DONE" left by an earlier
        // command of the same kind does not pass for this one's.
        std::size_t const from = m_program.Lines().size();
        if (!m_program.Send(line))
            return false;
        // The acknowledgement names just the command's first word: "SEND 4f4b00ff" awaits "DONE
        // SEND".
        std::string const done = "DONE " + line.substr(0, line.find(' '));
        return m_program
            .AwaitLineFrom(
                from, [&](testsupport::ChildProgram::Line const& l) { return l.text == done; }, std::chrono::seconds(5))
            .has_value();
    }

    // Each piece received so far, as the router read it.
    std::vector<Chunk> Chunks() const
    {
        std::vector<Chunk> chunks;
        for (testsupport::ChildProgram::Line const& line : m_program.Lines()) {
            if (line.text.rfind("RECV ", 0) != 0)
                continue;
            // The search starts behind the five characters of the prefix. In "RECV 12 4f4b" the
            // blank is found at 7, which gives the time "12" and the hex "4f4b", decoded to "OK".
            std::size_t const blank = line.text.find(' ', 5);
            QByteArray const bytes = QByteArray::fromHex(QByteArray::fromStdString(line.text.substr(blank + 1)));
            chunks.push_back(Chunk{std::stoll(line.text.substr(5, blank - 5)), bytes.toStdString()});
        }
        return chunks;
    }
    std::string Received() const
    {
        // Pieces are joined because a stream may split or merge messages anywhere; tests of the
        // content should not depend on where.
        std::string all;
        for (Chunk const& chunk : Chunks())
            all += chunk.bytes;
        return all;
    }
    // Waits until the bytes received contain the text `count` times.
    bool AwaitReceived(std::string const& text, std::size_t count = 1,
                       std::chrono::milliseconds bound = std::chrono::seconds(5)) const
    {
        auto const end = std::chrono::steady_clock::now() + bound;
        // The text is looked for before the clock is read, so even a bound of zero gets one look.
        while (Occurrences(Received(), text) < count) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    bool AwaitLine(std::string const& text, std::chrono::milliseconds bound = std::chrono::seconds(5))
    {
        // Searches from the first line, so a line printed before the call counts too, unlike in
        // Command.
        return m_program
            .AwaitLineFrom(
                0, [&](testsupport::ChildProgram::Line const& l) { return l.text == text; }, bound)
            .has_value();
    }

    // The HTTP fake's requests as it saw them: "GET <target>", or
    // "POST <target> <its Connection header>".
    std::vector<std::string> Requests() const
    {
        std::vector<std::string> requests;
        for (testsupport::ChildProgram::Line const& line : m_program.Lines())
            if (line.text.rfind("REQUEST ", 0) == 0)
                requests.push_back(line.text.substr(line.text.find(' ', 8) + 1));
        return requests;
    }
    // The times, on the fake's clock, at which it saw that request.
    std::vector<long long> RequestTimes(std::string const& request) const
    {
        std::vector<long long> times;
        for (testsupport::ChildProgram::Line const& line : m_program.Lines()) {
            if (line.text.rfind("REQUEST ", 0) != 0)
                continue;
            std::size_t const blank = line.text.find(' ', 8);
            // The whole request must match, so a POST has to be given with its Connection header.
            if (line.text.substr(blank + 1) == request)
                times.push_back(std::stoll(line.text.substr(8, blank - 8)));
        }
        return times;
    }
    // The form fields it took, decoded: name and value.
    std::vector<std::pair<std::string, std::string>> Forms() const
    {
        std::vector<std::pair<std::string, std::string>> forms;
        for (testsupport::ChildProgram::Line const& line : m_program.Lines()) {
            if (line.text.rfind("FORM ", 0) != 0)
                continue;
            std::size_t const blank = line.text.find(' ', 5);
            // Name and value travel as hex, so a blank within them cannot be taken for the
            // separator.
            auto decode = [](std::string const& hex) {
                return QByteArray::fromHex(QByteArray::fromStdString(hex)).toStdString();
            };
            forms.emplace_back(decode(line.text.substr(5, blank - 5)), decode(line.text.substr(blank + 1)));
        }
        return forms;
    }

    // Counts without overlap: "aa" is found twice in "aaaa". The text must not be empty, since the
    // search moves on by its length.
    static std::size_t Occurrences(std::string const& in, std::string const& text)
    {
        std::size_t count = 0;
        for (std::size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + text.size()))
            ++count;
        return count;
    }

private:
    testsupport::ChildProgram m_program;
    // Zero until the child has said that it listens.
    std::uint16_t m_port = 0;
};

} // namespace videotest
