// The run's worker pool: every job of a batch done once, on a lane the batch
// has, each lane told when it has no more; the lowest job's failure on the
// caller's thread; the handled signals never delivered to its threads; a
// batch begun aside leaves the caller free until it is finished.
#include "threads/worker_pool.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kmx2 {
namespace {

TEST(WorkerPool, EveryJobIsDoneOnceOnALaneOfItsBatchAndEachLaneIsToldItIsDone) {
  struct Case {
    int threads;
    bool watch;
    int jobs;
    int lanes;
  };
  // Batch after batch, so that threads wake early, late and too late.
  const Case cases[] = {{0, false, 5, 4}, {3, false, 1, 4}, {3, true, 7, 2}, {3, false, 40, 8}, {7, true, 36, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.threads << " threads, " << c.jobs << " jobs on " << c.lanes << " lanes");
    WorkerPool pool(c.threads, c.watch);
    ASSERT_EQ(pool.lanes(), c.threads + 1);
    const int inBatch = pool.LanesFor(c.jobs, c.lanes);
    EXPECT_EQ(inBatch, std::max(1, std::min({c.jobs, c.lanes, c.threads + 1})));
    for (int batch = 0; batch < 300; ++batch) {
      std::vector<std::atomic<int>> done(static_cast<size_t>(c.jobs));
      std::vector<int> jobsOf(static_cast<size_t>(inBatch), 0);  // each lane writes its own
      std::vector<int> told(static_cast<size_t>(inBatch), 0);
      std::atomic<bool> outsideTheBatch{false};
      const WorkerPool::Job job = [&](int k, int lane) {
        if (lane >= inBatch) outsideTheBatch = true;
        if (lane < inBatch) ++jobsOf[static_cast<size_t>(lane)];
        ++done[static_cast<size_t>(k)];
      };
      const WorkerPool::LaneDone laneDone = [&](int lane) {
        if (lane < inBatch) ++told[static_cast<size_t>(lane)];
      };
      pool.Run(c.jobs, c.lanes, job, &laneDone);
      ASSERT_FALSE(outsideTheBatch);
      for (const std::atomic<int>& d : done) ASSERT_EQ(d.load(), 1);
      for (int lane = 0; lane < inBatch; ++lane) {
        // Told exactly once if it joined, and it joined if it did a job.
        ASSERT_LE(told[static_cast<size_t>(lane)], 1);
        if (jobsOf[static_cast<size_t>(lane)] > 0) {
          ASSERT_EQ(told[static_cast<size_t>(lane)], 1);
        }
      }
      ASSERT_EQ(told[0], 1) << "the caller's lane";
    }
  }
}

TEST(WorkerPool, TheLowestFailingJobIsThrownOnTheCallerAndThePoolGoesOn) {
  WorkerPool pool(3, true);
  const WorkerPool::Job job = [](int k, int) {
    if (k == 9 || k == 4 || k == 13) throw std::runtime_error("job " + std::to_string(k));
  };
  for (int round = 0; round < 20; ++round) {
    try {
      pool.Run(16, 4, job);
      FAIL() << "nothing thrown";
    } catch (const std::runtime_error& e) {
      ASSERT_STREQ(e.what(), "job 4");
    }
  }
  std::atomic<int> done{0};
  pool.Run(16, 4, [&done](int, int) { ++done; });
  EXPECT_EQ(done, 16);
}

TEST(WorkerPool, ItsThreadsHaveTheHandledSignalsBlocked) {
  WorkerPool pool(3, false);
  std::mutex mutex;
  std::vector<bool> blocked;
  pool.Run(6, 4, [&](int, int lane) {
    // Each job waits a moment, so that the threads take part.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (lane == 0) return;
    sigset_t now;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &now);
    const std::lock_guard<std::mutex> lock(mutex);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) blocked.push_back(sigismember(&now, signal) == 1);
  });
  ASSERT_FALSE(blocked.empty());
  for (const bool b : blocked) EXPECT_TRUE(b);
}

TEST(WorkerPool, ABatchBegunAsideRunsOnTheThreadsWhileTheCallerIsFree) {
  for (const int threads : {0, 1, 4}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    WorkerPool pool(threads, false);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> release{threads == 0};
    std::atomic<int> done{0};
    std::atomic<int> onTheCaller{0};
    const auto begin = [&] {
      pool.Begin(6, [&](int k, int) {
        if (std::this_thread::get_id() == caller) ++onTheCaller;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++done;
        if (k == 5) throw std::runtime_error("piece 5");
      });
    };
    if (threads > 0) {
      begin();
      // The caller goes on while the jobs wait for it.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_FALSE(pool.Done());
      release = true;
      while (!pool.Done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      EXPECT_THROW(pool.Finish(), std::runtime_error);
      EXPECT_EQ(onTheCaller, 0);
    } else {
      EXPECT_THROW(begin(), std::runtime_error) << "without threads, done and thrown at once";
      EXPECT_TRUE(pool.Done());
      EXPECT_NO_THROW(pool.Finish());
    }
    EXPECT_EQ(done, 6);
  }
  // A batch begun and never finished ends with the pool.
  std::atomic<int> done{0};
  {
    WorkerPool pool(2, false);
    pool.Begin(4, [&done](int, int) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ++done;
    });
  }
  EXPECT_EQ(done, 4);
}

}  // namespace
}  // namespace kmx2
