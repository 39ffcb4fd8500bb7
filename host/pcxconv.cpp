// pcxconv: a command-line host for the PCX plug-ins. It drives picload and
// picsave only through their exports, as any host application does.
#include <stdio.h>

#include <chrono>
#include <filesystem>

#include "batch.h"
#include "console.h"
#include "demo.h"
#include "file_io.h"
#include "options.h"
#include "pcx_inspect.h"
#include "plugin_calls.h"
#if defined(_WIN32)
#include "wide_text.h"
#endif

namespace {

bool LoadNeeded(const std::string& folder, bool decoder, bool encoder, ConversionSettings* settings) {
  std::string error;
  bool ok = (!decoder || LoadCodec(folder, kDecoderName, &settings->decoder, &error)) &&
            (!encoder || LoadCodec(folder, kEncoderName, &settings->encoder, &error));
  if (!ok) Print(stderr, "pcxconv: %s\n", error.c_str());
  return ok;
}

int RunInfo(const std::vector<std::string>& files, const ConversionSettings& settings) {
  int status = 0;
  for (const std::string& path : files) {
    PcxFacts facts;
    std::string error;
    if (!InspectPcx(path, &facts, &error)) {
      Print(stderr, "pcxconv: %s: %s\n", path.c_str(), error.c_str());
      status = 1;
      continue;
    }
    std::vector<uint8_t> decoded;
    bool accepted = DecodePcx(settings.decoder, path, &decoded, &error);
    Print(stdout, "%s\n%s", path.c_str(), PcxFactsText(facts).c_str());
    if (accepted) {
      Print(stdout, "  picload: accepts it\n");
    } else {
      Print(stdout, "  picload: refuses it: %s\n", error.c_str());
      status = 1;
    }
  }
  return status;
}

// Makes the output folder and, for a recursive batch, the subfolders in it.
bool MakeOutputFolders(const std::string& outputFolder, const std::vector<Job>& jobs) {
  std::vector<std::filesystem::path> folders{FilesystemPath(outputFolder)};
  for (const Job& job : jobs) {
    if (job.refusal.empty()) folders.push_back(FilesystemPath(job.output).parent_path());
  }
  for (const std::filesystem::path& folder : folders) {
    std::error_code failed;
    if (!std::filesystem::create_directories(folder, failed) && failed) {
      Print(stderr, "pcxconv: %s: cannot make the folder: %s\n", NarrowPath(folder).c_str(), ErrorText(failed).c_str());
      return false;
    }
  }
  return true;
}

int RunConversions(const Options& options, ConversionSettings* settings, const std::string& pluginFolder) {
  std::vector<Job> jobs = options.outputFolder.empty() && AreInputAndOutput(options.files)
                              ? std::vector<Job>{Job{options.files[0], options.files[1], ""}}
                              : PlanBatch(options.files, options.outputFolder, options.recursive);
  bool decoding = false, encoding = false;
  for (const Job& job : jobs) {
    if (!job.refusal.empty()) continue;
    decoding |= FileKindOf(job.input) == FileKind::Pcx;
    encoding |= FileKindOf(job.output) == FileKind::Pcx;
  }
  if (!options.outputFolder.empty() && !MakeOutputFolders(options.outputFolder, jobs)) return 1;
  if (!LoadNeeded(pluginFolder, decoding, encoding, settings)) return 1;
  auto start = std::chrono::steady_clock::now();
  Summary summary = RunJobs(jobs, options.jobs, *settings);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Print(stdout, "%zu converted, %zu failed, %zu skipped in %.2f s\n", summary.converted, summary.failed,
        summary.skipped, seconds);
  return summary.failed ? 1 : 0;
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
    status = LoadNeeded(pluginFolder, true, false, &settings) ? RunInfo(options.files, settings) : 1;
  } else if (options.command == Command::Demo) {
    std::string folder = options.outputFolder.empty() ? "." : options.outputFolder;
    std::error_code failed;
    std::filesystem::create_directories(FilesystemPath(folder), failed);
    status = LoadNeeded(pluginFolder, true, true, &settings) ? RunDemo(folder, settings) : 1;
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
