/*
 * Declares the command line to CLI11, which writes the values straight into the caller's Options
 * while it parses. What the parser cannot bind to a field is settled afterwards: the command, from
 * the subcommand that was seen, and the case of no files at all.
 */
#include "options.h"

#include <CLI/CLI.hpp>
#include <sstream>
#include <thread>

#include "console.h"
#include "plugin_calls.h"

namespace {

std::string Description() {
  return "Converts pictures through the PCX plug-ins picload and picsave.\n"
         "  pcxconv IN.pcx OUT.png|OUT.bmp     decode through picload\n"
         "  pcxconv IN.png|IN.bmp OUT.pcx      encode through picsave\n"
         "  pcxconv FILE|FOLDER...             each to the other side, beside it (.pcx to .png)\n"
         "  pcxconv FILE|FOLDER... -o DIR      the same into DIR\n"
         "  pcxconv info FILE.pcx...           header fields, and why picload refuses a file\n"
         "  pcxconv demo [-o DIR]              a drawn test card to PCX and back\n"
         "Two files are IN and OUT unless both are .pcx, or both .png or .bmp. A FOLDER\n"
         "stands for its .pcx, .png and .bmp files; with -r for those of its subfolders\n"
         "too, whose outputs go into the same subfolders of DIR.\n"
         "Palette pictures keep their indices and palette; others get a palette of their\n"
         "colours when they have at most 256, and are reduced to 256 otherwise.\n"
         "Existing outputs are skipped unless --force is given; inputs are never replaced.\n"
         "The exit status is 1 when any file failed (skipped files do not count).\n"
         "Plug-ins are loaded from --plugins DIR, else from $" +
         std::string(kPluginFolderVariable) + ", else from the folder of pcxconv.\n";
}

}  // namespace

int ParseOptions(int argc, char** argv, Options* options) {
  CLI::App app(Description(), "pcxconv");
  app.set_version_flag("--version", "pcxconv " PCXCONV_VERSION);
  // hardware_concurrency() may return 0 when the number is unknown. The default is set before
  // parsing, so that it stands unless -j overwrites it.
  unsigned cores = std::thread::hardware_concurrency();
  options->jobs = cores ? cores : 1;
  app.add_option("files", options->files, "IN OUT, or files and folders to convert")->type_name("FILE");
  app.add_option("-o,--output-dir", options->outputFolder, "write the outputs into DIR (made when missing)")
      ->type_name("DIR");
  // The range is checked during parsing, so -j 0 ends in the catch below; the empty description
  // keeps the range out of the help text.
  app.add_option("-j,--jobs", options->jobs, "convert on N threads (default: the number of cores)")
      ->check(CLI::Range(1u, 1024u).description(""))
      ->type_name("N");
  app.add_flag("-r,--recursive", options->recursive, "take the files in the subfolders of a folder too");
  app.add_flag("--force", options->force, "replace existing outputs");
  app.add_flag("--dither", options->dither, "dither when reducing to 256 colours");
  app.add_option("--plugins", options->pluginFolder, "load the plug-ins from DIR")->type_name("DIR");
  // Lets options of the main command follow a subcommand, as in "demo -o DIR". Subcommands inherit
  // the setting when they are added, so this must come before add_subcommand.
  app.fallthrough();
  CLI::App* info = app.add_subcommand("info", "describe PCX files and whether picload takes them");
  // Fills the same vector as the main command's positional, so RunInfo finds its files where a
  // conversion does.
  info->add_option("files", options->files, "PCX files")->required()->type_name("FILE");
  CLI::App* demo = app.add_subcommand("demo", "draw the test card, write it through picsave, read it back");
  app.require_subcommand(0, 1);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    std::ostringstream out, err;
    // CLI11 throws for --help and --version as well as for errors; exit() gives 0 for those two
    // and another status for an error, and writes the text into the streams for PrintText to put
    // out.
    int status = app.exit(e, out, err);
    PrintText(stdout, out.str());
    PrintText(stderr, err.str());
    return status;
  }
  options->command = info->parsed() ? Command::Info : demo->parsed() ? Command::Demo : Command::Convert;
  // Checked here because required() on the main positional would also refuse "demo", which needs
  // no files.
  if (options->command == Command::Convert && options->files.empty()) {
    PrintText(stdout, app.help());
    return 2;
  }
  return -1;
}
