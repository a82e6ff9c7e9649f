#include "Quillmere/Platform/Linux/QtNetworkHttpClient.hpp"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <cmath>

namespace quillmere {

namespace {

// Qt keeps no more than this of a reply in its own buffer before we take it, so an endless
// body costs at most this plus the caller's cap.
constexpr qint64 replyBufferBytes = 64 * 1024;

bool isTransportError(QNetworkReply::NetworkError error) {
    const int code = static_cast<int>(error);
    return (code > 0 && code < 200) || error == QNetworkReply::ProtocolUnknownError ||
           error == QNetworkReply::ProtocolFailure;
}

class QtHttpTask : public TaskControl, public std::enable_shared_from_this<QtHttpTask> {
public:
    QtHttpTask(std::size_t cap, std::function<void(HttpResponse)> done) : cap_(cap), done_(std::move(done)) {}
    ~QtHttpTask() override { release(); }

    void attach(QNetworkReply* reply, TaskHandle timeout) {
        reply_ = reply;
        timeout_ = std::move(timeout);
        const std::weak_ptr<QtHttpTask> weak = weak_from_this();
        const auto on = [weak](void (QtHttpTask::*step)()) {
            return [weak, step] {
                // Keep the task alive while it runs: the caller may drop its handle in `done`.
                if (const auto self = weak.lock()) {
                    ((*self).*step)();
                }
            };
        };
        connections_ = {
            QObject::connect(reply, &QNetworkReply::metaDataChanged, on(&QtHttpTask::checkLength)),
            QObject::connect(reply, &QNetworkReply::readyRead, on(&QtHttpTask::take)),
            QObject::connect(reply, &QNetworkReply::finished, on(&QtHttpTask::complete)),
        };
    }

    void finish(HttpResponse response) {
        if (!done_) {
            return;
        }
        auto done = std::move(done_);
        done_ = nullptr;
        release();
        done(std::move(response));
    }

    void cancel() override {
        done_ = nullptr;
        release();
    }

    bool isPending() const override { return static_cast<bool>(done_); }

private:
    void checkLength() {
        if (!reply_) {
            return;
        }
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toULongLong() > cap_) {
            finish({HttpFailure::bodyTooLarge, 0, {}});
        }
    }

    // Takes what has arrived so Qt's buffer stays small, and gives up as soon as the cap is passed.
    bool drain() {
        while (reply_ && reply_->bytesAvailable() > 0) {
            const QByteArray chunk = reply_->read(replyBufferBytes);
            if (body_.size() + static_cast<std::size_t>(chunk.size()) > cap_) {
                finish({HttpFailure::bodyTooLarge, 0, {}});
                return false;
            }
            body_.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
        }
        return true;
    }

    void take() { drain(); }

    void complete() {
        if (!reply_ || !drain() || !done_) {
            return;
        }
        const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (isTransportError(reply_->error()) || !status.isValid()) {
            finish({HttpFailure::transport, 0, {}});
            return;
        }
        finish({HttpFailure::none, status.toInt(), std::move(body_)});
    }

    // Stops the transfer and the time-out without telling anyone.
    void release() {
        timeout_.cancel();
        for (const auto& connection : connections_) {
            QObject::disconnect(connection);
        }
        connections_.clear();
        if (const QPointer<QNetworkReply> reply = reply_) {
            reply_ = nullptr;
            reply->abort();
            // It may be emitting right now; deleting it later is always safe.
            reply->deleteLater();
        }
    }

    std::size_t cap_;
    std::function<void(HttpResponse)> done_;
    QPointer<QNetworkReply> reply_;
    TaskHandle timeout_;
    std::vector<QMetaObject::Connection> connections_;
    std::string body_;
};

} // namespace

QtNetworkHttpClient::QtNetworkHttpClient(Scheduler& scheduler)
    : scheduler_(scheduler), manager_(std::make_unique<QNetworkAccessManager>()) {
    // Set explicitly because it is part of what we promise: never from https down to http.
    manager_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

QtNetworkHttpClient::~QtNetworkHttpClient() = default;

TaskHandle QtNetworkHttpClient::get(HttpRequest request, std::function<void(HttpResponse)> done) {
    auto task = std::make_shared<QtHttpTask>(request.bodyCap, std::move(done));
    const std::weak_ptr<QtHttpTask> weak = task;

    const QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
    const QString scheme = url.scheme();
    // Qt would also open file:, data: and qrc: URLs; outside text must never reach those.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        QTimer::singleShot(0, manager_.get(), [weak] {
            if (const auto self = weak.lock()) {
                self->finish({HttpFailure::invalidURL, 0, {}});
            }
        });
        return TaskHandle(task);
    }

    QNetworkRequest qtRequest(url);
    // HTTP/1.1 only, so what goes out is the same whatever the server offers.
    qtRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    qtRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    qtRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    qtRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    qtRequest.setMaximumRedirectsAllowed(5);
    for (const auto& [name, value] : request.headers) {
        qtRequest.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }

    QNetworkReply* reply = manager_->get(qtRequest);
    reply->setReadBufferSize(replyBufferBytes);
    const double timeout = std::isfinite(request.timeoutSeconds) ? request.timeoutSeconds : 0.0;
    task->attach(reply, scheduler_.after(timeout, [weak] {
        if (const auto self = weak.lock()) {
            self->finish({HttpFailure::timedOut, 0, {}});
        }
    }));
    return TaskHandle(task);
}

} // namespace quillmere
