// The conversions of names in pcxconv.exe, and the stand-ins that it hands the
// plug-ins when a path has no exact form in the ANSI code page or is too long:
// what is left behind when a stand-in is used or cannot be had, and the message.
// Runs under Wine; every name here is one that code page 1252 and 932 cannot write.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/file_io.h"
#include "files/wide_text.h"
#include "plugins/ansi_paths.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(WideText, EveryNameComesBackAsItWas) {
  struct Case {
    std::wstring wide;
    std::string utf8;
  };
  const Case cases[] = {
      {L"a.pcx", "a.pcx"},
      {L"caf\u00e9", "caf\xc3\xa9"},
      {L"\u8868\\", "\xe8\xa1\xa8\\"},
      {L"\U0001F600", "\xf0\x9f\x98\x80"},  // a surrogate pair: one character of four bytes
      // Surrogates that pair with nothing, which a file name may hold, in the three
      // bytes of their value; a trail before a lead is no pair either.
      {L"a\xD800.png", "a\xed\xa0\x80.png"},
      {L"\xDC00", "\xed\xb0\x80"},
      {L"\xDC00\xD800", "\xed\xb0\x80\xed\xa0\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8FromWide(c.wide), c.utf8);
    EXPECT_EQ(WideFromUtf8(c.utf8), c.wide) << c.utf8;
  }
}

TEST(WideText, BytesThatAreNoUtf8BecomeReplacementCharacters) {
  struct Case {
    std::string text;
    std::wstring want;
  };
  const Case cases[] = {
      {"\xff", L"\xFFFD"},
      {"\xc0\xaf", L"\xFFFD\xFFFD"},                        // "/" in two bytes
      {"\xe6\x97", L"\xFFFD\xFFFD"},                        // cut short
      {"a\xf4\x90\x80\x80", L"a\xFFFD\xFFFD\xFFFD\xFFFD"},  // beyond U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(WideFromUtf8(c.text), c.want) << c.text;
}

TEST(ToCodePageExactly, OnlyWhatComesBackAsItWas) {
  const std::wstring beta = L"\u03b2.png", sharpS = L"\u00df.png", zoe = L"Zo\u00eb.png";
  const std::wstring fullwidth = L"\uff02\uff0f\uff3c.png", korean = L"\ud55c\uad6d.png", emoji = L"\U0001F600.png";
  struct Case {
    std::wstring name;
    unsigned codePage;
    bool exact;
  };
  const Case cases[] = {
      {sharpS, 1252, true},
      {beta, 1252, false},
      {beta, 932, true},
      {sharpS, 932, false},
      {zoe, 1252, true},
      {zoe, 932, false},
      {fullwidth, 1252, false},
      {fullwidth, 932, true},
      {korean, 932, false},
      {emoji, 1252, false},
      {emoji, CP_UTF8, true},
      {korean, CP_UTF8, true},
      {L"a\xD800.png", CP_UTF8, false},
  };
  for (const Case& c : cases) {
    std::string narrow = "unchanged";
    EXPECT_EQ(ToCodePageExactly(c.name, c.codePage, &narrow), c.exact) << Utf8FromWide(c.name) << " " << c.codePage;
    if (!c.exact) {
      EXPECT_EQ(narrow, "unchanged");
      continue;
    }
    std::wstring back(narrow.size(), L'\0');
    back.resize(MultiByteToWideChar(c.codePage, 0, narrow.data(), static_cast<int>(narrow.size()), &back[0],
                                    static_cast<int>(back.size())));
    EXPECT_EQ(back, c.name);
  }
}

// A folder of the test's own in the current one, with folders below it deeper
// than any path the plug-ins take, even by short names: 40 levels of names that
// are no 8.3 names.
class StandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::absolute("ansi_paths_test_" + std::to_string(GetCurrentProcessId()));
    deep_ = root_;
    for (int i = 0; i < 40; ++i) deep_ /= "abcdefghijk-" + std::to_string(i);
    ASSERT_TRUE(fs::create_directories(deep_));
  }
  // std::filesystem of mingw-w64 walks no folder deeper than MAX_PATH: the files,
  // all in the deepest folder, go by name, then the folders one by one.
  void TearDown() override {
    if (tookTemporary_) SetEnvironmentVariableW(L"TMP", temporary_.empty() ? nullptr : temporary_.c_str());
    for (const std::string& name : FilesIn(deep_)) {
      std::wstring path = (deep_ / WideFromUtf8(name)).native();
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(path.c_str());
    }
    for (fs::path folder = deep_; folder != root_.parent_path(); folder = folder.parent_path()) {
      RemoveDirectoryW(folder.c_str());
    }
  }

  // A file made by its UTF-16 name.
  Path Make(const Path& path, const Bytes& contents) {
    Failure failure;
    EXPECT_TRUE(WriteWholeFile(path, contents, Placement{}, &failure)) << failure.text;
    return path;
  }

  // The temporary folder made one that does not exist, so that no stand-in can be
  // had there either.
  void TakeTheTemporaryFolderAway() {
    wchar_t value[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"TMP", value, MAX_PATH);
    if (length > 0 && length < MAX_PATH) temporary_.assign(value, length);
    tookTemporary_ = true;
    ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", (root_ / "missing\\").c_str()));
  }

  static Bytes ReadByAnsiName(const std::string& ansi) {
    HANDLE file = CreateFileA(ansi.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    Bytes contents(4096);
    DWORD got = 0;
    if (file != INVALID_HANDLE_VALUE) {
      ReadFile(file, contents.data(), static_cast<DWORD>(contents.size()), &got, nullptr);
      CloseHandle(file);
    }
    contents.resize(got);
    return contents;
  }

  static std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder / L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(Utf8FromWide(found.cFileName));
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
  fs::path deep_;
  bool tookTemporary_ = false;
  std::wstring temporary_;  // TMP as it was
  const Bytes contents_ = {10, 5, 1, 8, 42};
};

TEST_F(StandInTest, AReadOnlyFileIsCopiedAndTheCopyRemoved) {
  Path path = Make(deep_ / L"\ud55c.pcx", contents_);
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  HandedPath plugin;
  Failure failure;
  ASSERT_TRUE(PathForReading(path, &plugin, &failure)) << failure.text;
  EXPECT_TRUE(plugin.inTemporary);
  EXPECT_EQ(ReadByAnsiName(plugin.ansi), contents_);
  FinishReading(plugin);
  EXPECT_FALSE(fs::exists(plugin.made));
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(StandInTest, AnOutputThatIsNotWrittenLeavesTheOldFileAndNoStandIn) {
  Path path = Make(deep_ / L"\ud55c.pcx", contents_);
  HandedPath plugin;
  Failure failure;
  ASSERT_TRUE(PathForWriting(path, &plugin, &failure)) << failure.text;
  EXPECT_TRUE(plugin.inTemporary);
  // What picsave would have written there, had it written anything.
  WriteWholeFile(plugin.made, {1, 2, 3}, Placement{}, &failure);
  EXPECT_FALSE(FinishWriting(path, plugin, false, Placement{true, {}}, &failure));
  EXPECT_FALSE(fs::exists(plugin.made));
  EXPECT_EQ(FilesIn(deep_), std::vector<std::string>{"\xed\x95\x9c.pcx"});
  std::vector<uint8_t> kept;
  ASSERT_TRUE(ReadWholeFile(path, &kept, &failure));
  EXPECT_EQ(kept, contents_);
}

TEST_F(StandInTest, AnOutputIntoAMissingFolderIsNoStandIn) {
  Path path = deep_ / L"\ud55c" / L"\ud55c.pcx";
  HandedPath plugin;
  Failure failure;
  EXPECT_FALSE(PathForWriting(path, &plugin, &failure));
  EXPECT_EQ(failure.text, "the folder " + PathText(deep_ / L"\ud55c") + " does not exist");
  EXPECT_TRUE(plugin.made.empty());
}

TEST_F(StandInTest, WhenNoneCanBeHadTheMessageSaysWhy) {
  TakeTheTemporaryFolderAway();
  struct Case {
    const wchar_t* name;
    std::string why;
  };
  const Case cases[] = {
      {L"a.pcx", "its path is longer than the 259 bytes that "},
      {L"\ud55c.pcx", "takes paths in the ANSI code page (" + std::to_string(GetACP()) + "), which cannot write"},
  };
  for (const Case& c : cases) {
    Path path = Make(deep_ / c.name, contents_);
    HandedPath plugin;
    Failure failure;
    EXPECT_FALSE(PathForReading(path, &plugin, &failure));
    EXPECT_NE(failure.text.find(c.why), std::string::npos) << failure.text;
    EXPECT_NE(failure.text.find("no short name"), std::string::npos) << failure.text;
    EXPECT_FALSE(PathForWriting(path, &plugin, &failure));
    EXPECT_NE(failure.text.find(c.why), std::string::npos) << failure.text;
    EXPECT_NE(failure.text.find("its folder has no short name"), std::string::npos) << failure.text;
    EXPECT_EQ(FilesIn(deep_), std::vector<std::string>{Utf8FromWide(c.name)});
    fs::remove(path);
  }
}

}  // namespace
