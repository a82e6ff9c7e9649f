// The desktop clipboard in a process of its own, for the clipboard integration test: the test
// program's application is offscreen, whose clipboard never leaves the process. Runs on the X
// server in DISPLAY (QT_QPA_PLATFORM=xcb).
//
// Prints "ready COUNT" at start and, after each change it is told of, "changed COUNT TEXT" once
// the text is read, where TEXT describes the clipboard's plain text as read with a limit of
// 4096 bytes: "none", or the size read in bytes (followed by "+" when there is more) and its
// first 32 bytes. Commands on standard input, one a line:
//   text        answered "text TEXT" once read
//   count       answered "count COUNT"
//   set WORDS   copies WORDS as text; answered "set COUNT-BEFORE COUNT-AFTER"
//   url URL     copies URL as a URL; answered the same way, "url BEFORE AFTER"

#include "Quillmere/Platform/Linux/QtClipboard.hpp"
#include "Quillmere/Platform/QtScheduler.hpp"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

void say(const std::string& line) {
    std::cout << line << std::endl;
}

constexpr std::size_t kByteLimit = 4096;

std::string describe(const std::optional<quillmere::Clipboard::Text>& text) {
    if (!text) {
        return "none";
    }
    return std::to_string(text->bytes.size()) + (text->complete ? "" : "+") + " " + text->bytes.substr(0, 32);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    quillmere::QtScheduler scheduler;
    quillmere::QtClipboard clipboard(scheduler);
    clipboard.observe([&] {
        const std::string count = std::to_string(clipboard.changeCount());
        clipboard.fetchText(kByteLimit, [count](const std::optional<quillmere::Clipboard::Text>& text) {
            say("changed " + count + " " + describe(text));
        });
    });
    say("ready " + std::to_string(clipboard.changeCount()));

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            QCoreApplication::quit();
            return;
        }
        const auto space = line.find(' ');
        const std::string command = line.substr(0, space);
        const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
        if (command == "text") {
            clipboard.fetchText(kByteLimit, [](const std::optional<quillmere::Clipboard::Text>& text) {
                say("text " + describe(text));
            });
        } else if (command == "count") {
            say("count " + std::to_string(clipboard.changeCount()));
        } else if (command == "set" || command == "url") {
            const auto before = clipboard.changeCount();
            if (command == "set") {
                clipboard.setText(argument);
            } else {
                clipboard.setURL(argument);
            }
            say(command + " " + std::to_string(before) + " " + std::to_string(clipboard.changeCount()));
        } else {
            say("unknown " + command);
        }
    });
    return application.exec();
}
