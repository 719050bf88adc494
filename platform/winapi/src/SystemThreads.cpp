#include "SystemThreads.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace winapi {
namespace {

// How long an idle system thread waits for a job before it ends.
constexpr auto IdleLife = std::chrono::seconds(2);
// How long a system thread whose job ended polls for the next one (yielding
// its core) before it sleeps: a job handed to a polling thread needs no
// wake-up, which costs tens of µs to the starter and the started alike.
constexpr auto IdlePoll = std::chrono::milliseconds(1);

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

    // A sleeping thread is woken only for a job the polling ones leave, and
    // once the lock is let go, so it does not find it held.
    void Run(std::function<void()> job) {
        bool handed = false;
        bool wake = false;
        {
            std::lock_guard lock(lock_);
            if (idle_ > 0) {
                --idle_;  // that thread is taken: it finds the job queued
                jobs_.push_back(std::move(job));
                queuedJobs_ = jobs_.size();
                handed = true;
                wake = jobs_.size() > polling_;
            }
        }
        if (wake)
            queued_.notify_one();
        else if (!handed)
            std::thread(&SystemThreads::Serve, this, std::move(job)).detach();
    }

private:
    SystemThreads() = default;

    // Runs jobs until none comes for IdleLife. The threads waiting are
    // always idle_ plus the jobs queued for them; a polling thread looks at
    // the queue under the lock before it sleeps, so no job stays unserved.
    void Serve(std::function<void()> job) {
        for (;;) {
            job();
            job = nullptr;
            {
                std::lock_guard lock(lock_);
                ++idle_;
                ++polling_;
            }
            const auto until = std::chrono::steady_clock::now() + IdlePoll;
            while (queuedJobs_ == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            std::unique_lock lock(lock_);
            --polling_;
            if (!queued_.wait_for(lock, IdleLife, [this] { return !jobs_.empty(); })) {
                --idle_;
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
            queuedJobs_ = jobs_.size();
        }
    }

    std::mutex lock_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> jobs_;
    std::atomic<size_t> queuedJobs_{0};  // jobs_.size(), for the polling threads to read without the lock
    int idle_ = 0;
    size_t polling_ = 0;  // idle threads still polling
};

[[maybe_unused]] const int ForkWatched = pthread_atfork(nullptr, nullptr, [] { SystemThreads::StartAfresh(); });

}  // namespace

void RunOnSystemThread(std::function<void()> job) { SystemThreads::Instance()->Run(std::move(job)); }

}  // namespace winapi
