#include "options.h"

#include <CLI/CLI.hpp>
#include <thread>

#include "conversion.h"
#include "plugin_calls.h"
#include "reduce_colours.h"

namespace {

std::string Description() {
  std::string text =
      "Converts pictures through the PCX plug-ins picload and picsave.\n"
      "  pcxconv IN.pcx OUT.png|OUT.bmp     decode through picload\n"
      "  pcxconv IN.png|IN.bmp OUT.pcx      encode through picsave\n"
      "  pcxconv FILE... -o DIR             convert many into DIR, each to the other side\n"
      "  pcxconv info FILE.pcx...           header fields, and why picload refuses a file\n"
      "  pcxconv demo [-o DIR]              a drawn test card to PCX and back\n"
      "Palette pictures keep their indices and palette; others get a palette of their\n"
      "colours when they have at most 256, and are reduced to 256 otherwise.\n"
      "Existing outputs are skipped unless --force is given; inputs are never replaced.\n"
      "The exit status is 1 when any file failed (skipped files do not count).\n"
      "Plug-ins are loaded from --plugins DIR, else from $" +
      std::string(kPluginFolderVariable) + ", else from the folder of pcxconv.\n";
  if (!CanUsePng()) text += "This build reads and writes BMP only: no PNG library was available for it.\n";
  if (!CanReduceColours()) text += "This build cannot reduce pictures of more than 256 colours.\n";
  return text;
}

}  // namespace

int ParseOptions(int argc, char** argv, Options* options) {
  CLI::App app(Description(), "pcxconv");
  app.set_version_flag("--version", "pcxconv " PCXCONV_VERSION);
  unsigned cores = std::thread::hardware_concurrency();
  options->jobs = cores ? cores : 1;
  app.add_option("files", options->files, "IN OUT, or inputs for -o DIR")->type_name("FILE");
  app.add_option("-o,--output-dir", options->outputFolder, "write the outputs into DIR (made when missing)")
      ->type_name("DIR");
  app.add_option("-j,--jobs", options->jobs, "convert on N threads (default: the number of cores)")
      ->check(CLI::Range(1u, 1024u).description(""))
      ->type_name("N");
  app.add_flag("--force", options->force, "replace existing outputs");
  if (CanReduceColours()) app.add_flag("--dither", options->dither, "dither when reducing to 256 colours");
  app.add_option("--plugins", options->pluginFolder, "load the plug-ins from DIR")->type_name("DIR");
  app.fallthrough();
  CLI::App* info = app.add_subcommand("info", "describe PCX files and whether picload takes them");
  info->add_option("files", options->files, "PCX files")->required()->type_name("FILE");
  CLI::App* demo = app.add_subcommand("demo", "draw the test card, write it through picsave, read it back");
  app.require_subcommand(0, 1);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  options->command = info->parsed() ? Command::Info : demo->parsed() ? Command::Demo : Command::Convert;
  if (options->command == Command::Convert && options->files.empty()) {
    fputs(app.help().c_str(), stdout);
    return 2;
  }
  if (options->command == Command::Convert && options->outputFolder.empty() && options->files.size() != 2) {
    fputs("pcxconv: give IN OUT, or several inputs with -o DIR (see --help)\n", stderr);
    return 2;
  }
  return -1;
}
