/*
 * Plans a batch of conversions and runs it on several threads. PlanBatch expands folders into
 * files and settles each output path, marking clashes as refusals before any job starts. RunJobs
 * then lets the workers, the calling thread among them, draw job indexes from one atomic counter
 * and record results under one lock.
 */
#include "batch.h"

#include <stdio.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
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
  // Taken without the lock; summary and done change only under it, and showBar is fixed before the
  // workers start.
  std::atomic<size_t> next{0};
  std::mutex lock;
  Summary summary;
  size_t done = 0;
  bool showBar = false;
};

// Needs a total above 0, which RunJobs ensures by showing no bar for an empty list. With 3 of 8
// done, 40 * 3 / 8 gives 15 marks.
void DrawBar(const Progress& progress, size_t total) {
  size_t filled = kBarWidth * progress.done / total;
  std::string bar = std::string(filled, '#') + std::string(kBarWidth - filled, ' ');
  fprintf(stderr, "\r[%s] %zu/%zu", bar.c_str(), progress.done, total);
  fflush(stderr);
}

void ClearBar() { fprintf(stderr, "\r%*s\r", static_cast<int>(kBarWidth) + 30, ""); }

// Counting, message and redrawing share one lock, so a message never lands in the middle of
// another thread's bar.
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
  // The atomic increment hands each index to one thread; a worker stops at its first index past
  // the end.
  for (size_t i = progress->next++; i < jobs.size(); i = progress->next++) {
    Record(ConvertFile(jobs[i], settings), jobs.size(), progress);
  }
}

// Works for outputs that do not exist yet, since weakly_canonical resolves just the part of the
// path that does.
std::string Key(const std::string& path) {
  std::error_code failed;
  return NarrowPath(std::filesystem::weakly_canonical(FilesystemPath(path), failed).lexically_normal());
}

bool IsFolder(const std::string& path) {
  std::error_code failed;
  return std::filesystem::is_directory(FilesystemPath(path), failed);
}

// A file to convert, and the subfolder of the output folder that its output goes to.
struct Input {
  std::string path;
  std::filesystem::path subfolder;
  std::string refusal;  // set for a folder that could not be read
};

// Adds the pictures in `folder` (and, when `recursive`, in its subfolders except
// the one whose Key is `skipped`) in the order of their names.
void ListFolder(const std::string& folder, bool recursive, const std::string& skipped, std::vector<Input>* inputs) {
  namespace fs = std::filesystem;
  std::vector<Input> found;
  std::error_code failed;
  fs::path root = FilesystemPath(folder);
  for (fs::recursive_directory_iterator entry(root, failed), end; !failed && entry != end; entry.increment(failed)) {
    std::error_code ignored;
    std::string path = NarrowPath(entry->path());
    if (entry->is_directory(ignored)) {
      // Must come before the increment, which would otherwise descend. Skipping the output folder
      // keeps its files from becoming inputs.
      if (!recursive || Key(path) == skipped) entry.disable_recursion_pending();
    } else if (entry->is_regular_file(ignored) && FileKindOf(path) != FileKind::Other) {
      // For root `in`, the file `in/a/b.pcx` gets the subfolder `a`, which OutputPath recreates
      // below the output folder.
      found.push_back({path, entry->path().lexically_relative(root).parent_path(), ""});
    }
  }
  // Directory order is unspecified, and PlanBatch lets the first input claim an output, so sorting
  // makes the refusals repeatable.
  std::sort(found.begin(), found.end(), [](const Input& a, const Input& b) { return a.path < b.path; });
  // Files found before the error are kept; the failure becomes one more entry after them.
  if (failed) found.push_back({folder, {}, folder + ": cannot read the folder: " + failed.message()});
  inputs->insert(inputs->end(), found.begin(), found.end());
}

std::string OutputPath(const Input& input, const char* extension, const std::string& outputFolder) {
  if (outputFolder.empty()) return input.path.substr(0, input.path.size() - ExtensionOf(input.path).size()) + extension;
  std::filesystem::path stem = FilesystemPath(input.path).stem();
  return NarrowPath(FilesystemPath(outputFolder) / input.subfolder / stem) + extension;
}

bool OfOneSide(FileKind a, FileKind b) {
  return (a == FileKind::Pcx && b == FileKind::Pcx) || (IsReadPicture(a) && IsReadPicture(b));
}

}  // namespace

// Two PCX files count as two inputs, not as an input and its output.
bool AreInputAndOutput(const std::vector<std::string>& files) {
  return files.size() == 2 && !IsFolder(files[0]) && !IsFolder(files[1]) &&
         !OfOneSide(FileKindOf(files[0]), FileKindOf(files[1]));
}

std::vector<Job> PlanBatch(const std::vector<std::string>& arguments, const std::string& outputFolder, bool recursive) {
  std::string skipped = outputFolder.empty() ? "" : Key(outputFolder);
  std::vector<Input> inputs;
  for (const std::string& argument : arguments) {
    if (IsFolder(argument)) {
      ListFolder(argument, recursive, skipped, &inputs);
    } else {
      inputs.push_back({argument, {}, ""});
    }
  }
  std::map<std::string, std::string> inputByKey;
  // Filled before planning, because an output may hit an input that comes later in the list.
  for (const Input& input : inputs) inputByKey.emplace(Key(input.path), input.path);
  std::map<std::string, std::string> outputTakenBy;
  std::vector<Job> jobs;
  for (const Input& input : inputs) {
    if (!input.refusal.empty()) {
      jobs.push_back({input.path, "", input.refusal});
      continue;
    }
    FileKind kind = FileKindOf(input.path);
    Job job{input.path, OutputPath(input, kind == FileKind::Pcx ? kDecodedExtension : ".pcx", outputFolder), ""};
    std::string key = Key(job.output);
    if (kind == FileKind::Other) {
      job.refusal = input.path + ": not a " + KnownExtensionsText() + " file";
    } else if (inputByKey.count(key)) {
      // Only an accepted job claims its output. Given `x/a.pcx` and `y/a.pcx` with one output
      // folder, both map to the same name there, and the second is refused.
      job.refusal = job.output + ": would write over the input " + inputByKey[key];
    } else if (outputTakenBy.count(key)) {
      job.refusal = input.path + ": its output " + job.output + " is also that of " + outputTakenBy[key];
    } else {
      outputTakenBy.emplace(key, input.path);
    }
    jobs.push_back(job);
  }
  return jobs;
}

Summary RunJobs(const std::vector<Job>& jobs, unsigned threads, const ConversionSettings& settings) {
  Progress progress;
  progress.showBar = StandardErrorIsTerminal() && !jobs.empty();
  if (progress.showBar) DrawBar(progress, jobs.size());
  // The calling thread is one of the count: 8 threads for 3 jobs start 2 more, and a value of 0 or
  // 1 starts none.
  size_t count = threads < jobs.size() ? threads : jobs.size();
  std::vector<std::thread> workers;
  for (size_t t = 1; t < count; ++t) workers.emplace_back(Work, std::cref(jobs), std::cref(settings), &progress);
  Work(jobs, settings, &progress);
  // The workers hold a pointer to the local progress, so all must end before its summary is read
  // without the lock.
  for (std::thread& worker : workers) worker.join();
  if (progress.showBar) fputc('\n', stderr);
  return progress.summary;
}
