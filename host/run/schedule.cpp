#include "run/schedule.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "files/console.h"
#include "run/interrupts.h"
#include "run/job_memory.h"
#include "run/progress.h"

namespace {

// How often a job that waits for memory looks whether the run was interrupted.
constexpr auto kInterruptPoll = std::chrono::milliseconds(50);

// Shared by the threads of a run.
struct Run {
  const std::vector<Job>* jobs;
  ConversionSettings settings;  // with the run's cores
  CoreBudget cores;
  Verbosity verbosity;
  bool jsonLines;
  size_t threads;
  std::atomic<size_t> next{0};
  std::mutex lock;  // guards what follows
  std::condition_variable memoryFreed;
  uint64_t memoryBudget = 0;
  uint64_t memoryTaken = 0;
  size_t running = 0;
  Summary summary;
  Progress progress;
  std::vector<size_t> retries;     // jobs that failed for memory beside others
  std::vector<std::string> skips;  // why each skipped job was, for the end of the run
};

// Skips are named as they happen with -v; without it, at the end when they are few.
constexpr size_t kSkipsNamed = 5;

bool ForWantOfMemory(const JobResult& result) {
  return result.outcome == Outcome::Failed && result.failure.kind == FailureKind::OutOfMemory;
}

// Counts the job's result and says what the user should know of it; `seconds` is
// how long its conversion took.
void Record(const Job& job, const JobResult& result, double seconds, Run* run) {
  std::lock_guard<std::mutex> hold(run->lock);
  Summary& summary = run->summary;
  switch (result.outcome) {
    case Outcome::NotDone:
      return;
    case Outcome::Converted:
      ++summary.converted;
      if (!result.note.empty() && run->verbosity != Verbosity::Quiet) Say(run->progress, result.note);
      break;
    case Outcome::UpToDate:
      ++summary.upToDate;
      break;
    case Outcome::Skipped:
      ++summary.skipped;
      break;
    case Outcome::Failed:
      ++summary.failed;
      Say(run->progress, result.failure.text);
      break;
  }
  bool skip = result.outcome == Outcome::UpToDate || result.outcome == Outcome::Skipped;
  if (skip && run->verbosity == Verbosity::Verbose) Say(run->progress, "skipped " + result.failure.text);
  if (result.outcome == Outcome::Skipped) run->skips.push_back(result.failure.text);
  // Under the lock, and in one write: the lines of the run's threads, and of other
  // processes that share the pipe, stay whole.
  if (run->jsonLines) PrintText(stdout, JsonLine(job.input, job.output, result, seconds) + "\n");
  bool told = result.outcome == Outcome::Converted && !result.details.empty();
  if (told && run->verbosity == Verbosity::Verbose) Say(run->progress, result.details);
  Advance(&run->progress);
}

// Waits until `bytes` fit beside the memory the running jobs took, then takes
// them; a job that fits nowhere runs when nothing else does. False when the run
// was interrupted first.
bool TakeMemory(uint64_t bytes, Run* run) {
  std::unique_lock<std::mutex> hold(run->lock);
  while (run->running > 0 && run->memoryTaken + bytes > run->memoryBudget && !Interrupted()) {
    run->memoryFreed.wait_for(hold, kInterruptPoll);
  }
  if (Interrupted()) return false;
  run->memoryTaken += bytes;
  ++run->running;
  return true;
}

void GiveMemory(uint64_t bytes, Run* run) {
  {
    std::lock_guard<std::mutex> hold(run->lock);
    run->memoryTaken -= bytes;
    --run->running;
  }
  run->memoryFreed.notify_all();
}

JobResult TimedConversion(const Job& job, const ConversionSettings& settings, double* seconds) {
  auto start = std::chrono::steady_clock::now();
  JobResult result = ConvertFile(job, settings);
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

void Work(Run* run) {
  while (!Interrupted()) {
    size_t i = run->next++;
    if (i >= run->jobs->size()) return;
    const Job& job = (*run->jobs)[i];
    if (job.planned) {
      Record(job, *job.planned, 0, run);
      continue;
    }
    JobMemory need = EstimateJobMemory(job.input);
    if (!TakeMemory(need.bytes, run)) return;
    HoldCore(&run->cores);
    double seconds = 0;
    JobResult result = TimedConversion(job, run->settings, &seconds);
    ReturnCores(&run->cores, 1);
    GiveMemory(need.bytes, run);
    if (ForWantOfMemory(result)) {
      std::lock_guard<std::mutex> hold(run->lock);
      run->retries.push_back(i);
      if (run->verbosity == Verbosity::Verbose) {
        Say(run->progress, PathText(job.input) +
                               ": not enough memory beside the other conversions; it is tried again alone at the end");
      }
      continue;
    }
    Record(job, result, seconds, run);
  }
}

JobResult NotEnoughMemory(const Job& job, size_t threads) {
  JobMemory need = EstimateJobMemory(job.input);
  std::string size = need.width ? " (" + std::to_string(need.width) + " x " + std::to_string(need.height) + ")" : "";
  return {Outcome::Failed,
          {FailureKind::OutOfMemory,
           "not enough memory for " + PathText(job.input) + size + (threads > 1 ? ": try -j 1" : "")}};
}

}  // namespace

Summary RunJobs(const std::vector<Job>& jobs, unsigned threads, Verbosity verbosity, bool jsonLines,
                const ConversionSettings& settings) {
  Run run;
  run.jobs = &jobs;
  run.settings = settings;
  run.settings.cores = &run.cores;
  run.cores.cores = ProcessCores();
  run.verbosity = verbosity;
  run.jsonLines = jsonLines;
  unsigned wanted = threads ? threads : run.cores.cores;
  run.threads = std::min<size_t>(wanted, jobs.size());
  run.memoryBudget = MemoryForJobs();
  run.progress = StartProgress(jobs.size(), verbosity != Verbosity::Quiet && !jsonLines);
  std::vector<std::thread> workers;
  // Room for every thread first: a vector that grew while holding running threads
  // and ran out of memory would end the process.
  workers.reserve(run.threads);
  try {
    for (size_t t = 1; t < run.threads; ++t) workers.emplace_back(Work, &run);
  } catch (const std::system_error&) {
    // Short of memory for another thread: the run goes on with those it has.
  }
  Work(&run);
  for (std::thread& worker : workers) worker.join();
  std::sort(run.retries.begin(), run.retries.end());
  // Alone, and on one thread: each of the writer's threads takes memory of its own.
  ConversionSettings alone = settings;
  alone.cores = nullptr;
  for (size_t i : run.retries) {
    if (Interrupted()) break;
    double seconds = 0;
    JobResult result = TimedConversion(jobs[i], alone, &seconds);
    Record(jobs[i], ForWantOfMemory(result) ? NotEnoughMemory(jobs[i], run.threads) : result, seconds, &run);
  }
  EndProgress(run.progress);
  if (verbosity == Verbosity::Normal && run.skips.size() <= kSkipsNamed) {
    for (const std::string& skip : run.skips) Say(run.progress, "skipped " + skip);
  }
  run.summary.interrupted = Interrupted();
  run.summary.notDone = jobs.size() - run.progress.done;
  return run.summary;
}
