/*
 * Turns the command line into Options. CLI11 parses into Typed, CheckTyped judges the texts and
 * combinations, and ParseOptions then copies them over as paths and enums; a few flags go straight
 * into Options. Refusals are worded here and not by CLI11. The help text draws on the tables of
 * formats and exit statuses that the program shares, so it follows changes to them.
 */
#include "cli/options.h"

#include <stdio.h>
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include <CLI/CLI.hpp>
#include <memory>
#include <sstream>
#include <string>

#include "files/console.h"
#include "pictures/format.h"
#include "plugins/plugin_calls.h"
#include "run/outcome.h"

namespace {

#if defined(_WIN32)
// The variable as a user of this system's shell would write it, for the help text.
const std::string kPluginVariable = std::string("%") + kPluginFolderVariable + "%";
#else
const std::string kPluginVariable = std::string("$") + kPluginFolderVariable;
#endif

const char kUsage[] =
    "Usage: pcxconv [OPTIONS] IN OUT             IN.pcx to OUT.png or OUT.bmp, or any picture to OUT.pcx\n"
    "       pcxconv [OPTIONS] FILE|FOLDER...     each to the other side, beside it or into -o DIR\n"
    "       pcxconv [OPTIONS] --files-from LIST  the files and folders that LIST names (- for standard input)\n"
    "       pcxconv info [OPTIONS] FILE.pcx...   header fields, why picload refuses a file, how to convert it\n"
    "       pcxconv demo [OPTIONS]               a drawn test card to PCX and back\n";

// The exit statuses as --help lists them: "0 when every file is done (...), 1 when
// a file failed, ...".
std::string ExitStatusText() {
  // The count comes from the table itself, so a status added there appears in the help.
  std::string text;
  constexpr size_t kCount = sizeof kExitStatuses / sizeof kExitStatuses[0];
  for (size_t i = 0; i < kCount; ++i) {
    text +=
        std::string(i == 0 ? "" : ", ") + std::to_string(kExitStatuses[i].code) + " when " + kExitStatuses[i].meaning;
  }
  return text;
}

// Text of any length, broken into lines of at most 80 characters.
std::string Wrapped(const std::string& text) {
  std::string lines, word, line;
  // Runs one step past the end, so that the end of the text closes the last word and line just as
  // a separator would.
  for (size_t at = 0; at <= text.size(); ++at) {
    if (at < text.size() && text[at] != ' ' && text[at] != '\n') {
      word += text[at];
      continue;
    }
    // The 1 is the space before the word: a line of 75 characters takes a word of 4 (80 in all),
    // while one of 5 would make 81 and starts a new line.
    if (!line.empty() && line.size() + 1 + word.size() > 80) {
      lines += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    word.clear();
    // A line break in the text is kept, which separates the paragraphs of the footer; the end of
    // the text adds none.
    if (at == text.size() || text[at] == '\n') {
      lines += line + (at == text.size() ? "" : "\n");
      line.clear();
    }
  }
  return lines;
}

// Wrapped as a whole after the parts are joined, since the lengths of the inserted lists are not
// known beforehand.
std::string Footer() {
  return Wrapped(
      "Pictures are " + ExtensionsText(false, " and ") + " files; pcxconv turns " + ConversionsText() +
      ". Two files are IN and OUT when they are such a pair; any other files are each converted beside themselves "
      "(.pcx to .png, the others to .pcx), or into DIR with -o, where a .pcx file that picload refuses becomes a "
      ".pcx file that it reads. A FOLDER stands for the pictures in it, with -r for those of its subfolders too, "
      "whose outputs go into the same subfolders of DIR; links are not followed. A file that the run writes is "
      "never one of its inputs." +
      SystemCodecsText() +
      "\nPCX files of every kind are read: those that picload takes through picload, the others by pcxconv "
      "itself.\nPalette pictures keep their indices and palette; others get a palette of their "
      "colours when they have at most 256, and are reduced to 256 otherwise.\nEvery output gets the time of its "
      "input. An existing output of the input's time is up to date, and left alone; one older than its input is "
      "made again; any other is left alone and named, as pcxconv did not make it from this input, unless --force "
      "is given. Inputs, read-only outputs and links are never replaced. Ctrl-C stops the run and removes what it "
      "had not finished.\nExit status: " +
      ExitStatusText() + ".\nPlug-ins are loaded from --plugins DIR, else from " + kPluginVariable +
      ", else from the folder of pcxconv.\nWith --files-from, the files and folders are those named in LIST, one a "
      "line (a CR before the line end dropped) or, with -0, each ended by a NUL byte; relative names are taken from "
      "the current folder, and they are always a batch, never IN and OUT. --json writes a JSON object a line to "
      "standard output for each file (input, output, outcome, reason, seconds), then one with the summary, instead "
      "of the summary and the progress bar; the messages still go to standard error.");
}

// The usage lines of the whole tool put each subcommand first; a subcommand's own
// help keeps the usual one.
class UsageFormatter : public CLI::Formatter {
 public:
  // The main command has no parent; info and demo have it as theirs.
  std::string make_usage(const CLI::App* app, std::string name) const override {
    return app->get_parent() ? CLI::Formatter::make_usage(app, name) : kUsage;
  }
};

#if defined(_WIN32)
// Whether "/?" is among the arguments. It is looked for in the command line as
// typed: the start-up code takes it for a pattern and may put a file name in its
// place before main sees it.
bool AsksForHelpTheWindowsWay() {
  // Splits at blanks outside quotes and drops the quotes: pcxconv "a b" /? gives pcxconv, a b and
  // /?. Several blanks in a row give empty arguments, which match nothing.
  const wchar_t* line = GetCommandLineW();
  std::wstring argument;
  bool quoted = false;
  for (const wchar_t* at = line;; ++at) {
    if (*at == L'"') {
      quoted = !quoted;
    } else if (*at == L'\0' || (!quoted && (*at == L' ' || *at == L'\t'))) {
      // Compared before the end of the line is tested, so that a /? in last place counts.
      if (argument == L"/?") return true;
      argument.clear();
      if (*at == L'\0') return false;
    } else {
      argument += *at;
    }
  }
}
#endif

// What CLI11 parses into, before the paths become paths and the numbers numbers.
struct Typed {
  // Filled by the main command and by info alike, which both bind their file arguments to it.
  std::vector<std::string> files;
  std::string outputFolder;
  std::string pluginFolder;
  // Kept as text, so that a value such as "abc" reaches CheckTyped and is refused in its words,
  // not by CLI11.
  std::string jobs;
  std::string to;
  std::string paletteFile;
  std::string filesFrom;
  bool nulSeparated = false;
  bool json = false;
  bool quiet = false;
  bool verbose = false;
};

// The wording for --jobs below states this limit too; change both together.
constexpr unsigned kMostJobs = 1024;

// What each option that takes a value wants, in the words of a refusal.
struct OptionValue {
  // Searched for inside the error text, so it must be the long name that CLI11 prints.
  const char* names;  // as CLI11 names the option in its errors
  const char* wants;
};
// The order counts: CheckTyped takes the words for --jobs from entry 0 and those for --to from
// entry 3.
constexpr OptionValue kOptionValues[] = {
    {"--jobs", "-j takes the number of files to convert at once, from 1 to 1024: -j N"},
    {"--output-dir", "-o takes the folder to write the outputs into: -o DIR"},
    {"--plugins", "--plugins takes the folder of the plug-ins: --plugins DIR"},
    {"--to", "--to takes the kind of picture to write to standard output: --to png, bmp or pcx"},
    {"--files-from",
     "--files-from takes the file that lists the files and folders to convert, - for standard input: "
     "--files-from LIST"},
};

// pcxconv's words for a command line that CLI11 refused; its own words name no
// remedy, and differ from version to version.
std::string RefusalText(const CLI::ParseError& error) {
  std::string what = error.what();
  // An option that lacks its value, or has too many. One that is not in the table falls through to
  // the general refusal at the end.
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
    for (const OptionValue& option : kOptionValues) {
      if (what.find(option.names) != std::string::npos) return option.wants;
    }
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
    // "The following argument was not expected: -x.png", or several of them.
    std::string extras = what.substr(what.find(':') + 1);
    // Had the text no colon, npos + 1 would wrap to 0 and the whole text would be kept.
    extras.erase(0, extras.find_first_not_of(' '));
    // Two dashes are tested before one, as the second test would match them as well. rfind with
    // position 0 looks at the start alone.
    if (extras.rfind("--", 0) == 0) return extras + ": no such option (pcxconv --help lists them)";
    if (extras.rfind('-', 0) == 0) {
      return extras +
             ": no such option (pcxconv --help lists them); a file whose name starts with - goes after --, "
             "as in pcxconv -- " +
             extras + ", or as ./" + extras;
    }
    return "too many files for this command: " + extras;
  }
  return "the command line is not one pcxconv takes (" + what + ")";
}

// The checks CLI11 is not asked to make, so that their refusals are worded here.
std::string CheckTyped(const Typed& typed, bool info, bool demo, Options* options) {
  // Returns the refusal, or an empty string when nothing is wrong. The sole option set here is the
  // number of jobs, which keeps its earlier value when -j is not given.
  if (typed.quiet && typed.verbose)
    return "-q and -v together: -q prints failures only, -v more than usual; choose one";
  if (!typed.jobs.empty()) {
    char* end = nullptr;
    // The number must fill the text: "8x" stops at the x and "abc" at the a. strtoul takes a minus
    // sign and wraps the value, so with 64-bit longs -18446744073709551615 would come out as 1;
    // hence the test of the first character. A number too large becomes the largest one and fails
    // the upper limit.
    unsigned long jobs = strtoul(typed.jobs.c_str(), &end, 10);
    if (*end != '\0' || typed.jobs[0] == '-' || jobs < 1 || jobs > kMostJobs) {
      return "-j " + typed.jobs + ": " + kOptionValues[0].wants;
    }
    options->jobs = static_cast<unsigned>(jobs);
  }
  if (!typed.to.empty() && typed.to != "png" && typed.to != "bmp" && typed.to != "pcx") {
    return "--to " + typed.to + ": " + kOptionValues[3].wants;
  }
  bool list = !typed.filesFrom.empty();
  // Needed because options of the main command are also taken after a subcommand: pcxconv info
  // --json a.pcx parses, and has to be refused here.
  if ((info || demo) && (list || typed.nulSeparated || typed.json)) {
    return std::string(info ? "info" : "demo") + " takes no --files-from, -0 or --json: they are for conversions";
  }
  if (typed.nulSeparated && !list) {
    return "-0 says that the names of a --files-from list end in NUL bytes; give the list: --files-from LIST -0";
  }
  if (list && !typed.files.empty()) {
    return "--files-from " + typed.filesFrom + " names the files and folders to convert; name none beside it (" +
           typed.files[0] + (typed.files.size() > 1 ? ", ..." : "") + ")";
  }
  if (info && typed.files.empty()) return "info takes the PCX files to describe: pcxconv info FILE.pcx...";
  std::error_code failed;
  Path outputFolder = PathOfText(typed.outputFolder);
  // A folder that does not exist yet passes, as it is made later. The error code keeps these calls
  // from throwing; a path that cannot be examined passes as well.
  if (!typed.outputFolder.empty() && std::filesystem::exists(outputFolder, failed) &&
      !std::filesystem::is_directory(outputFolder, failed)) {
    return "-o " + typed.outputFolder + ": that is a file; -o takes the folder to write the outputs into";
  }
  return "";
}

// Called for the main command and both subcommands, so that the help of each shows the option.
// They write to the same field.
void AddPluginOption(CLI::App* app, Typed* typed) {
  app->add_option("--plugins", typed->pluginFolder, "load the plug-ins from DIR")->type_name("DIR");
}

}  // namespace

// Returns -1 when the run should go on, else the exit status to end with. Options may be partly
// filled in the second case, since its flags are set during parsing and the other fields after the
// checks.
int ParseOptions(int argc, char** argv, Options* options) {
  CLI::App app("pcxconv converts pictures through the PCX plug-ins picload and picsave.", "pcxconv");
  app.formatter(std::make_shared<UsageFormatter>());
  app.footer(Footer());
  // On Windows a path may start with a slash: only "/?" is taken for an option.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", "pcxconv " PCX_PROJECT_VERSION);
  Typed typed;
  app.add_option("files", typed.files, "IN OUT, or files and folders to convert")->type_name("FILE");
  app.add_option("-o,--output-dir", typed.outputFolder, "write the outputs into DIR (made when missing)")
      ->type_name("DIR");
  app.add_option("-j,--jobs", typed.jobs,
                 "convert up to N files at once (default: the number of cores, fewer when memory is short)")
      ->type_name("N");
  app.add_flag("-r,--recursive", options->recursive, "take the files in the subfolders of a folder too");
  app.add_flag("--force", options->force, "replace existing outputs");
  app.add_flag("--dither", options->dither, "dither when reducing to 256 colours");
  app.add_option("--palette", typed.paletteFile,
                 "the colours of 8-bit PCX files that hold none: the palette of a 256-colour PCX file, or a file of "
                 "768 bytes (256 times red, green, blue)")
      ->type_name("FILE");
  app.add_flag("-q,--quiet", typed.quiet, "print failures only");
  app.add_flag("-v,--verbose", typed.verbose,
               "also list each file that is up to date or skipped, and why, and which reader read each input");
  app.add_option("--files-from", typed.filesFrom,
                 "convert the files and folders named in LIST, one a line (- reads them from standard input)")
      ->type_name("LIST");
  app.add_flag("-0", typed.nulSeparated, "the names in the --files-from list end in NUL bytes, not in line ends");
  app.add_flag("--json", typed.json,
               "write a JSON line for each file (input, output, outcome, reason, seconds) and one for the summary");
  app.add_option("--to", typed.to, "the kind written to standard output, OUT being -: png, bmp or pcx")
      ->type_name("KIND");
  AddPluginOption(&app, &typed);
  // An option that a subcommand does not know goes up to the main command. This is set before the
  // subcommands are added, because they take the setting over when they are made.
  app.fallthrough();
  CLI::App* info = app.add_subcommand(
      "info", "describe PCX files, whether picload takes them, and how pcxconv converts those it refuses");
  info->add_option("files", typed.files, "PCX files")->type_name("FILE");
  AddPluginOption(info, &typed);
  CLI::App* demo = app.add_subcommand("demo", "draw the test card, write it through picsave, read it back");
  // Bound to the same field as the main command's -o, as --force below is to the same flag, so
  // either place on the command line has the same effect.
  demo->add_option("-o,--output-dir", typed.outputFolder, "write testcard.pcx and testcard.png into DIR")
      ->type_name("DIR");
  demo->add_flag("--force", options->force, "replace the files of an earlier demo");
  AddPluginOption(demo, &typed);
  // None means a conversion; two at once are refused.
  app.require_subcommand(0, 1);
#if defined(_WIN32)
  // Looked for before parsing, as the parser would see the argument after its expansion.
  if (AsksForHelpTheWindowsWay()) {
    PrintText(stdout, app.help());
    return kExitDone;
  }
#endif
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help and --version by an exception too, with the exit code of success. Its
    // text is collected in strings, so that it goes out through PrintText like the rest.
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      std::ostringstream out, err;
      int status = app.exit(e, out, err);
      PrintText(stdout, out.str());
      PrintText(stderr, err.str());
      return status;
    }
    Print(stderr, "pcxconv: %s\n", RefusalText(e).c_str());
    return kExitUsage;
  }
  std::string refusal = CheckTyped(typed, info->parsed(), demo->parsed(), options);
  if (!refusal.empty()) {
    Print(stderr, "pcxconv: %s\n", refusal.c_str());
    return kExitUsage;
  }
  // The two flags together were refused above, so their order here decides nothing.
  options->verbosity = typed.quiet ? Verbosity::Quiet : typed.verbose ? Verbosity::Verbose : Verbosity::Normal;
  options->standardOutputKind = typed.to;
  options->filesFrom = PathOfText(typed.filesFrom);
  options->nulSeparated = typed.nulSeparated;
  options->json = typed.json;
  options->command = info->parsed() ? Command::Info : demo->parsed() ? Command::Demo : Command::Convert;
  for (const std::string& file : typed.files) options->files.push_back(PathOfText(file));
  options->outputFolder = PathOfText(typed.outputFolder);
  options->pluginFolder = PathOfText(typed.pluginFolder);
  options->paletteFile = PathOfText(typed.paletteFile);
  // Nothing to convert: the help goes to standard error with the status of a wrong command line,
  // unlike help that was asked for. The two subcommands are left out, as info without files was
  // refused above and demo needs none.
  if (options->command == Command::Convert && options->files.empty() && options->filesFrom.empty()) {
    PrintText(stderr, app.help());
    return kExitUsage;
  }
  // Below zero, so that the caller cannot take it for an exit status.
  return -1;
}
