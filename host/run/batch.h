// Plans conversions from a command line's files and folders and runs them on
// several threads, as memory allows, with a progress bar on a terminal.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "cli/options.h"
#include "run/conversion.h"

// How the files of a command line are taken.
struct Form {
  bool inputAndOutput = false;  // the two files are an input and the output to write
  std::string refusal;          // set when the form is ambiguous: why, and how to write what was meant
};

// Two files are an input and its output when neither is a folder and the tool
// converts the first into the second's kind (one PCX file, one PNG or BMP file),
// unless an output folder is given. Two files that look like an input and an
// output, where the output cannot be written so or the form means something else,
// are refused: a folder as the second (-o takes it), a second that does not exist
// and is of the first's side, or, with an output folder, one that does not exist.
// Anything else is a batch.
Form ChooseForm(const std::vector<std::string>& files, const std::string& outputFolder);

// The jobs for the files and folders of a command line. A folder stands for the
// pictures in it, with `recursive` for those in its subfolders too (but not in
// `outputFolder`), in the order of their names; a walk follows no links, and
// counts each link it meets as skipped. A PCX file becomes a PNG file, the other
// inputs PCX files, under the same stem: beside the input when `outputFolder` is
// empty, else in `outputFolder`, in the subfolder of it that mirrors where a
// folder's file lay below that folder.
//
// A file that one input's job writes is no input of the run: it is that job's
// output. A PCX file and a PNG file beside each other are each other's outputs;
// the older one is taken for the input (a PCX file over a PNG file of the same
// time). Outputs shared by two inputs, and arguments that name no file, are
// refused. Paths are compared as the file system does, without regard to case
// where it ignores case.
std::vector<Job> PlanBatch(const std::vector<std::string>& arguments, const std::string& outputFolder, bool recursive);

struct Summary {
  size_t converted = 0;
  size_t failed = 0;
  size_t upToDate = 0;
  size_t skipped = 0;
  size_t notDone = 0;  // left when the run was interrupted
  bool interrupted = false;
};

// Converts every job on up to `threads` threads (the plug-ins keep no state between
// calls, so calls may run side by side; 0: one per core). A job starts only when
// its estimated memory fits beside the running ones; one that fails for memory
// all the same is tried again alone after the others. Failures go to standard
// error as they happen, and skips too when `verbosity` is Verbose. An interrupt
// stops the starting of jobs; the running ones end or finish.
Summary RunJobs(const std::vector<Job>& jobs, unsigned threads, Verbosity verbosity,
                const ConversionSettings& settings);

// "3 converted, 1 failed, 12 up to date, 0 skipped in 1.20 s", or how far an
// interrupted run came.
std::string SummaryText(const Summary& summary, double seconds);

// The temporary files beside the jobs' outputs that a write of an earlier run left
// when its process ended before the write did.
std::vector<std::string> FindLeftTemporaries(const std::vector<Job>& jobs);
