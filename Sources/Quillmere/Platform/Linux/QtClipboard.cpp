#include "Quillmere/Platform/Linux/QtClipboard.hpp"

#include "Quillmere/Platform/Linux/X11EventStream.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace quillmere {

// One request for the text: the window the owner writes it to, which goes when it is answered.
struct QtClipboard::Fetch {
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    xcb_atom_t utf8 = XCB_ATOM_NONE;
    std::size_t byteLimit = 0;
    std::function<void(std::optional<Text>)> done;
};

namespace {

std::optional<Clipboard::Text> limited(const QByteArray& utf8, std::size_t byteLimit) {
    const auto limit = static_cast<qsizetype>(byteLimit);
    return Clipboard::Text{utf8.left(limit).toStdString(), utf8.size() <= limit};
}

} // namespace

QtClipboard::QtClipboard(Scheduler& scheduler, std::optional<std::string> display)
    : scheduler_(scheduler), display_(std::move(display)), receiver_(std::make_unique<QObject>()) {
    // Qt's X11 plugin reports our own setMimeData inside the call, so the count has grown
    // when setText returns, and it does not report the server's later notice of that same
    // copy again. Selecting text (the Selection mode) is no copy.
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, receiver_.get(),
                     [this](QClipboard::Mode mode) {
                         if (mode == QClipboard::Clipboard) {
                             changed();
                         }
                     });
}

QtClipboard::~QtClipboard() {
    if (fetch_ && stream_) {
        xcb_destroy_window(stream_->get(), fetch_->window);
        xcb_flush(stream_->get());
    }
}

bool QtClipboard::connectX() {
    if (!triedX_) {
        triedX_ = true;
        // Only where Qt's clipboard is the X server's: under Wayland, $DISPLAY may name an
        // XWayland whose CLIPBOARD is not the desktop's.
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            auto stream = std::make_unique<X11EventStream>(display_);
            if (stream->usable()) {
                stream_ = std::move(stream);
                stream_->listen([this](const xcb_generic_event_t& event) { handleX(&event); });
            }
        }
    }
    return stream_ != nullptr;
}

void QtClipboard::fetchText(std::size_t byteLimit, std::function<void(std::optional<Text>)> done) {
    if (fetch_ && stream_) {
        xcb_destroy_window(stream_->get(), fetch_->window);
        xcb_flush(stream_->get());
    }
    fetch_.reset();
    fetchDeadline_.cancel();
    if (!connectX()) {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
        if (data == nullptr || !data->hasText()) {
            done(std::nullopt);
        } else {
            done(limited(data->text().toUtf8(), byteLimit));
        }
        return;
    }
    xcb_connection_t* c = stream_->get();
    const auto atoms = stream_->x().atoms({"CLIPBOARD", "UTF8_STRING", "QUILLMERE_CLIPBOARD_TEXT"});
    if (atoms[0] == XCB_ATOM_NONE || atoms[1] == XCB_ATOM_NONE || atoms[2] == XCB_ATOM_NONE) {
        done(std::nullopt);
        return;
    }
    // A window of its own per request, so a late answer to an earlier one cannot pass for this.
    auto fetch = std::make_unique<Fetch>();
    fetch->window = xcb_generate_id(c);
    fetch->property = atoms[2];
    fetch->utf8 = atoms[1];
    fetch->byteLimit = byteLimit;
    fetch->done = std::move(done);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, fetch->window, stream_->root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    xcb_convert_selection(c, fetch->window, atoms[0], atoms[1], fetch->property, XCB_CURRENT_TIME);
    xcb_flush(c);
    fetch_ = std::move(fetch);
    fetchDeadline_ = scheduler_.after(fetchTimeLimitSeconds, [this] { finishFetch(std::nullopt); });
    // The atoms' round trip may have queued events inside xcb.
    stream_->pump();
}

void QtClipboard::handleX(const void* raw) {
    const auto* event = static_cast<const xcb_generic_event_t*>(raw);
    if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY || !fetch_) {
        return;
    }
    const auto* notify = static_cast<const xcb_selection_notify_event_t*>(raw);
    if (notify->requestor != fetch_->window) {
        return;
    }
    if (notify->property == XCB_ATOM_NONE) {
        finishFetch(std::nullopt); // no text among what the owner offers
        return;
    }
    // The X server answers this at once, and only with what is asked for, however much the
    // owner wrote: one unit more than the limit tells whether there is more.
    xcb_connection_t* c = stream_->get();
    const auto units = static_cast<std::uint32_t>(fetch_->byteLimit / 4 + 1);
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, fetch_->window, fetch_->property, XCB_GET_PROPERTY_TYPE_ANY, 0, units),
        nullptr));
    if (!reply || reply->format != 8) {
        // An owner that sends a large text in increments (INCR) announces it with a 32-bit
        // size; such a text is larger than one request, far beyond any limit asked for.
        const bool incremental = reply && reply->format == 32;
        finishFetch(incremental ? std::optional<Text>(Text{{}, false}) : std::nullopt);
        return;
    }
    // Some owners answer any request with what they hold (xclip with a picture, say); the
    // type of what they wrote tells whether it is text.
    if (reply->type != fetch_->utf8 && reply->type != XCB_ATOM_STRING) {
        finishFetch(std::nullopt);
        return;
    }
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const QByteArray text(bytes, xcb_get_property_value_length(reply.get()));
    const QString decoded =
        reply->type == XCB_ATOM_STRING ? QString::fromLatin1(text) : QString::fromUtf8(text);
    auto result = limited(decoded.toUtf8(), fetch_->byteLimit);
    result->complete = result->complete && reply->bytes_after == 0;
    finishFetch(std::move(result));
}

void QtClipboard::finishFetch(std::optional<Text> text) {
    if (!fetch_) {
        return;
    }
    auto fetch = std::move(fetch_);
    fetchDeadline_.cancel();
    // The window takes its property with it.
    xcb_destroy_window(stream_->get(), fetch->window);
    xcb_flush(stream_->get());
    fetch->done(std::move(text));
}

void QtClipboard::setText(const std::string& text) {
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(text));
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void QtClipboard::setURL(const std::string& url) {
    auto* data = new QMimeData;
    const QString text = QString::fromStdString(url);
    data->setUrls({QUrl(text)});
    data->setText(text);
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void QtClipboard::observe(std::function<void()> changed) {
    observer_ = std::move(changed);
}

void QtClipboard::stopObserving() {
    observer_ = nullptr;
}

void QtClipboard::changed() {
    ++count_;
    if (observer_) {
        // It may stop observing while it runs.
        const auto observer = observer_;
        observer();
    }
}

} // namespace quillmere
