#pragma once

#include "Quillmere/Platform/Scheduler.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quillmere {

struct HttpRequest {
    // Absolute http or https URL, already percent-encoded. Any other scheme is refused.
    std::string url;
    // Sent as given, in order; the transport adds only what the protocol cannot do without.
    std::vector<std::pair<std::string, std::string>> headers;
    // A body longer than this (after any content decoding) fails the request.
    std::size_t bodyCap = 1 << 20;
    // From sending until the whole body has arrived.
    double timeoutSeconds = 30;
};

enum class HttpFailure {
    none,
    // Unparsable, or not http(s).
    invalidURL,
    // Connection, TLS, protocol or redirect failure, or a body cut short.
    transport,
    timedOut,
    bodyTooLarge,
};

struct HttpResponse {
    HttpFailure failure = HttpFailure::none;
    // The final HTTP status; 0 when no HTTP response arrived.
    int status = 0;
    std::string body;

    bool isSuccess() const { return failure == HttpFailure::none && status == 200; }
};

// Plain GET requests for outside resources (lyrics, cover art).
class HttpClient {
public:
    virtual ~HttpClient() = default;

    // Starts the request; `done` runs exactly once on the calling (main) thread, never from
    // inside `get`, unless the handle is cancelled or dropped first, after which it never runs
    // and the transfer is abandoned.
    virtual TaskHandle get(HttpRequest request, std::function<void(HttpResponse)> done) = 0;
};

} // namespace quillmere
