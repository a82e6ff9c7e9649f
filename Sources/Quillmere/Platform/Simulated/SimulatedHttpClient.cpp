#include "Quillmere/Platform/Simulated/SimulatedHttpClient.hpp"

namespace quillmere {

struct SimulatedHttpClient::Entry : TaskControl {
    HttpRequest request;
    std::function<void(HttpResponse)> done;

    void cancel() override { done = nullptr; }
    bool isPending() const override { return static_cast<bool>(done); }
};

TaskHandle SimulatedHttpClient::get(HttpRequest request, std::function<void(HttpResponse)> done) {
    auto entry = std::make_shared<Entry>();
    entry->request = std::move(request);
    entry->done = std::move(done);
    entries_.push_back(entry);
    return TaskHandle(entry);
}

std::vector<HttpRequest> SimulatedHttpClient::requests() const {
    std::vector<HttpRequest> result;
    result.reserve(entries_.size());
    for (const auto& entry : entries_) {
        result.push_back(entry->request);
    }
    return result;
}

bool SimulatedHttpClient::isWaiting(std::size_t index) const {
    return index < entries_.size() && entries_[index]->isPending();
}

bool SimulatedHttpClient::respond(std::size_t index, HttpResponse response) {
    if (!isWaiting(index)) {
        return false;
    }
    // Alive while it runs, even if the receiver drops its handle.
    const std::shared_ptr<Entry> entry = entries_[index];
    auto done = std::move(entry->done);
    entry->done = nullptr;
    done(std::move(response));
    return true;
}

} // namespace quillmere
