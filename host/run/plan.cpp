#include "run/plan.h"

#include <errno.h>

#include <algorithm>
#include <map>
#include <set>

#include "files/file_io.h"
#include "files/system.h"
#include "pictures/format.h"
#include "plugins/pcx_inspect.h"
#include "run/interrupts.h"
#include "run/standard_streams.h"

namespace {

namespace fs = std::filesystem;

bool IsFolder(const Path& path) {
  std::error_code failed;
  return fs::is_directory(path, failed);
}

bool Exists(const Path& path) {
  std::error_code failed;
  return fs::exists(path, failed);
}

// A pattern that the shell (or, on Windows, the start-up code) found no file for
// reaches the tool as it stands.
bool IsPattern(const Path& argument) { return PathText(argument).find_first_of("*?") != std::string::npos; }

JobResult Refused(const std::string& text) { return {Outcome::Failed, {FailureKind::Refused, text}}; }

// Whether each folder met ignores case, asked once per folder.
using CaseOfFolders = std::map<Path, bool>;

// A path as the file system tells files apart: absolute, without "." and "..", the
// links in the part that exists resolved, and its case folded where the folder
// ignores case.
std::string KeyOf(const Path& path, CaseOfFolders* folders) {
  std::error_code failed;
  Path full = fs::weakly_canonical(path, failed);
  if (failed) full = fs::absolute(path, failed);
  full = full.lexically_normal();
  auto known = folders->find(full.parent_path());
  if (known == folders->end())
    known = folders->emplace(full.parent_path(), FolderIgnoresCase(full.parent_path())).first;
  return known->second ? CaseFolded(full) : PathText(full);
}

// A file to convert, and the subfolder of the output folder that its output goes to.
struct Input {
  Path path;
  Path subfolder;
  std::optional<JobResult> planned;  // a refusal, or a link the walk does not follow
};

JobResult NotFollowed(const Path& path, bool folder) {
  return {Outcome::Skipped,
          {FailureKind::Refused,
           PathText(path) + (folder ? ": a link to a folder, not followed" : ": a link, not followed")}};
}

// Adds the pictures in `root` and, when `recursive`, in its subfolders except the
// one whose key is `skippedKey`, in the order of their paths.
void WalkFolder(const Path& root, bool recursive, const std::string& skippedKey, CaseOfFolders* folders,
                std::vector<Input>* inputs) {
  std::vector<Input> found;
  std::vector<std::pair<Path, Path>> pending{{root, {}}};
  while (!pending.empty() && !Interrupted()) {
    auto [folder, subfolder] = pending.back();
    pending.pop_back();
    std::vector<FolderEntry> entries;
    if (SystemError code = ListFolder(folder, &entries)) {
      found.push_back({folder,
                       {},
                       JobResult{Outcome::Failed,
                                 {FailureKind::InputOutput,
                                  PathText(folder) + ": cannot read the folder: " + SystemErrorText(code)}}});
      continue;
    }
    for (const FolderEntry& entry : entries) {
      Path path = folder / entry.name;
      bool picture = IsConverted(FormatOfName(entry.name));
      if (entry.kind == EntryKind::File && picture) found.push_back({path, subfolder, {}});
      if (entry.kind == EntryKind::FileLink && picture) found.push_back({path, {}, NotFollowed(path, false)});
      if (!recursive) continue;
      if (entry.kind == EntryKind::FolderLink) found.push_back({path, {}, NotFollowed(path, true)});
      if (entry.kind == EntryKind::Folder && (skippedKey.empty() || KeyOf(path, folders) != skippedKey)) {
        pending.push_back({path, subfolder / entry.name});
      }
    }
  }
  std::sort(found.begin(), found.end(), [](const Input& a, const Input& b) { return a.path < b.path; });
  inputs->insert(inputs->end(), found.begin(), found.end());
}

// Whether picload refuses the PCX file `path` for its kind, by its rules; not for
// a file that cannot be read, nor for one that is merely cut short, which no
// reader can make whole.
bool PicloadRefuses(const Path& path) {
  PcxFacts facts;
  Failure failure;
  return InspectPcx(path, &facts, &failure) && !facts.problem.empty() && !facts.cutShort;
}

// A PCX file becomes a PNG file; one that picload refuses becomes, in an output
// folder, a PCX file of the kind picload reads, under its own name.
Path OutputPath(const Input& input, const Path& outputFolder) {
  const Format* kind = FormatOfName(input.path);
  if (outputFolder.empty()) return WithExtension(input.path, OutputExtensionFor(kind));
  bool fixed = kind == &kPcxFormat && PicloadRefuses(input.path);
  return WithExtension(outputFolder / input.subfolder / input.path.filename(),
                       fixed ? kPcxFormat.extensions[0] : OutputExtensionFor(kind));
}

// Two PCX files are an input and its output while the second does not exist, and
// afterwards while picload refuses the first and takes the second, as such a
// conversion leaves them; other pairs of PCX files are two inputs.
bool ArePcxInputAndOutput(const Path& in, const Path& out, bool outMissing) {
  return outMissing || (PicloadRefuses(in) && !PicloadRefuses(out));
}

// An input that planning keeps, with what decides which files are whose output.
struct Candidate {
  std::string key;
  Path output;
  std::string outputKey;
  int64_t time = 0;
  bool repeated = false;  // the file was named before
  bool isOutput = false;  // another input's job writes it
};

// Of two files that are each other's output, the one that was there first: a
// newer one may be an output edited since, which must not be replaced from the
// file it was made from. Of two of one time, which each run leaves, the PCX file.
bool IsOriginal(const Candidate& a, const Path& aPath, const Candidate& b) {
  return a.time < b.time || (a.time == b.time && FormatOfName(aPath) == &kPcxFormat);
}

}  // namespace

Form ChooseForm(const std::vector<Path>& files, const Path& outputFolder) {
  Form form;
  bool streams = std::any_of(files.begin(), files.end(), IsStandardStream);
  if (streams && (files.size() != 2 || !outputFolder.empty())) {
    form.refusal =
        "- stands for standard input or output as IN or OUT of the two-file form: pcxconv - OUT.pcx, "
        "pcxconv IN.png - > OUT.pcx";
    return form;
  }
  if (streams) {
    form.inputAndOutput = true;
    return form;
  }
  if (files.size() != 2 || IsFolder(files[0])) return form;
  const Path& in = files[0];
  const Path& out = files[1];
  const Format* inKind = FormatOfName(in);
  const Format* outKind = FormatOfName(out);
  bool outMissing = !Exists(out) && !IsPattern(out);
  if (!outputFolder.empty()) {
    if (outMissing && CanConvert(inKind, outKind)) {
      Path meant = outputFolder / out.filename();
      form.refusal = "with -o every file named is an input, and there is no " + PathText(out) + "; to write " +
                     PathText(in) + " as " + PathText(meant) + ", write: pcxconv " + PathText(in) + " " +
                     PathText(meant);
    }
  } else if (IsFolder(out)) {
    form.refusal = PathText(out) + " is a folder; to convert " + PathText(in) + " into it, write: pcxconv -o " +
                   PathText(out) + " " + PathText(in);
  } else if (CanConvert(inKind, outKind) &&
             (inKind != &kPcxFormat || outKind != &kPcxFormat || ArePcxInputAndOutput(in, out, outMissing))) {
    form.inputAndOutput = true;
  } else if (outMissing && IsConverted(inKind)) {
    Path meant = WithExtension(out, OutputExtensionFor(inKind));
    form.refusal = "there is no " + PathText(out) + " to convert, and pcxconv does not turn " + PathText(in) +
                   " into " + PathText(out) + " (it turns " + ConversionsText() + "); to convert " + PathText(in) +
                   ", write: pcxconv " + PathText(in) + " " + PathText(meant);
  }
  return form;
}

std::vector<Job> PlanBatch(const std::vector<Path>& arguments, const Path& outputFolder, bool recursive) {
  CaseOfFolders folders;
  std::string skippedKey = outputFolder.empty() ? "" : KeyOf(outputFolder, &folders);
  std::vector<Input> inputs;
  for (const Path& argument : arguments) {
    if (IsFolder(argument)) {
      size_t before = inputs.size();
      WalkFolder(argument, recursive, skippedKey, &folders, &inputs);
      // A folder that was all there was to convert: the run did nothing.
      if (inputs.size() == before && arguments.size() == 1) {
        inputs.push_back({argument,
                          {},
                          Refused(PathText(argument) + ": no pictures in it" +
                                  (recursive ? "" : " (-r takes those in its subfolders too)"))});
      }
    } else if (!Exists(argument)) {
      Failure failure{FailureKind::InputOutput,
                      IsPattern(argument) ? "no file matches " + PathText(argument)
                                          : PathText(argument) + ": cannot open it: " + ErrorNumberText(ENOENT)};
      inputs.push_back({argument, {}, JobResult{Outcome::Failed, failure}});
    } else if (!IsConverted(FormatOfName(argument))) {
      inputs.push_back(
          {argument, {}, Refused(PathText(argument) + ": not a " + ExtensionsText(true, " or ") + " file")});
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
    if (!eachOthers || !IsOriginal(candidates[j], inputs[j].path, candidates[i])) candidates[j].isOutput = true;
  }

  std::map<std::string, Path> outputTakenBy;
  std::vector<Job> jobs;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const Input& input = inputs[i];
    const Candidate& candidate = candidates[i];
    if (input.planned) {
      jobs.push_back({input.path, Path(), input.planned});
    } else if (!candidate.repeated && !candidate.isOutput) {
      Job job{input.path, candidate.output, {}};
      auto taken = outputTakenBy.emplace(candidate.outputKey, input.path);
      if (!taken.second) {
        job.planned = Refused(PathText(input.path) + ": its output " + PathText(candidate.output) +
                              " is also that of " + PathText(taken.first->second));
      }
      jobs.push_back(job);
    }
  }
  return jobs;
}

bool ReadNameList(const Path& list, bool nulSeparated, std::vector<Path>* names, Failure* failure) {
  std::vector<uint8_t> bytes;
  if (!(IsStandardStream(list) ? ReadStandardInput(&bytes, failure) : ReadWholeFile(list, &bytes, failure))) {
    return false;
  }
  std::string text(bytes.begin(), bytes.end());
  bytes = std::vector<uint8_t>();
  const char kByteOrderMark[] = "\xEF\xBB\xBF";
  size_t start = text.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
  char end = nulSeparated ? '\0' : '\n';
  while (start < text.size()) {
    size_t stop = text.find(end, start);
    if (stop == std::string::npos) stop = text.size();
    size_t length = stop - start;
    if (!nulSeparated && length > 0 && text[stop - 1] == '\r') --length;
    if (length > 0) names->push_back(PathOfText(text.substr(start, length)));
    start = stop + 1;
  }
  return true;
}

std::vector<Path> FindLeftTemporaries(const std::vector<Job>& jobs) {
  std::set<Path> folders;
  for (const Job& job : jobs) {
    if (!job.planned) folders.insert(job.output.parent_path());
  }
  std::vector<Path> left;
  for (const Path& folder : folders) {
    std::vector<Path> found = TemporaryFilesIn(folder);
    left.insert(left.end(), found.begin(), found.end());
  }
  std::sort(left.begin(), left.end());
  return left;
}
