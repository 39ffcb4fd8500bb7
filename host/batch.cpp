#include "batch.h"

#include <stdio.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "file_io.h"

namespace {

constexpr size_t kBarWidth = 40;

bool StandardErrorIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr));
#else
  return isatty(fileno(stderr));
#endif
}

// Shared by the worker threads: the next job to take and what came of those done.
struct Progress {
  std::atomic<size_t> next{0};
  std::mutex lock;
  Summary summary;
  size_t done = 0;
  bool showBar = false;
};

void DrawBar(const Progress& progress, size_t total) {
  size_t filled = kBarWidth * progress.done / total;
  std::string bar = std::string(filled, '#') + std::string(kBarWidth - filled, ' ');
  fprintf(stderr, "\r[%s] %zu/%zu", bar.c_str(), progress.done, total);
  fflush(stderr);
}

void ClearBar() { fprintf(stderr, "\r%*s\r", static_cast<int>(kBarWidth) + 30, ""); }

void Record(const JobResult& result, size_t total, Progress* progress) {
  std::lock_guard<std::mutex> hold(progress->lock);
  ++progress->done;
  Summary& summary = progress->summary;
  ++(result.outcome == Outcome::Converted ? summary.converted
     : result.outcome == Outcome::Failed  ? summary.failed
                                          : summary.skipped);
  if (!result.message.empty()) {
    if (progress->showBar) ClearBar();
    fprintf(stderr, "pcxconv: %s%s\n", result.outcome == Outcome::Skipped ? "skipped " : "", result.message.c_str());
  }
  if (progress->showBar) DrawBar(*progress, total);
}

void Work(const std::vector<Job>& jobs, const ConversionSettings& settings, Progress* progress) {
  for (size_t i = progress->next++; i < jobs.size(); i = progress->next++) {
    Record(ConvertFile(jobs[i], settings), jobs.size(), progress);
  }
}

std::string Key(const std::string& path) {
  std::error_code failed;
  return NarrowPath(std::filesystem::weakly_canonical(FilesystemPath(path), failed).lexically_normal());
}

}  // namespace

std::vector<Job> PlanBatch(const std::vector<std::string>& inputs, const std::string& folder) {
  std::map<std::string, std::string> inputByKey;
  for (const std::string& input : inputs) inputByKey.emplace(Key(input), input);
  std::map<std::string, std::string> outputTakenBy;
  std::vector<Job> jobs;
  for (const std::string& input : inputs) {
    FileKind kind = FileKindOf(input);
    std::filesystem::path stem = FilesystemPath(input).stem();
    const char* extension = kind == FileKind::Pcx ? DecodedExtension() : ".pcx";
    std::string output = NarrowPath(FilesystemPath(folder) / stem) + extension;
    Job job{input, output, ""};
    std::string key = Key(output);
    if (kind == FileKind::Other) {
      job.refusal = input + ": not a .pcx, " + (CanUsePng() ? ".png or " : "") + ".bmp file";
    } else if (inputByKey.count(key)) {
      job.refusal = output + ": would write over the input " + inputByKey[key];
    } else if (outputTakenBy.count(key)) {
      job.refusal = input + ": its output " + output + " is also that of " + outputTakenBy[key];
    } else {
      outputTakenBy.emplace(key, input);
    }
    jobs.push_back(job);
  }
  return jobs;
}

Summary RunJobs(const std::vector<Job>& jobs, unsigned threads, const ConversionSettings& settings) {
  Progress progress;
  progress.showBar = StandardErrorIsTerminal() && !jobs.empty();
  if (progress.showBar) DrawBar(progress, jobs.size());
  size_t count = threads < jobs.size() ? threads : jobs.size();
  std::vector<std::thread> workers;
  for (size_t t = 1; t < count; ++t) workers.emplace_back(Work, std::cref(jobs), std::cref(settings), &progress);
  Work(jobs, settings, &progress);
  for (std::thread& worker : workers) worker.join();
  if (progress.showBar) fputc('\n', stderr);
  return progress.summary;
}
