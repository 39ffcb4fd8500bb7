#include "run/batch.h"

#include <errno.h>
#include <stdio.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "files/console.h"
#include "files/file_io.h"
#include "plugins/ansi_paths.h"
#include "run/interrupts.h"
#include "run/job_memory.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kBarWidth = 40;
// How often a job that waits for memory looks whether the run was interrupted.
constexpr auto kInterruptPoll = std::chrono::milliseconds(50);

bool StandardErrorIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr));
#else
  return isatty(fileno(stderr));
#endif
}

bool IsFolder(const std::string& path) {
  std::error_code failed;
  return fs::is_directory(FilesystemPath(path), failed);
}

bool Exists(const std::string& path) {
  std::error_code failed;
  return fs::exists(FilesystemPath(path), failed);
}

// A pattern that the shell (or, on Windows, the start-up code) found no file for
// reaches the tool as it stands.
bool IsPattern(const std::string& argument) { return argument.find_first_of("*?") != std::string::npos; }

// ---- Planning ----

// Whether each folder met ignores case, asked once per folder.
using CaseOfFolders = std::map<std::string, bool>;

// A path as the file system tells files apart: absolute, without "." and "..", the
// links in the part that exists resolved, and its case folded where the folder
// ignores case.
std::string KeyOf(const std::string& path, CaseOfFolders* folders) {
  std::error_code failed;
  fs::path full = fs::weakly_canonical(FilesystemPath(path), failed);
  if (failed) full = fs::absolute(FilesystemPath(path), failed);
  std::string key = NarrowPath(full.lexically_normal());
  std::string folder = NarrowPath(full.lexically_normal().parent_path());
  auto known = folders->find(folder);
  if (known == folders->end()) known = folders->emplace(folder, FolderIgnoresCase(folder)).first;
  return known->second ? CaseFolded(key) : key;
}

// A file to convert, and the subfolder of the output folder that its output goes to.
struct Input {
  std::string path;
  fs::path subfolder;
  std::optional<JobResult> planned;  // a refusal, or a link the walk does not follow
};

JobResult NotFollowed(const std::string& path, bool folder) {
  return {Outcome::Skipped, path + (folder ? ": a link to a folder, not followed" : ": a link, not followed")};
}

// Adds the pictures in `root` and, when `recursive`, in its subfolders except the
// one whose key is `skippedKey`, in the order of their paths.
void WalkFolder(const std::string& root, bool recursive, const std::string& skippedKey, CaseOfFolders* folders,
                std::vector<Input>* inputs) {
  std::vector<Input> found;
  std::vector<std::pair<std::string, fs::path>> pending{{root, {}}};
  while (!pending.empty() && !Interrupted()) {
    auto [folder, subfolder] = pending.back();
    pending.pop_back();
    std::vector<FolderEntry> entries;
    std::string error;
    if (!ListFolder(folder, &entries, &error)) {
      found.push_back({folder, {}, JobResult{Outcome::Failed, folder + ": cannot read the folder: " + error}});
      continue;
    }
    for (const FolderEntry& entry : entries) {
      std::string path = NarrowPath(FilesystemPath(folder) / FilesystemPath(entry.name));
      bool picture = IsPictureInput(FileKindOf(entry.name));
      if (entry.kind == EntryKind::File && picture) found.push_back({path, subfolder, {}});
      if (entry.kind == EntryKind::FileLink && picture) found.push_back({path, {}, NotFollowed(path, false)});
      if (!recursive) continue;
      if (entry.kind == EntryKind::FolderLink) found.push_back({path, {}, NotFollowed(path, true)});
      if (entry.kind == EntryKind::Folder && (skippedKey.empty() || KeyOf(path, folders) != skippedKey)) {
        pending.push_back({path, subfolder / FilesystemPath(entry.name)});
      }
    }
  }
  std::sort(found.begin(), found.end(), [](const Input& a, const Input& b) { return a.path < b.path; });
  inputs->insert(inputs->end(), found.begin(), found.end());
}

std::string OutputPath(const Input& input, const std::string& outputFolder) {
  const char* extension = OutputExtensionFor(FileKindOf(input.path));
  if (outputFolder.empty()) return input.path.substr(0, input.path.size() - ExtensionOf(input.path).size()) + extension;
  return NarrowPath(FilesystemPath(outputFolder) / input.subfolder / FilesystemPath(input.path).stem()) + extension;
}

// An input that planning keeps, with what decides which files are whose output.
struct Candidate {
  std::string key;
  std::string output;
  std::string outputKey;
  int64_t time = 0;
  bool repeated = false;  // the file was named before
  bool isOutput = false;  // another input's job writes it
};

// Of two files that are each other's output, the one that was there first.
bool IsOriginal(const Candidate& a, size_t aIndex, const Candidate& b, size_t bIndex) {
  return a.time < b.time || (a.time == b.time && aIndex < bIndex);
}

// ---- Running ----

// Shared by the threads of a run.
struct Run {
  const std::vector<Job>* jobs;
  const ConversionSettings* settings;
  Verbosity verbosity;
  size_t threads;
  std::atomic<size_t> next{0};
  std::mutex lock;  // guards what follows
  std::condition_variable memoryFreed;
  uint64_t memoryBudget = 0;
  uint64_t memoryTaken = 0;
  size_t running = 0;
  Summary summary;
  size_t done = 0;
  bool showBar = false;
  std::vector<size_t> retries;  // jobs that failed for memory beside others
};

void DrawBar(const Run& run) {
  size_t total = run.jobs->size();
  size_t filled = kBarWidth * run.done / total;
  std::string bar = std::string(filled, '#') + std::string(kBarWidth - filled, ' ');
  fprintf(stderr, "\r[%s] %zu/%zu", bar.c_str(), run.done, total);
  fflush(stderr);
}

void ClearBar() { fprintf(stderr, "\r%*s\r", static_cast<int>(kBarWidth) + 30, ""); }

// Prints `line` to standard error, above the bar. The caller holds the lock.
void Say(const Run& run, const std::string& line) {
  if (run.showBar) ClearBar();
  Print(stderr, "pcxconv: %s\n", line.c_str());
}

void Record(const JobResult& result, Run* run) {
  std::lock_guard<std::mutex> hold(run->lock);
  Summary& summary = run->summary;
  bool skip = result.outcome == Outcome::UpToDate || result.outcome == Outcome::Skipped;
  if (result.outcome == Outcome::Interrupted) return;
  ++run->done;
  ++(result.outcome == Outcome::Converted  ? summary.converted
     : result.outcome == Outcome::UpToDate ? summary.upToDate
     : result.outcome == Outcome::Skipped  ? summary.skipped
                                           : summary.failed);
  if (result.outcome == Outcome::Failed) Say(*run, result.message);
  if (skip && run->verbosity == Verbosity::Verbose) Say(*run, "skipped " + result.message);
  if (run->showBar) DrawBar(*run);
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

void Work(Run* run) {
  while (!Interrupted()) {
    size_t i = run->next++;
    if (i >= run->jobs->size()) return;
    const Job& job = (*run->jobs)[i];
    if (job.planned) {
      Record(*job.planned, run);
      continue;
    }
    JobMemory need = EstimateJobMemory(job);
    if (!TakeMemory(need.bytes, run)) return;
    JobResult result = ConvertFile(job, *run->settings);
    GiveMemory(need.bytes, run);
    if (result.outcome == Outcome::OutOfMemory) {
      std::lock_guard<std::mutex> hold(run->lock);
      run->retries.push_back(i);
      if (run->verbosity == Verbosity::Verbose) {
        Say(*run, job.input + ": not enough memory beside the other conversions; it is tried again alone at the end");
      }
      continue;
    }
    Record(result, run);
  }
}

std::string NotEnoughMemory(const Job& job, size_t threads) {
  JobMemory need = EstimateJobMemory(job);
  std::string size = need.width ? " (" + std::to_string(need.width) + " x " + std::to_string(need.height) + ")" : "";
  return "not enough memory for " + job.input + size + (threads > 1 ? ": try -j 1" : "");
}

}  // namespace

Form ChooseForm(const std::vector<std::string>& files, const std::string& outputFolder) {
  Form form;
  if (files.size() != 2 || IsFolder(files[0])) return form;
  const std::string& in = files[0];
  const std::string& out = files[1];
  FileKind inKind = FileKindOf(in);
  FileKind outKind = FileKindOf(out);
  bool outMissing = !Exists(out) && !IsPattern(out);
  if (!outputFolder.empty()) {
    if (outMissing && CanConvert(inKind, outKind)) {
      std::string meant = NarrowPath(FilesystemPath(outputFolder) / FilesystemPath(out).filename());
      form.refusal = "with -o every file named is an input, and there is no " + out + "; to write " + in + " as " +
                     meant + ", write: pcxconv " + in + " " + meant;
    }
  } else if (IsFolder(out)) {
    form.refusal = out + " is a folder; to convert " + in + " into it, write: pcxconv -o " + out + " " + in;
  } else if (CanConvert(inKind, outKind)) {
    form.inputAndOutput = true;
  } else if (outMissing && IsPictureInput(inKind)) {
    std::string meant = out.substr(0, out.size() - ExtensionOf(out).size()) + OutputExtensionFor(inKind);
    form.refusal = "there is no " + out + " to convert, and pcxconv does not turn " + in + " into " + out +
                   " (it turns .pcx files into .png or .bmp files, and .png, .bmp, .jpg, .gif or .tif files into .pcx "
                   "files); to convert " +
                   in + ", write: pcxconv " + in + " " + meant;
  }
  return form;
}

std::vector<Job> PlanBatch(const std::vector<std::string>& arguments, const std::string& outputFolder, bool recursive) {
  CaseOfFolders folders;
  std::string skippedKey = outputFolder.empty() ? "" : KeyOf(outputFolder, &folders);
  std::vector<Input> inputs;
  for (const std::string& argument : arguments) {
    if (IsFolder(argument)) {
      WalkFolder(argument, recursive, skippedKey, &folders, &inputs);
    } else if (!Exists(argument)) {
      std::string reason =
          IsPattern(argument) ? "no file matches " + argument : argument + ": cannot open it: " + FileErrorText(ENOENT);
      inputs.push_back({argument, {}, JobResult{Outcome::Failed, reason}});
    } else if (!IsPictureInput(FileKindOf(argument))) {
      inputs.push_back(
          {argument, {}, JobResult{Outcome::Failed, argument + ": not a " + KnownExtensionsText() + " file"}});
    } else {
      inputs.push_back({argument, {}, {}});
    }
  }

  std::vector<Candidate> candidates(inputs.size());
  std::map<std::string, size_t> candidateByKey;
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i].planned) continue;
    Candidate& candidate = candidates[i];
    candidate.key = KeyOf(inputs[i].path, &folders);
    candidate.repeated = !candidateByKey.emplace(candidate.key, i).second;
    candidate.output = OutputPath(inputs[i], outputFolder);
    candidate.outputKey = KeyOf(candidate.output, &folders);
    LastWriteTime(inputs[i].path, &candidate.time);
  }
  // A file is the output of the input whose output it would be, unless that input
  // is its own output in turn and came later.
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i].planned || candidates[i].repeated) continue;
    auto written = candidateByKey.find(candidates[i].outputKey);
    if (written == candidateByKey.end() || written->second == i) continue;
    size_t j = written->second;
    bool eachOthers = candidates[j].outputKey == candidates[i].key;
    if (!eachOthers || !IsOriginal(candidates[j], j, candidates[i], i)) candidates[j].isOutput = true;
  }

  std::map<std::string, std::string> outputTakenBy;
  std::vector<Job> jobs;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const Input& input = inputs[i];
    const Candidate& candidate = candidates[i];
    if (input.planned) {
      jobs.push_back({input.path, "", input.planned});
    } else if (!candidate.repeated && !candidate.isOutput) {
      Job job{input.path, candidate.output, {}};
      auto taken = outputTakenBy.emplace(candidate.outputKey, input.path);
      if (!taken.second) {
        job.planned = JobResult{Outcome::Failed, input.path + ": its output " + candidate.output + " is also that of " +
                                                     taken.first->second};
      }
      jobs.push_back(job);
    }
  }
  return jobs;
}

Summary RunJobs(const std::vector<Job>& jobs, unsigned threads, Verbosity verbosity,
                const ConversionSettings& settings) {
  Run run;
  run.jobs = &jobs;
  run.settings = &settings;
  run.verbosity = verbosity;
  unsigned wanted = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
  run.threads = std::min<size_t>(wanted, jobs.size());
  run.memoryBudget = MemoryForJobs();
  run.showBar = verbosity != Verbosity::Quiet && StandardErrorIsTerminal() && !jobs.empty();
  if (run.showBar) DrawBar(run);
  std::vector<std::thread> workers;
  try {
    for (size_t t = 1; t < run.threads; ++t) workers.emplace_back(Work, &run);
  } catch (const std::system_error&) {
    // Short of memory for another thread: the run goes on with those it has.
  }
  Work(&run);
  for (std::thread& worker : workers) worker.join();
  std::sort(run.retries.begin(), run.retries.end());
  for (size_t i : run.retries) {
    if (Interrupted()) break;
    JobResult result = ConvertFile(jobs[i], settings);
    if (result.outcome == Outcome::OutOfMemory) result = {Outcome::Failed, NotEnoughMemory(jobs[i], run.threads)};
    Record(result, &run);
  }
  if (run.showBar) fputc('\n', stderr);
  run.summary.interrupted = Interrupted();
  run.summary.notDone = jobs.size() - run.done;
  return run.summary;
}

std::string SummaryText(const Summary& summary, double seconds) {
  char text[200];
  if (summary.interrupted) {
    snprintf(text, sizeof text,
             "interrupted after %.2f s: %zu converted, %zu failed, %zu up to date, %zu skipped, "
             "%zu not done",
             seconds, summary.converted, summary.failed, summary.upToDate, summary.skipped, summary.notDone);
  } else {
    snprintf(text, sizeof text, "%zu converted, %zu failed, %zu up to date, %zu skipped in %.2f s", summary.converted,
             summary.failed, summary.upToDate, summary.skipped, seconds);
  }
  return text;
}

std::vector<std::string> FindLeftTemporaries(const std::vector<Job>& jobs) {
  std::map<std::string, std::set<std::string>> outputsByFolder;
  for (const Job& job : jobs) {
    if (job.planned) continue;
    fs::path output = FilesystemPath(job.output);
    outputsByFolder[NarrowPath(output.parent_path())].insert(NarrowPath(output.filename()));
  }
  std::vector<std::string> left;
  for (const auto& [folder, outputs] : outputsByFolder) {
    std::vector<FolderEntry> entries;
    std::string error;
    if (!ListFolder(folder.empty() ? "." : folder, &entries, &error)) continue;
    for (const FolderEntry& entry : entries) {
      if (entry.kind == EntryKind::File &&
          (outputs.count(OutputNameOfTemporary(entry.name)) || IsStandInName(entry.name))) {
        left.push_back(NarrowPath(FilesystemPath(folder) / FilesystemPath(entry.name)));
      }
    }
  }
  std::sort(left.begin(), left.end());
  return left;
}
