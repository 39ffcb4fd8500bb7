// pcxconv: a command-line host for the PCX plug-ins. It drives picload and
// picsave only through their exports, as any host application does.
#include <stdio.h>

#include <chrono>
#include <new>

#include "cli/demo.h"
#include "cli/info.h"
#include "cli/options.h"
#include "files/console.h"
#include "files/failure.h"
#include "pictures/format.h"
#include "pictures/pcx.h"
#include "plugins/plugin_calls.h"
#include "run/interrupts.h"
#include "run/outputs.h"
#include "run/plan.h"
#include "run/schedule.h"
#include "run/standard_streams.h"

#if defined(_WIN32)
#include "files/wide_text.h"
#endif

namespace {

bool LoadNeeded(const Path& folder, bool decoder, bool encoder, ConversionSettings* settings) {
  Failure failure;
  bool ok = (!decoder || LoadCodec(folder, kDecoderName, &settings->decoder, &failure)) &&
            (!encoder || LoadCodec(folder, kEncoderName, &settings->encoder, &failure));
  if (!ok) Print(stderr, "pcxconv: %s\n", failure.text.c_str());
  return ok;
}

// Makes the output folder and, for a recursive batch, the subfolders in it.
bool MakeOutputFolders(const Path& outputFolder, const std::vector<Job>& jobs) {
  std::vector<Path> folders{outputFolder};
  for (const Job& job : jobs) {
    if (!job.planned) folders.push_back(job.output.parent_path());
  }
  for (const Path& folder : folders) {
    std::error_code failed;
    if (!std::filesystem::create_directories(folder, failed) && failed) {
      Print(stderr, "pcxconv: %s: cannot make the folder: %s\n", PathText(folder).c_str(),
            ErrorCodeText(failed).c_str());
      return false;
    }
  }
  return true;
}

// IN or OUT "-": one conversion, and what it says goes to standard error, since
// standard output may carry the picture.
int RunThroughStandardStreams(const Options& options, ConversionSettings* settings, const Path& pluginFolder) {
  if (IsStandardStream(options.files[1]) && IsTerminal(stdout)) {
    Print(stderr,
          "pcxconv: standard output is a terminal: pcxconv writes a picture there only into a file or a "
          "pipe, as in pcxconv IN - > OUT\n");
    return kExitUsage;
  }
  if (!LoadNeeded(pluginFolder, true, true, settings)) return kExitFileFailed;
  auto start = std::chrono::steady_clock::now();
  CoreBudget cores;
  cores.cores = ProcessCores();
  settings->cores = &cores;
  JobResult result =
      ConvertThroughStandardStreams(options.files[0], options.files[1], options.standardOutputKind, *settings);
  settings->cores = nullptr;
  Summary summary;
  ++(result.outcome == Outcome::Converted ? summary.converted : summary.failed);
  summary.interrupted = Interrupted();
  if (result.outcome == Outcome::Failed) Print(stderr, "pcxconv: %s\n", result.failure.text.c_str());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (options.verbosity != Verbosity::Quiet) Print(stderr, "%s\n", SummaryText(summary, seconds).c_str());
  return ExitStatusOf(summary);
}

int RunConversions(const Options& options, ConversionSettings* settings, const Path& pluginFolder) {
  CatchInterrupts();
  auto start = std::chrono::steady_clock::now();
  std::vector<Path> files = options.files;  // none beside a list
  Failure failure;
  if (!options.filesFrom.empty() && !ReadNameList(options.filesFrom, options.nulSeparated, &files, &failure)) {
    Print(stderr, "pcxconv: --files-from %s: %s\n", PathText(options.filesFrom).c_str(), failure.text.c_str());
    return kExitUsage;
  }
  // A list's names are always a batch: its first two are no IN and OUT.
  Form form = options.filesFrom.empty() ? ChooseForm(files, options.outputFolder) : Form{};
  if (!form.refusal.empty()) {
    Print(stderr, "pcxconv: %s\n", form.refusal.c_str());
    return kExitUsage;
  }
  if (form.inputAndOutput && (IsStandardStream(files[0]) || IsStandardStream(files[1]))) {
    if (options.json) {
      Print(stderr,
            "pcxconv: --json reports on files, and - as IN or OUT converts one picture through the standard "
            "streams; name files, or leave out --json\n");
      return kExitUsage;
    }
    return RunThroughStandardStreams(options, settings, pluginFolder);
  }
  std::vector<Job> jobs = form.inputAndOutput ? std::vector<Job>{Job{files[0], files[1], {}}}
                                              : PlanBatch(files, options.outputFolder, options.recursive);
  bool decoding = false, encoding = false;
  for (const Job& job : jobs) {
    if (job.planned) continue;
    decoding |= FormatOfName(job.input) == &kPcxFormat;
    encoding |= FormatOfName(job.output) == &kPcxFormat;
  }
  if (!options.outputFolder.empty() && !MakeOutputFolders(options.outputFolder, jobs)) return kExitFileFailed;
  if (!LoadNeeded(pluginFolder, decoding, encoding, settings)) return kExitFileFailed;
  if (!options.paletteFile.empty() && !ReadPaletteFile(options.paletteFile, &settings->palette, &failure)) {
    Print(stderr, "pcxconv: --palette %s: %s\n", PathText(options.paletteFile).c_str(), failure.text.c_str());
    return kExitFileFailed;
  }
  // Every output decided before any is written: see run/outputs.h.
  for (Job& job : jobs) DecideOutput(options.force, &job);
  std::vector<Path> leftovers = FindLeftTemporaries(jobs);
  Summary summary = RunJobs(jobs, options.jobs, options.verbosity, options.json, *settings);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Standard output carries the JSON lines alone, for a program to read.
  if (options.json) Print(stdout, "%s\n", JsonSummary(summary, seconds).c_str());
  FILE* said = options.json ? stderr : stdout;
  if (options.verbosity != Verbosity::Quiet) {
    if (!options.json) Print(stdout, "%s\n", SummaryText(summary, seconds).c_str());
    if (!leftovers.empty()) {
      Print(said, "%zu temporary %s left by an earlier run that was cut short; remove %s once no run writes there:\n",
            leftovers.size(), leftovers.size() == 1 ? "file" : "files", leftovers.size() == 1 ? "it" : "them");
      for (const Path& path : leftovers) Print(said, "  %s\n", PathText(path).c_str());
    }
  }
  return ExitStatusOf(summary);
}

int RunPcxconv(int argc, char** argv) {
  Options options;
  int status = ParseOptions(argc, argv, &options);
  if (status >= 0) return status;
  ConversionSettings settings;
  settings.force = options.force;
  settings.dither = options.dither;
  Path pluginFolder = PluginFolder(options.pluginFolder);
  if (options.command == Command::Info) {
    // The header is the tool's own reading, so that info works without the plug-in.
    Failure failure;
    if (!LoadCodec(pluginFolder, kDecoderName, &settings.decoder, &failure)) {
      Print(stderr, "pcxconv: %s; the files are described by their headers alone\n", failure.text.c_str());
    }
    status = RunInfo(options.files, settings.decoder);
  } else if (options.command == Command::Demo) {
    Path folder = options.outputFolder.empty() ? Path(".") : options.outputFolder;
    std::error_code failed;
    std::filesystem::create_directories(folder, failed);
    status = LoadNeeded(pluginFolder, true, true, &settings) ? RunDemo(folder, settings) : kExitFileFailed;
  } else {
    status = RunConversions(options, &settings, pluginFolder);
  }
  UnloadPlugin(&settings.decoder);
  UnloadPlugin(&settings.encoder);
  return status;
}

// A conversion that runs out of memory is tried again or fails by itself; memory
// that runs out outside one (standard input, a list of millions of names) ends the
// run with words, where the runtime would abort. The words go out without taking
// memory.
int RunPcxconvInMemory(int argc, char** argv) {
  try {
    return RunPcxconv(argc, argv);
  } catch (const std::bad_alloc&) {
    fputs("pcxconv: not enough memory to go on\n", stderr);
    return kExitFileFailed;
  }
}

}  // namespace

#if defined(_WIN32)
// cmd.exe hands a pattern such as *.pcx over as it stands; the start-up code of
// mingw-w64 expands it, as a Unix shell does, when this is set (for wmain by the
// files' UTF-16 names; a pattern that matches nothing stays as it is).
extern "C" {
int _dowildcard = -1;
}

// The arguments come in UTF-16, as the system has them, whatever the ANSI code
// page, and go on in UTF-8.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(Utf8FromWide(argv[i]));
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(&argument[0]);
  pointers.push_back(nullptr);
  return RunPcxconvInMemory(argc, pointers.data());
}
#else
int main(int argc, char** argv) { return RunPcxconvInMemory(argc, argv); }
#endif
