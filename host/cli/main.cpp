// pcxconv: a command-line host for the PCX plug-ins. It drives picload and
// picsave only through their exports, as any host application does.
#include <stdio.h>

#include <chrono>
#include <filesystem>

#include "cli/demo.h"
#include "cli/options.h"
#include "files/console.h"
#include "files/file_io.h"
#include "plugins/pcx_inspect.h"
#include "plugins/plugin_calls.h"
#include "run/batch.h"
#include "run/interrupts.h"
#if defined(_WIN32)
#include "files/wide_text.h"
#endif

namespace {

bool LoadNeeded(const std::string& folder, bool decoder, bool encoder, ConversionSettings* settings) {
  std::string error;
  bool ok = (!decoder || LoadCodec(folder, kDecoderName, &settings->decoder, &error)) &&
            (!encoder || LoadCodec(folder, kEncoderName, &settings->encoder, &error));
  if (!ok) Print(stderr, "pcxconv: %s\n", error.c_str());
  return ok;
}

// The header is the tool's own reading, so that info works without the plug-in;
// with it, picload's answer is added.
int RunInfo(const std::vector<std::string>& files, const std::string& pluginFolder, ConversionSettings* settings) {
  std::string loadError;
  bool loaded = LoadCodec(pluginFolder, kDecoderName, &settings->decoder, &loadError);
  if (!loaded) Print(stderr, "pcxconv: %s; the files are described by their headers alone\n", loadError.c_str());
  int status = kExitDone;
  for (const std::string& path : files) {
    PcxFacts facts;
    std::string error;
    if (!InspectPcx(path, &facts, &error)) {
      Print(stderr, "pcxconv: %s: %s\n", path.c_str(), error.c_str());
      status = kExitFileFailed;
      continue;
    }
    Print(stdout, "%s\n%s", path.c_str(), PcxFactsText(facts).c_str());
    std::vector<uint8_t> decoded;
    bool accepted = loaded ? DecodePcx(settings->decoder, path, &decoded, &error) : facts.problem.empty();
    if (!loaded) {
      Print(stdout, "  picload: not loaded; by its header and data it would %s\n",
            accepted ? "accept it" : ("refuse it: " + facts.problem).c_str());
    } else if (accepted) {
      Print(stdout, "  picload: accepts it\n");
    } else {
      Print(stdout, "  picload: refuses it: %s\n",
            error.empty() ? "picload refuses it, though the file looks whole (out of memory?)" : error.c_str());
    }
    if (!accepted) status = kExitFileFailed;
  }
  return status;
}

// Makes the output folder and, for a recursive batch, the subfolders in it.
bool MakeOutputFolders(const std::string& outputFolder, const std::vector<Job>& jobs) {
  std::vector<std::filesystem::path> folders{FilesystemPath(outputFolder)};
  for (const Job& job : jobs) {
    if (!job.planned) folders.push_back(FilesystemPath(job.output).parent_path());
  }
  for (const std::filesystem::path& folder : folders) {
    std::error_code failed;
    if (!std::filesystem::create_directories(folder, failed) && failed) {
      Print(stderr, "pcxconv: %s: cannot make the folder: %s\n", NarrowPath(folder).c_str(),
            FileErrorText(failed).c_str());
      return false;
    }
  }
  return true;
}

int RunConversions(const Options& options, ConversionSettings* settings, const std::string& pluginFolder) {
  CatchInterrupts();
  Form form = ChooseForm(options.files, options.outputFolder);
  if (!form.refusal.empty()) {
    Print(stderr, "pcxconv: %s\n", form.refusal.c_str());
    return kExitUsage;
  }
  auto start = std::chrono::steady_clock::now();
  std::vector<Job> jobs = form.inputAndOutput ? std::vector<Job>{Job{options.files[0], options.files[1], {}}}
                                              : PlanBatch(options.files, options.outputFolder, options.recursive);
  bool decoding = false, encoding = false;
  for (const Job& job : jobs) {
    if (job.planned) continue;
    decoding |= FileKindOf(job.input) == FileKind::Pcx;
    encoding |= FileKindOf(job.input) != FileKind::Pcx;
  }
  if (!options.outputFolder.empty() && !MakeOutputFolders(options.outputFolder, jobs)) return kExitFileFailed;
  if (!LoadNeeded(pluginFolder, decoding, encoding, settings)) return kExitFileFailed;
  std::vector<std::string> leftovers = FindLeftTemporaries(jobs);
  Summary summary = RunJobs(jobs, options.jobs, options.verbosity, *settings);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (options.verbosity != Verbosity::Quiet) {
    Print(stdout, "%s\n", SummaryText(summary, seconds).c_str());
    if (!leftovers.empty()) {
      Print(stdout, "%zu temporary %s left by an earlier run that was cut short; remove %s once no run writes there:\n",
            leftovers.size(), leftovers.size() == 1 ? "file" : "files", leftovers.size() == 1 ? "it" : "them");
      for (const std::string& path : leftovers) Print(stdout, "  %s\n", path.c_str());
    }
  }
  return summary.interrupted ? kExitInterrupted : summary.failed ? kExitFileFailed : kExitDone;
}

}  // namespace

#if defined(_WIN32)
// cmd.exe hands a pattern such as *.pcx over as it stands; the start-up code of
// mingw-w64 expands it, as a Unix shell does, when this is set (for wmain by the
// files' UTF-16 names; a pattern that matches nothing stays as it is).
extern "C" {
int _dowildcard = -1;
}
#endif

static int RunPcxconv(int argc, char** argv) {
  Options options;
  int status = ParseOptions(argc, argv, &options);
  if (status >= 0) return status;
  ConversionSettings settings;
  settings.force = options.force;
  settings.dither = options.dither;
  std::string pluginFolder = PluginFolder(options.pluginFolder);
  if (options.command == Command::Info) {
    status = RunInfo(options.files, pluginFolder, &settings);
  } else if (options.command == Command::Demo) {
    std::string folder = options.outputFolder.empty() ? "." : options.outputFolder;
    std::error_code failed;
    std::filesystem::create_directories(FilesystemPath(folder), failed);
    status = LoadNeeded(pluginFolder, true, true, &settings) ? RunDemo(folder, settings) : kExitFileFailed;
  } else {
    status = RunConversions(options, &settings, pluginFolder);
  }
  UnloadPlugin(&settings.decoder);
  UnloadPlugin(&settings.encoder);
  return status;
}

#if defined(_WIN32)
// The arguments come in UTF-16, as the system has them, whatever the ANSI code
// page, and go on in UTF-8.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(Utf8FromWide(argv[i]));
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(&argument[0]);
  pointers.push_back(nullptr);
  return RunPcxconv(argc, pointers.data());
}
#else
int main(int argc, char** argv) { return RunPcxconv(argc, argv); }
#endif
