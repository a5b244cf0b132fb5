// The tracking status as the dashboard hands it on: the newest snapshot, passed to every
// client of the event stream, with a bounded number of such clients at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace gstation {

class StatusFeed {
  public:
    struct Snapshot {
        std::uint64_t sequence = 0;  // 1 for the first published, then one more each time
        std::string json;            // one line of JSON
    };

    explicit StatusFeed(std::size_t maxClients);
    StatusFeed(const StatusFeed &) = delete;
    StatusFeed &operator=(const StatusFeed &) = delete;

    // Makes `json` (one line, no newline) the newest snapshot and wakes every waiting client.
    void publish(std::string json);

    // Wakes every waiting client for good; waits return nothing from then on.
    void close();
    bool closed() const;

    // The newest snapshot if it is newer than `after`; else waits for one, bounded by
    // `timeout`. Nothing when the time ran out or the feed is closed.
    std::optional<Snapshot> waitNewer(std::uint64_t after, std::chrono::milliseconds timeout);

    // A place for one client of the stream, given back when the last copy is dropped;
    // nothing when all places are taken.
    using Place = std::shared_ptr<void>;
    Place join();
    std::size_t clients() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Snapshot newest_;
    bool closed_ = false;
    std::size_t maxClients_;
    std::size_t clients_ = 0;
};

}  // namespace gstation
