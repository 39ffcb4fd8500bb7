// The unpacked release package, run as a user runs it (package_test.cmake unpacks
// it and starts this program with its folder): the version resources and pcxconv
// --version name the project's version, pcxconv.exe's manifest is what Windows
// should read, and pcxconv.exe finds the plug-ins beside itself.
#include <stdio.h>

#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "plugins/plugin_calls.h"
#include "test_support.h"

namespace {

std::string packageFolder;  // absolute, from the command line

// Usable only once main has set packageFolder, so not in the initializer of a global.
std::string InPackage(const char* name) { return packageFolder + "\\" + name; }

// Keeps a path with spaces as one argument of a command line. Quotes inside the text are not
// escaped.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Removes every trailing CR and LF, so that output ending in either CR LF or LF compares equal to
// the bare text.
std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string Narrow(const wchar_t* text) {
  char narrow[256];
  // The length includes the terminator, hence the -1 below. Text that does not fit in 256 bytes
  // gives 0 and becomes an empty string, which fails the comparison.
  int length = WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
  return std::string(narrow, length > 0 ? length - 1 : 0);
}

TEST(Package, VersionResourcesNameTheProjectVersion) {
  unsigned major = 0, minor = 0, patch = 0, tweak = 0;
  // Two parts are enough; those left out stay 0, as a version resource stores them. For example,
  // 1.2.3 gives 1, 2, 3 and 0, so the words below must be 0x00010002 and 0x00030000.
  ASSERT_GE(sscanf(PCX_PROJECT_VERSION, "%u.%u.%u.%u", &major, &minor, &patch, &tweak), 2);
  const struct {
    const char* file;
    const wchar_t* strings;  // the block of the resource's language
  } binaries[] = {
      {"picload.dll", L"\\StringFileInfo\\041104B0\\"},
      {"picsave.dll", L"\\StringFileInfo\\041104B0\\"},
      {"pcxconv.exe", L"\\StringFileInfo\\040904B0\\"},
  };
  for (const auto& binary : binaries) {
    SCOPED_TRACE(binary.file);
    std::string path = InPackage(binary.file);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::string data(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, &data[0]));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(&data[0], "\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, major << 16 | minor);
    EXPECT_EQ(fixed->dwFileVersionLS, patch << 16 | tweak);
    EXPECT_EQ(fixed->dwProductVersionMS, major << 16 | minor);
    EXPECT_EQ(fixed->dwProductVersionLS, patch << 16 | tweak);
    // The strings are stored apart from the numbers above and can disagree with them, so both are
    // checked.
    for (const wchar_t* field : {L"FileVersion", L"ProductVersion"}) {
      std::wstring name = std::wstring(binary.strings) + field;
      wchar_t* text = nullptr;
      ASSERT_TRUE(VerQueryValueW(&data[0], name.c_str(), reinterpret_cast<void**>(&text), &length));
      EXPECT_EQ(Narrow(text), PCX_PROJECT_VERSION);
    }
  }
}

// The manifest that Windows reads when it starts pcxconv.exe.
std::string ProgramManifest() {
  // Mapped as data, the program's resources can be read without running its code or loading the
  // DLLs it imports.
  HMODULE program = LoadLibraryExA(InPackage("pcxconv.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!program) return "";
  std::string text;
  HRSRC found = FindResourceA(program, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
  HGLOBAL loaded = found ? LoadResource(program, found) : nullptr;
  // The resource is not a terminated string, so its length comes from SizeofResource. The pointer
  // leads into the mapped file, so the text is copied before FreeLibrary unmaps it.
  if (loaded) text.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(program, found));
  FreeLibrary(program);
  return text;
}

TEST(Package, PcxconvRunsAsInvokerOnWindows7To11InTheSystemCodePage) {
  std::string manifest = ProgramManifest();
  ASSERT_FALSE(manifest.empty()) << "no manifest";
  EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\""), std::string::npos) << manifest;
  for (const char* system : {
           "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
           "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
           "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
       }) {
    // A plain text search, not an XML parse: the element must be spelled just so, with no space
    // before the closing slash.
    EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"") + system + "\"/>"), std::string::npos) << system;
  }
  EXPECT_EQ(manifest.find("activeCodePage"), std::string::npos) << "the ANSI code page must stay the system's";
}

TEST(Package, PcxconvNamesTheProjectVersion) {
  std::string output;
  EXPECT_EQ(RunProgram(Quoted(InPackage("pcxconv.exe")) + " --version", &output), 0);
  EXPECT_EQ(WithoutLineEnd(output), "pcxconv " PCX_PROJECT_VERSION);
}

TEST(Package, DemoRunsWithThePluginsBesideIt) {
  // Removed from this process, whose environment the started program inherits; it stays removed
  // for the rest of the run.
  SetEnvironmentVariableA(kPluginFolderVariable, nullptr);  // nowhere to look but beside pcxconv.exe
  TempDir demo;
  std::string output;
  EXPECT_EQ(RunProgram(Quoted(InPackage("pcxconv.exe")) + " demo -o " + Quoted(demo.File("out")), &output), 0)
      << output;
  EXPECT_NE(output.find("round trip exact"), std::string::npos) << output;
  EXPECT_TRUE(FileExists(demo.File("out/testcard.pcx").c_str()));
}

}  // namespace

int main(int argc, char** argv) {
  // Takes the test framework's own options out of argv, so that argc is 2 below when just the
  // folder is left.
  testing::InitGoogleTest(&argc, argv);
  char full[MAX_PATH];
  DWORD length = argc == 2 ? GetFullPathNameA(argv[1], sizeof full, full, nullptr) : 0;
  // On success the length leaves out the terminator; when the buffer is too small it is the size
  // needed, terminator included. With 260 bytes, a path of 259 characters passes, and one of 260
  // returns 261 and is refused.
  if (length == 0 || length >= sizeof full) {
    fprintf(stderr, "usage: package_tests PACKAGE_FOLDER\n");
    // Differs from the 1 that RUN_ALL_TESTS returns for failed tests.
    return 2;
  }
  packageFolder = full;
  return RUN_ALL_TESTS();
}
