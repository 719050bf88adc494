#include "SystemThreads.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace winapi {
namespace {

// How long an idle system thread waits for a job before it ends.
constexpr auto IdleLife = std::chrono::seconds(2);

class SystemThreads {
public:
    // Never destroyed: idle threads may still wait in it while the process exits.
    static SystemThreads*& Instance() {
        static SystemThreads* threads = new SystemThreads;
        return threads;
    }

    // In a forked child, whose one thread is the forking one: the idle threads
    // counted did not come along, and the lock may have been held by one of them.
    static void StartAfresh() {
        [[maybe_unused]] static SystemThreads* forsaken = nullptr;  // kept reachable, never used again
        forsaken = Instance();
        Instance() = new SystemThreads;
    }

    // The idle thread is woken once the lock is let go, so it does not find it held.
    void Run(std::function<void()> job) {
        bool handed = false;
        {
            std::lock_guard lock(lock_);
            if (idle_ > 0) {
                --idle_;  // that thread is taken: it finds the job queued
                jobs_.push_back(std::move(job));
                handed = true;
            }
        }
        if (handed)
            queued_.notify_one();
        else
            std::thread(&SystemThreads::Serve, this, std::move(job)).detach();
    }

private:
    SystemThreads() = default;

    // Runs jobs until none comes for IdleLife. The threads waiting are
    // always idle_ plus the jobs queued for them.
    void Serve(std::function<void()> job) {
        for (;;) {
            job();
            job = nullptr;
            std::unique_lock lock(lock_);
            ++idle_;
            if (!queued_.wait_for(lock, IdleLife, [this] { return !jobs_.empty(); })) {
                --idle_;
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
    }

    std::mutex lock_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> jobs_;
    int idle_ = 0;
};

[[maybe_unused]] const int ForkWatched = pthread_atfork(nullptr, nullptr, [] { SystemThreads::StartAfresh(); });

}  // namespace

void RunOnSystemThread(std::function<void()> job) { SystemThreads::Instance()->Run(std::move(job)); }

}  // namespace winapi
