// An X client for the desktop integration tests, run on their private X server.
//   x11_test_client drag-source X Y W H [extra-types|text|latin1]
//     a window that starts a drag of a file when the pointer is pressed on it; with
//     extra-types the drag offers more types than fit into the XDND enter message, with text
//     it drags the text "quillmere 文本" instead, with latin1 the file /tmp/caf\xE9.txt (its name
//     in ISO-8859-1)
//   x11_test_client drop-target X Y W H
//     a window that takes any drop and reports it as "dropped-urls URL..." or
//     "dropped-text TEXT"; "drop-ready" once the source knows a drop there is taken
//   x11_test_client panel X Y W H
//     the island's kind of panel; commands on stdin set its shapes:
//       input [x y w h]...      the input region (none: input nowhere)
//       bounding [x y w h]...   the bounding shape (none: the plain rectangle)
//       hide, show              hides it, shows it again
//     and each is answered with "ok". Presses on it are reported as "pressed X Y".
//   x11_test_client tray
//     an XEmbed system tray of the default screen: it takes the tray's selection, announces
//     itself as the protocol says and reports each icon that asks to be docked as
//     "dock WINDOW-ID"
// It prints "ready WINDOW-ID" once its window is shown and exposed (the tray: once it owns the
// selection).

#include "Quillmere/Platform/Linux/X11IslandPanelSupport.hpp"

#include <QDrag>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QSocketNotifier>
#include <QUrl>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

void say(const std::string& line) {
    std::cout << line << std::endl;
}

// Makes sure the X server has handled what Qt sent, so that "ok" means done.
void syncWithServer() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11->connection();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

std::vector<int> numbers(std::istringstream& in) {
    std::vector<int> values;
    for (std::string word; in >> word;) {
        int value = 0;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        if (error != std::errc() || end != word.data() + word.size()) {
            return {};
        }
        values.push_back(value);
    }
    return values;
}

std::vector<QRect> rects(const std::vector<int>& values) {
    std::vector<QRect> result;
    for (std::size_t i = 0; i + 3 < values.size(); i += 4) {
        result.emplace_back(values[i], values[i + 1], values[i + 2], values[i + 3]);
    }
    return result;
}

class TestWindow : public QRasterWindow {
public:
    enum class Role { dragSource, panel, dropTarget };
    TestWindow(Role role, const QString& option)
        : panel_(role == Role::panel), dropTarget_(role == Role::dropTarget),
          extraTypes_(option == QStringLiteral("extra-types")), text_(option == QStringLiteral("text")),
          latin1_(option == QStringLiteral("latin1")) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), panel_ ? QColor(255, 0, 0) : QColor(0, 0, 255));
    }
    void exposeEvent(QExposeEvent* event) override {
        QRasterWindow::exposeEvent(event);
        if (isExposed() && !announced_) {
            announced_ = true;
            syncWithServer();
            say("ready " + std::to_string(winId()));
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        const QPoint at = event->position().toPoint();
        if (panel_) {
            say("pressed " + std::to_string(at.x()) + " " + std::to_string(at.y()));
            return;
        }
        pressedAt_ = at;
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (panel_ || dropTarget_ || !pressedAt_ ||
            (event->position().toPoint() - *pressedAt_).manhattanLength() < 8) {
            return;
        }
        pressedAt_.reset();
        auto* data = new QMimeData;
        if (text_) {
            data->setText(QStringLiteral("quillmere 文本"));
        } else if (latin1_) {
            data->setUrls({QUrl::fromEncoded("file:///tmp/caf%E9.txt")});
        } else {
            data->setUrls({QUrl::fromLocalFile("/tmp/quillmere-dragged.txt")});
        }
        if (extraTypes_) {
            data->setText("quillmere");
            data->setHtml("<b>quillmere</b>");
            data->setData("application/x-quillmere", "1");
        }
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        say("dragging");
        drag->exec(Qt::CopyAction);
        say("dropped");
    }

    bool event(QEvent* event) override {
        if (!dropTarget_) {
            return QRasterWindow::event(event);
        }
        switch (event->type()) {
        case QEvent::DragEnter:
            static_cast<QDropEvent*>(event)->acceptProposedAction();
            return true;
        case QEvent::DragMove:
            // The source sends the next position only once it has the answer to the last one, so
            // from the second move on it knows a drop here is taken.
            static_cast<QDropEvent*>(event)->acceptProposedAction();
            if (++movesAccepted_ == 2) {
                say("drop-ready");
            }
            return true;
        case QEvent::DragLeave:
            movesAccepted_ = 0;
            return true;
        case QEvent::Drop: {
            movesAccepted_ = 0;
            auto* drop = static_cast<QDropEvent*>(event);
            const QMimeData* data = drop->mimeData();
            if (data != nullptr && data->hasUrls()) {
                std::string line = "dropped-urls";
                for (const QUrl& url : data->urls()) {
                    // Appended piece by piece: GCC 12 at -O3 reports a false overlap (-Wrestrict)
                    // in " " + string.
                    line += ' ';
                    line += url.toString(QUrl::FullyEncoded).toStdString();
                }
                say(line);
            } else if (data != nullptr && data->hasText()) {
                std::string line = "dropped-text ";
                line += data->text().toStdString();
                say(line);
            }
            drop->acceptProposedAction();
            return true;
        }
        default:
            return QRasterWindow::event(event);
        }
    }

private:
    bool panel_;
    bool dropTarget_;
    bool extraTypes_;
    bool text_;
    bool latin1_;
    bool announced_ = false;
    std::optional<QPoint> pressedAt_;
    int movesAccepted_ = 0; // drag moves taken since the drag came in
};

// The tray needs no toolkit: a selection, one announcement and the dock requests.
int runTray() {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c) != 0) {
        std::cerr << "x11_test_client: no X display\n";
        return 2;
    }
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && roots.rem > 0; ++i) {
        xcb_screen_next(&roots);
    }
    const xcb_window_t root = roots.data->root;
    const auto atom = [c](const std::string& name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
        const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return value;
    };
    const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
    const xcb_atom_t manager = atom("MANAGER");
    const xcb_atom_t opcode = atom("_NET_SYSTEM_TRAY_OPCODE");

    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c, window, selection, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = owner != nullptr && owner->owner == window;
    std::free(owner);
    if (!owned) {
        std::cerr << "x11_test_client: another tray owns the selection\n";
        return 2;
    }
    xcb_client_message_event_t announce{};
    announce.response_type = XCB_CLIENT_MESSAGE;
    announce.format = 32;
    announce.window = root;
    announce.type = manager;
    announce.data.data32[0] = XCB_CURRENT_TIME;
    announce.data.data32[1] = selection;
    announce.data.data32[2] = window;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&announce));
    xcb_flush(c);
    say("ready " + std::to_string(window));

    constexpr std::uint32_t requestDock = 0;
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (message->type == opcode && message->data.data32[1] == requestDock) {
                say("dock " + std::to_string(message->data.data32[2]));
            }
        }
        std::free(event);
    }
    xcb_disconnect(c);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "tray") {
        return runTray();
    }
    QGuiApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 6 ||
        (arguments[1] != "drag-source" && arguments[1] != "panel" && arguments[1] != "drop-target")) {
        std::cerr << "usage: x11_test_client drag-source|panel|drop-target X Y W H [extra-types|text]\n"
                     "       x11_test_client tray\n";
        return 2;
    }
    const bool panel = arguments[1] == "panel";
    TestWindow window(panel                           ? TestWindow::Role::panel
                      : arguments[1] == "drop-target" ? TestWindow::Role::dropTarget
                                                      : TestWindow::Role::dragSource,
                      arguments.size() > 6 ? arguments[6] : QString());
    window.setGeometry(arguments[2].toInt(), arguments[3].toInt(), arguments[4].toInt(),
                       arguments[5].toInt());
    if (panel) {
        window.setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
        quillmere::configurePanelWindow(window.winId());
    }
    window.show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            QCoreApplication::quit();
            return;
        }
        std::istringstream words(line);
        std::string command;
        words >> command;
        const auto values = numbers(words);
        if (command == "input") {
            quillmere::setInputRegion(window.winId(), rects(values));
        } else if (command == "bounding") {
            std::optional<QRegion> region;
            if (!values.empty()) {
                region.emplace();
                for (const QRect& rect : rects(values)) {
                    *region += rect;
                }
            }
            quillmere::setBoundingShape(window.winId(), region);
        } else if (command == "hide") {
            window.hide();
        } else if (command == "show") {
            // The window manager drops a window's desktop and state when it is hidden.
            quillmere::configurePanelWindow(window.winId());
            window.show();
        } else {
            say("unknown " + command);
            return;
        }
        syncWithServer();
        say("ok");
    });
    return application.exec();
}
