#pragma once

#include "Quillmere/Platform/HttpClient.hpp"

#include <memory>

class QNetworkAccessManager;

namespace quillmere {

// HTTP over Qt's network stack, on the main thread's event loop. Time-outs run on the given
// scheduler. Requests go out as HTTP/1.1 without cookies or cache headers; Qt still adds Host,
// Connection, Accept-Encoding (and decodes the body) and Accept-Language where they are not set.
class QtNetworkHttpClient : public HttpClient {
public:
    // The scheduler must outlive the client and every handle it returns.
    explicit QtNetworkHttpClient(Scheduler& scheduler);
    ~QtNetworkHttpClient() override;
    QtNetworkHttpClient(const QtNetworkHttpClient&) = delete;
    QtNetworkHttpClient& operator=(const QtNetworkHttpClient&) = delete;

    TaskHandle get(HttpRequest request, std::function<void(HttpResponse)> done) override;

private:
    Scheduler& scheduler_;
    std::unique_ptr<QNetworkAccessManager> manager_;
};

} // namespace quillmere
