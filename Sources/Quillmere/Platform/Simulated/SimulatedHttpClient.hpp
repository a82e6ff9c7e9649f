#pragma once

#include "Quillmere/Platform/HttpClient.hpp"

#include <memory>
#include <vector>

namespace quillmere {

// Requests are recorded and wait until a test answers them; nothing touches the network.
class SimulatedHttpClient final : public HttpClient {
public:
    TaskHandle get(HttpRequest request, std::function<void(HttpResponse)> done) override;

    // Every request made, in order, answered or not.
    std::vector<HttpRequest> requests() const;
    // Whether request `index` still waits: not answered, not cancelled.
    bool isWaiting(std::size_t index) const;
    // Answers request `index`; false (and nothing happens) when it no longer waits.
    bool respond(std::size_t index, HttpResponse response);

private:
    struct Entry;
    std::vector<std::shared_ptr<Entry>> entries_;
};

} // namespace quillmere
