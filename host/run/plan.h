// Plans the conversions of a command line: which files are inputs, and the output
// of each.
#pragma once

#include <optional>
#include <vector>

#include "files/file_io.h"
#include "files/path.h"
#include "run/outcome.h"

struct Job {
  Path input;
  Path output;
  std::optional<JobResult> planned{};  // set when planning decided what comes of it without converting
  Placement placement{};               // how the output takes its place (run/outputs.h decides)
};

// How the files of a command line are taken.
struct Form {
  bool inputAndOutput = false;  // the two files are an input and the output to write
  std::string refusal;          // set when the form is ambiguous: why, and how to write what was meant
};

// Two files are an input and its output when neither is a folder and the tool
// converts the first into the second's kind (one PCX file, one PNG or BMP file;
// a picture and a PCX file), unless an output folder is given; two PCX files only
// while the second does not exist, or picload refuses the first and takes the
// second. Two files that look like an input and an
// output, where the output cannot be written so or the form means something else,
// are refused: a folder as the second (-o takes it), a second that does not exist
// and is of the first's side, or, with an output folder, one that does not exist.
// Anything else is a batch.
Form ChooseForm(const std::vector<Path>& files, const Path& outputFolder);

// The jobs for the files and folders of a command line. A folder stands for the
// pictures in it, with `recursive` for those in its subfolders too (but not in
// `outputFolder`), in the order of their names; a walk follows no links, and
// counts each link it meets as skipped. A PCX file becomes a PNG file, the other
// inputs PCX files, under the same stem: beside the input when `outputFolder` is
// empty, else in `outputFolder`, in the subfolder of it that mirrors where a
// folder's file lay below that folder. There a PCX file that picload refuses
// becomes a PCX file that it reads, under its own name.
//
// A file that one input's job writes is no input of the run: it is that job's
// output. A PCX file and a PNG file beside each other are each other's outputs;
// the older one is taken for the input (a PCX file over a PNG file of the same
// time). Outputs shared by two inputs, and arguments that name no file, are
// refused. Paths are compared as the file system does, without regard to case
// where it ignores case.
std::vector<Job> PlanBatch(const std::vector<Path>& arguments, const Path& outputFolder, bool recursive);

// Adds to *names the names in a list of files and folders to convert (a list of
// --files-from): the bytes of the file `list`, or of standard input for "-". The
// names end in line ends, a CR before the LF dropped (as lists written on Windows
// have it), or when `nulSeparated` each in a NUL byte, as `find -print0` writes
// them, so that a name may hold any character; empty names are skipped, and so
// is a UTF-8 byte order mark at the start. A name is taken as a command line's
// argument is: UTF-8 on Windows, the bytes as they are elsewhere.
bool ReadNameList(const Path& list, bool nulSeparated, std::vector<Path>* names, Failure* failure);

// The temporary files in the folders of the jobs' outputs that a write of an
// earlier run left when its process ended before the write did.
std::vector<Path> FindLeftTemporaries(const std::vector<Job>& jobs);
