#include "serve/status_feed.h"

namespace gstation {

StatusFeed::StatusFeed(std::size_t maxClients) : maxClients_(maxClients) {}

void StatusFeed::publish(std::string json) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        newest_.json = std::move(json);
        ++newest_.sequence;
    }
    changed_.notify_all();
}

void StatusFeed::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

bool StatusFeed::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::optional<StatusFeed::Snapshot> StatusFeed::waitNewer(std::uint64_t after,
                                                          std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Bounded: gives up after `timeout`, so that a client's thread can check its connection.
    changed_.wait_for(lock, timeout, [&] { return closed_ || newest_.sequence > after; });
    if (closed_ || newest_.sequence <= after) return std::nullopt;
    return newest_;
}

StatusFeed::Place StatusFeed::join() {
    std::lock_guard lock(mutex_);
    if (closed_ || clients_ >= maxClients_) return nullptr;
    ++clients_;
    return Place(this, [](void *feed) {
        auto *self = static_cast<StatusFeed *>(feed);
        std::lock_guard leaving(self->mutex_);
        --self->clients_;
    });
}

std::size_t StatusFeed::clients() const {
    std::lock_guard lock(mutex_);
    return clients_;
}

}  // namespace gstation
