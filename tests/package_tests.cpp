// The unpacked release package, run as a user runs it (package_test.cmake unpacks
// it and starts this program with its folder): both plug-ins' version resources
// and pcxconv --version name the project's version, and pcxconv.exe finds the
// plug-ins beside itself.
#include <stdio.h>

#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "plugin_calls.h"
#include "test_support.h"

namespace {

// Set by main before RUN_ALL_TESTS, so the tests can count on it.
std::string packageFolder;  // absolute, from the command line

std::string InPackage(const char* name) { return packageFolder + "\\" + name; }

// Keeps a path with spaces one argument of the command line; quotes inside `text` are not escaped.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// With a length of -1 the count returned includes the terminating null, hence length - 1. A text
// that does not fit in 256 bytes makes the call return 0 and gives an empty string.
std::string Narrow(const wchar_t* text) {
  char narrow[256];
  int length = WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
  return std::string(narrow, length > 0 ? length - 1 : 0);
}

TEST(Package, PluginVersionResourcesNameTheProjectVersion) {
  unsigned major = 0, minor = 0, patch = 0, tweak = 0;
  // Major and minor are required; patch and tweak stay 0 when the version has only two parts.
  ASSERT_GE(sscanf(PCX_PROJECT_VERSION, "%u.%u.%u.%u", &major, &minor, &patch, &tweak), 2);
  for (const char* plugin : {"picload.dll", "picsave.dll"}) {
    SCOPED_TRACE(plugin);
    std::string path = InPackage(plugin);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    // `fixed` and `text` below point into this buffer, so it has to outlive their use.
    std::string data(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, &data[0]));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(&data[0], "\\", reinterpret_cast<void**>(&fixed), &length));
    // Each DWORD packs two parts of 16 bits: version 1.4.2 gives 0x00010004 here and 0x00020000 in
    // the low half.
    EXPECT_EQ(fixed->dwFileVersionMS, major << 16 | minor);
    EXPECT_EQ(fixed->dwFileVersionLS, patch << 16 | tweak);
    EXPECT_EQ(fixed->dwProductVersionMS, major << 16 | minor);
    EXPECT_EQ(fixed->dwProductVersionLS, patch << 16 | tweak);
    // The eight hex digits name the language and code page of the string block; a resource that
    // files its strings under another pair is not found. Unlike the numbers above, these strings
    // must match the project's version character for character.
    for (const wchar_t* field :
         {L"\\StringFileInfo\\041104B0\\FileVersion", L"\\StringFileInfo\\041104B0\\ProductVersion"}) {
      wchar_t* text = nullptr;
      ASSERT_TRUE(VerQueryValueW(&data[0], field, reinterpret_cast<void**>(&text), &length));
      EXPECT_EQ(Narrow(text), PCX_PROJECT_VERSION);
    }
  }
}

TEST(Package, PcxconvNamesTheProjectVersion) {
  std::string output;
  EXPECT_EQ(RunProgram(Quoted(InPackage("pcxconv.exe")) + " --version", &output), 0);
  EXPECT_EQ(WithoutLineEnd(output), "pcxconv " PCX_PROJECT_VERSION);
}

TEST(Package, DemoRunsWithThePluginsBesideIt) {
  // The program started below inherits this environment, so a plug-in folder set for other tests
  // cannot hide a plug-in missing from the package.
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
  testing::InitGoogleTest(&argc, argv);
  char full[MAX_PATH];
  // InitGoogleTest has already taken its own flags out of argv, so argc is 2 when just the folder
  // is left. GetFullPathNameA returns 0 on failure and the size it needs when the buffer is too
  // small, which the next check catches as length >= sizeof full.
  DWORD length = argc == 2 ? GetFullPathNameA(argv[1], sizeof full, full, nullptr) : 0;
  if (length == 0 || length >= sizeof full) {
    fprintf(stderr, "usage: package_tests PACKAGE_FOLDER\n");
    return 2;
  }
  packageFolder = full;
  return RUN_ALL_TESTS();
}
