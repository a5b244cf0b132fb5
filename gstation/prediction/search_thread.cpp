#include "prediction/search_thread.h"

#include <pthread.h>

#include <cerrno>
#include <system_error>

namespace gstation {

struct SearchThread::State {
    std::function<void()> run;
    pthread_t thread{};
    bool joinable = false;
};

namespace {

void *runThread(void *state) {
    static_cast<std::function<void()> *>(state)->operator()();
    return nullptr;
}

// The attributes of a search thread, destroyed however the start ends.
class SmallStack {
  public:
    SmallStack() {
        if (int e = pthread_attr_init(&attr_))
            throw std::system_error(e, std::generic_category(), "pthread_attr_init");
        // A size the system refuses (below its minimum) leaves its default.
        pthread_attr_setstacksize(&attr_, kSearchStackBytes);
    }
    ~SmallStack() { pthread_attr_destroy(&attr_); }
    SmallStack(const SmallStack &) = delete;
    SmallStack &operator=(const SmallStack &) = delete;
    const pthread_attr_t *get() const { return &attr_; }

  private:
    pthread_attr_t attr_;
};

}  // namespace

SearchThread::SearchThread(std::function<void()> run) : state_(std::make_unique<State>()) {
    state_->run = std::move(run);
    SmallStack attributes;
    if (int e = pthread_create(&state_->thread, attributes.get(), runThread, &state_->run))
        throw std::system_error(e, std::generic_category(), "pthread_create");
    state_->joinable = true;
}

SearchThread::SearchThread(SearchThread &&other) noexcept = default;

SearchThread::~SearchThread() {
    if (state_) join();
}

void SearchThread::join() {
    if (!state_->joinable) return;
    pthread_join(state_->thread, nullptr);
    state_->joinable = false;
}

}  // namespace gstation
