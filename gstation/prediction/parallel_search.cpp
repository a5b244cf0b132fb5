// The search over many element sets and stations, shared out by (set, station) pairs over
// threads, its results handed over in order with bounded memory.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "prediction/passes.h"
#include "prediction/search_thread.h"

namespace gstation {

unsigned usableProcessors() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
        int n = CPU_COUNT(&cpus);
        if (n > 0) return static_cast<unsigned>(n);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned searchThreads(unsigned asked) {
    unsigned n = asked ? asked : usableProcessors();
    return std::clamp(n, 1u, kMaxSearchThreads);
}

namespace {

// The most results of (set, station) pairs that wait, complete, to be handed over.
constexpr std::size_t kMostWaiting = 256;

// One search over every (set, station) pair, shared out by pairs over threads. Results are
// handed to `deliver` in the order of the pairs, each as soon as those before it are done,
// or kept for the end, merged and sorted by AOS.
class SharedSearch {
  public:
    SharedSearch(const std::vector<ElementSet> &sets, const std::vector<Station> &stations,
                 const PassSearch &search)
        : sets_(sets),
          stations_(stations),
          search_(search),
          total_(sets.size() * stations.size()),
          each_(total_),
          ready_(total_, 0) {}

    PassResult run();

  private:
    void startWorkers(std::vector<SearchThread> &pool, unsigned threads);
    void superviseWorkers();
    void work(std::size_t worker);
    void workAlone();
    bool take(std::size_t &i);
    void giveBack(std::size_t i);
    void searchOne(std::size_t i);
    void handOver();
    void report();
    void waitForRoom();

    const std::vector<ElementSet> &sets_;
    const std::vector<Station> &stations_;
    const PassSearch &search_;
    const std::size_t total_;
    std::vector<PassResult> each_;
    std::vector<char> ready_;  // by pair, under mutex_
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable room_;  // for the workers: fewer results wait to be handed over
    std::size_t done_ = 0;          // under mutex_
    std::size_t running_ = 0;       // threads still searching, under mutex_
    std::size_t handedOver_ = 0;    // under mutex_
    std::exception_ptr failure_;    // the first, under mutex_
    // The workers wait at the gate until all are started; those numbered `working_` or more
    // are let go there without searching. Under mutex_.
    std::condition_variable gate_;
    bool open_ = false;
    std::size_t working_ = 0;
    // Pairs whose worker ran out of memory, for the others (room for one a worker: a worker
    // stops after giving one back). Under mutex_.
    std::vector<std::size_t> givenBack_;
    PassResult all_;
};

void SharedSearch::searchOne(std::size_t i) {
    std::size_t set = i / stations_.size(), station = i % stations_.size();
    PassResult r = findSatellitePasses(sets_[set], set, stations_[station], search_.from,
                                       search_.to, search_.horizon);
    std::size_t kept = 0;
    for (std::size_t k = 0; k < r.passes.size(); ++k) {
        if (!(r.passes[k].maxElevation >= search_.minElevation)) continue;
        r.passes[kept] = r.passes[k];
        r.moments[kept++] = r.moments[k];
    }
    r.passes.resize(kept);
    r.moments.resize(kept);
    for (Pass &p : r.passes)
        p.station = station;
    for (SteadySatellite &s : r.steady)
        s.station = station;
    if (search_.prepare) search_.prepare(r);
    std::lock_guard lock(mutex_);
    each_[i] = std::move(r);
    ready_[i] = 1;
    ++done_;
    changed_.notify_one();
}

// The next pair to search, a given-back one first; false when none is left.
bool SharedSearch::take(std::size_t &i) {
    {
        std::lock_guard lock(mutex_);
        if (!givenBack_.empty()) {
            i = givenBack_.back();
            givenBack_.pop_back();
            return true;
        }
    }
    i = next_.fetch_add(1);
    return i < total_;
}

// Within the room reserved, so it allocates nothing.
void SharedSearch::giveBack(std::size_t i) {
    std::lock_guard lock(mutex_);
    givenBack_.push_back(i);
    room_.notify_all();
}

// A worker: takes pairs until none is left or one of them failed. A worker that runs out of
// memory (a memory limit that the threads' stacks have used up) gives its pair back to the
// others and stops; any other failure is kept for the calling thread and stops them all.
void SharedSearch::work(std::size_t worker) {
    {
        std::unique_lock lock(mutex_);
        gate_.wait(lock, [&] { return open_; });
        if (worker >= working_) return;
    }
    std::size_t i = total_;
    try {
        while (take(i)) {
            searchOne(i);
            i = total_;
            waitForRoom();
        }
    } catch (const std::bad_alloc &) {
        if (i < total_) giveBack(i);
    } catch (...) {
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
        next_ = total_;
        room_.notify_all();
    }
    std::lock_guard lock(mutex_);
    --running_;
    changed_.notify_one();
}

// On the calling thread, with no worker left: the pairs not yet searched, reporting after
// each. A failure here, out of memory included, is the search's.
void SharedSearch::workAlone() {
    for (std::size_t i; take(i);) {
        searchOne(i);
        report();
    }
}

// On the calling thread: the results now complete in order, to `deliver` or kept.
void SharedSearch::handOver() {
    std::vector<PassResult> out;
    {
        std::lock_guard lock(mutex_);
        for (; handedOver_ < total_ && ready_[handedOver_]; ++handedOver_)
            out.push_back(std::move(each_[handedOver_]));
    }
    room_.notify_all();
    for (PassResult &r : out) {
        all_.propagations += r.propagations;
        if (search_.deliver) {
            search_.deliver(std::move(r));
            continue;
        }
        all_.passes.insert(all_.passes.end(), r.passes.begin(), r.passes.end());
        all_.steady.insert(all_.steady.end(), r.steady.begin(), r.steady.end());
    }
}

// A worker waits while many results wait to be handed over, so that memory holds no more
// than kMostWaiting pairs' passes however slowly the calling thread takes them. The pair the
// handing over waits for is never held up: it is being searched by a worker that has not
// finished it, and a worker waits only between pairs.
void SharedSearch::waitForRoom() {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] {
        return done_ - handedOver_ < kMostWaiting || failure_ || !givenBack_.empty();
    });
}

void SharedSearch::report() {
    handOver();
    if (!search_.progress) return;
    std::size_t count = 0;
    {
        std::lock_guard lock(mutex_);
        count = done_;
    }
    search_.progress(count, total_);
}

// Starts up to `threads` workers, held at the gate until all are started. Where the system
// refuses one (a memory limit), the search must not be left with stacks that fill the address
// space and no memory to search in: half of those started are let go again at once.
void SharedSearch::startWorkers(std::vector<SearchThread> &pool, unsigned threads) {
    bool refused = false;
    try {
        pool.reserve(threads);
        givenBack_.reserve(threads);
        for (unsigned i = 0; i < threads; ++i) {
            pool.emplace_back([this, i] { work(i); });
        }
    } catch (const std::system_error &) {
        refused = true;
    } catch (const std::bad_alloc &) {
        refused = true;
    }
    std::size_t keep = refused ? pool.size() / 2 : pool.size();
    {
        std::lock_guard lock(mutex_);
        working_ = keep;
        running_ = keep;
        open_ = true;
    }
    gate_.notify_all();
    while (pool.size() > keep)
        pool.pop_back();  // joins it
}

// On the calling thread while workers search: hands results over as they complete. Should
// that fail (out of memory), the workers are stopped and the failure kept.
void SharedSearch::superviseWorkers() {
    std::unique_lock lock(mutex_);
    try {
        while (running_ > 0) {
            changed_.wait_for(lock, std::chrono::milliseconds(100));
            lock.unlock();  // reporting must not hold up the searching threads
            report();
            lock.lock();
        }
    } catch (...) {
        if (!lock.owns_lock()) lock.lock();
        if (!failure_) failure_ = std::current_exception();
        next_ = total_;
        room_.notify_all();
        changed_.wait(lock, [&] { return running_ == 0; });
    }
}

// Starts up to the threads asked for; where the system refuses a thread, or a worker runs out
// of memory, the search goes on with those it has, and on the calling thread alone at the end
// for what they left.
PassResult SharedSearch::run() {
    unsigned threads = searchThreads(search_.threads);
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, total_));
    std::vector<SearchThread> pool;
    if (threads > 1) startWorkers(pool, threads);
    superviseWorkers();
    for (SearchThread &t : pool)
        t.join();
    if (failure_) std::rethrow_exception(failure_);
    workAlone();
    report();
    std::sort(all_.passes.begin(), all_.passes.end(), passOrder);
    return std::move(all_);
}

}  // namespace

bool passOrder(const Pass &a, const Pass &b) {
    if (a.aos != b.aos) return a.aos < b.aos;
    return a.satellite != b.satellite ? a.satellite < b.satellite : a.station < b.station;
}

PassResult findPasses(const std::vector<ElementSet> &sets, const std::vector<Station> &stations,
                      const PassSearch &search) {
    return SharedSearch(sets, stations, search).run();
}

PassResult findPasses(const std::vector<ElementSet> &sets, const Station &station,
                      const PassSearch &search) {
    return findPasses(sets, std::vector<Station>{station}, search);
}

}  // namespace gstation
