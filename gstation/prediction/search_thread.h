// A thread of the pass search, with a small stack of its own.
//
// The search needs little stack (it runs in 128 KiB), while a thread of the system's default
// takes 8 MiB of address space: under a memory limit (ulimit -v) it is the threads' stacks
// that use the space up first, and then an allocation fails somewhere else. A thread of
// kSearchStackBytes leaves that space to the search.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace gstation {

inline constexpr std::size_t kSearchStackBytes = std::size_t{1} << 20;

class SearchThread {
  public:
    // Starts `run` on a thread of its own; throws std::system_error when the system refuses
    // the thread and std::bad_alloc when there is no memory for it.
    explicit SearchThread(std::function<void()> run);
    SearchThread(SearchThread &&other) noexcept;
    SearchThread &operator=(SearchThread &&) = delete;
    SearchThread(const SearchThread &) = delete;
    ~SearchThread();  // joins a thread not joined yet

    void join();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace gstation
